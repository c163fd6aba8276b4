#include "quarn/engine/wipe_run.h"

namespace quarn {

namespace {

// True for the bytes that a trim removes: codes 0 to 32. Compared as
// unsigned, so the bytes of a UTF-8 sequence are never taken for them.
bool trimmable(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string trimName(const std::string& name) {
    std::size_t begin = 0;
    std::size_t end = name.size();
    while (begin < end && trimmable(name[begin]))
        ++begin;
    while (end > begin && trimmable(name[end - 1]))
        --end;
    return name.substr(begin, end - begin);
}

std::string defaultErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

void WipeRun::goBusy(int count) {
    busy_ = true;
    controls_.nagygomb.setEnabled(false);
    controls_.sorki.setEnabled(false);
    controls_.listaurit.setEnabled(false);
    controls_.fileBar.setVisible(true);
    controls_.overallBar.setVisible(true);
    controls_.overallBar.setMaximum(count);
    controls_.overallBar.setPosition(0);
}

void WipeRun::goIdle() {
    busy_ = false;
    controls_.nagygomb.setEnabled(true);
    controls_.sorki.setEnabled(true);
    controls_.listaurit.setEnabled(true);
    controls_.fileBar.setVisible(false);
    controls_.overallBar.setVisible(false);
}

// Takes entry 0 of the live list until the list is empty or a shred
// failed. The entry removed is always the one read: between the read and
// the removal only the shredder's pumps let events in, and of those only a
// drop changes the list, which appends at the end and removes only entries
// shorter than two bytes, while a shredded entry has at least two.
void WipeRun::wipeAll() {
    shredder_.setRunSuccess(true);
    int begun = 0;
    while (list_.count() > 0 && shredder_.runSuccess()) {
        ++begun;
        controls_.overallBar.setPosition(begun);
        controls_.pump.pump();
        const std::string name = trimName(list_.entry(0));
        // The shortest full path of a file is "/" and one byte.
        if (name.size() >= 2) {
            shredder_.setRunSuccess(true);
            shredder_.SecureDelete(kRunPasses, name);
        }
        if (shredder_.runSuccess())
            list_.removeAt(0);
    }
}

// Tells the user how the run ended: the flag is still set only when the
// list was emptied.
void WipeRun::report() {
    if (shredder_.runSuccess()) {
        controls_.status.setText(kAllWipedText);
        list_.setScrollBars(ScrollBars::None);
        return;
    }
    showOwnBox(controls_, BoxIcon::Stop, kTroubleTitle, kTroubleText);
    appendStatus(controls_.status, kErrorTail);
}

void WipeRun::nagygombClick() {
    if (busy_)
        return;
    const int count = list_.count();
    if (count == 0)
        return;
    // From here on every way out, the refused open's included, leaves the
    // window idle: a busy window would take no further click.
    try {
        goBusy(count);
        wipeAll();
        report();
    } catch (...) {
        goIdle();
        throw;
    }
    goIdle();
}

}  // namespace quarn
