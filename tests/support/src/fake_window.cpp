/*
 * A list area kept in memory for the tests: each call is logged first, then checked and applied to
 * the lines, caret and selection. A line out of range throws, failing the test at the faulty call.
 * click is not logged and clamps the line instead.
 */
#include "quarn/test/fake_window.h"

#include <stdexcept>

namespace quarn::test {

namespace {

// A line number outside first..last is a fault of the caller: the test fails.
void check(int line, int first, int last, const char* what) {
    if (line < first || line > last)
        throw std::logic_error(std::string("list area: ") + what + " of line " +
                               std::to_string(line) + " outside " + std::to_string(first) + ".." +
                               std::to_string(last));
}

}  // namespace

void FakeListArea::appendLine(const std::string& entry) {
    log("area append " + entry);
    lines_.push_back(entry);
    selection_.reset();
}

void FakeListArea::removeLine(int index) {
    log("area remove " + std::to_string(index));
    // The call is logged before the check, so a refused removal still shows in the log.
    check(index, 0, static_cast<int>(lines_.size()) - 1, "removal");
    lines_.erase(lines_.begin() + index);
    // The caret keeps to its text: below the removed line it moves up.
    if (caret_ > index)
        --caret_;
    selection_.reset();
}

void FakeListArea::clearLines() {
    log("area clear");
    lines_.clear();
    caret_ = 0;
    selection_.reset();
}

void FakeListArea::placeCaret(int line) {
    log("area caret " + std::to_string(line));
    // The caret may stand after the last line (3 with three lines); a selection may not.
    check(line, 0, static_cast<int>(lines_.size()), "caret");
    caret_ = line;
    selection_.reset();
}

void FakeListArea::selectLine(int line) {
    log("area select " + std::to_string(line));
    check(line, 0, static_cast<int>(lines_.size()) - 1, "selection");
    caret_ = line;
    selection_ = line;
}

void FakeListArea::setScrollBars(ScrollBars setting) {
    log(setting == ScrollBars::Vertical ? "area scroll bar vertical" : "area scroll bar none");
    scrollBars_ = setting;
}

void FakeListArea::click(int line) {
    // With three lines, a click at 7 puts the caret at 3, and one at -1 puts it at 0.
    caret_ = std::clamp(line, 0, static_cast<int>(lines_.size()));
    selection_.reset();
}

}  // namespace quarn::test
