#include "quarn/window/free_space_run.h"

#include <cstdio>

namespace quarn {

namespace {

constexpr int kBarSteps = 1000;

void busyWindow(WindowControls& controls, bool busy) {
    setButtonsEnabled(controls, !busy);
    controls.overallBar.setVisible(busy);
}

}  // namespace

std::string freeSpaceText(std::uint64_t written, std::uint64_t available) {
    char text[96];
    std::snprintf(text, sizeof text, "Free space: %.1f of %.1f GB...",
                  static_cast<double>(written) / 1e9, static_cast<double>(available) / 1e9);
    return text;
}

void FreeSpaceRun::started(std::uint64_t available) {
    controls_.overallBar.setMaximum(kBarSteps);
    controls_.overallBar.setPosition(0);
    controls_.status.setText(freeSpaceText(0, available));
    controls_.pump.pump();
}

void FreeSpaceRun::progress(std::uint64_t written, std::uint64_t available) {
    const int position = available ? static_cast<int>(static_cast<double>(written) /
                                                      static_cast<double>(available) * kBarSteps)
                                   : kBarSteps;
    // The bar and the text change every thousandth; the pump runs before
    // every piece.
    if (position != shown_) {
        shown_ = position;
        controls_.overallBar.setPosition(position);
        controls_.status.setText(freeSpaceText(written, available));
    }
    controls_.pump.pump();
}

void FreeSpaceRun::start(const std::string& folder) {
    if (busy_)
        return;
    busy_ = true;
    stop_ = false;
    shown_ = -1;
    busyWindow(controls_, true);
    FillOutcome outcome;
    try {
        outcome = wiper_.wipe(folder, &stop_, *this);
    } catch (...) {
        busy_ = false;
        busyWindow(controls_, false);
        throw;
    }
    switch (outcome.end) {
    case FillOutcome::End::filled:
        controls_.status.setText(kFreeSpaceWipedText);
        break;
    case FillOutcome::End::stopped:
        controls_.status.setText(kFreeSpaceStoppedText);
        break;
    case FillOutcome::End::failed:
        // Nothing was filled: a notice, not a failure; the status line
        // keeps what it said.
        if (outcome.refused) {
            showOwnBox(controls_, BoxIcon::Warning, kNoticeTitle,
                       "The free space of " + folder + " is not wiped:\r\n" + outcome.reason + ".");
            break;
        }
        showTrouble(controls_, "The free space could not be wiped.\r\n\r\n" + outcome.reason + ".");
        break;
    }
    busy_ = false;
    busyWindow(controls_, false);
}

}  // namespace quarn
