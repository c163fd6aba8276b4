/*
 * Passes a shred's progress events to the window's controls: the renames, the pattern passes on
 * the file bar, and the erase. Each event updates the status text or the file bar and then calls
 * pump(), so the window stays live during a shred. When figures_ is set, opened, patternBegun and
 * written feed it and rebind both bars' descriptions to it. renamesDone_ and patternBegun_ are
 * reset by started, so finished can tell a run that got through the renames but never began a
 * pattern.
 */
#include "quarn/window/shred_view.h"

namespace quarn {

void ShredView::started(const std::string&) {
    renamesDone_ = false;
    patternBegun_ = false;
    controls_.fileBar.setPosition(0);
    controls_.status.setText(kRenameText);
    pump();
}

void ShredView::opened(std::uint64_t length) {
    if (!figures_)
        return;
    figures_->opened(length);
    showFigures();
}

void ShredView::showFigures() {
    // Put in words only when shown: a run's figures change dozens of times
    // a file.
    controls_.fileBar.setDescription([figures = figures_] { return figures->fileText(); });
    controls_.overallBar.setDescription([figures = figures_] { return figures->runText(); });
    if (launcher_)
        launcher_->show(figures_->runShare(), figures_->linesLeft());
}

void ShredView::renamed(int index, const std::string&, bool, const std::string&) {
    // Only the last rename, index kRenames - 1, marks the renames done and appends the ok tail;
    // each earlier rename just pumps.
    if (index + 1 < kRenames) {
        pump();
        return;
    }
    renamesDone_ = true;
    appendStatus(controls_.status, kOkTail);
    pump();
}

void ShredView::patternBegun(const PatternStep& step) {
    patternBegun_ = true;
    if (figures_) {
        figures_->patternBegun(step);
        showFigures();
    }
    // Only the first step sets the file bar's maximum, to step.count.
    if (step.index == 1)
        controls_.fileBar.setMaximum(step.count);
    if (step.kind == kPattern50) {
        controls_.status.setText(std::to_string(step.pass) + kPassText);
        pump();
    }
}

void ShredView::written(std::uint64_t done, std::uint64_t total) {
    if (figures_) {
        figures_->written(done, total);
        showFigures();
    }
    if (done < total)
        pump();
}

void ShredView::readingBack(std::uint64_t, std::uint64_t) { pump(); }

void ShredView::patternFlushed(const PatternStep& step) {
    if (step.kind != kPatternRandom) {
        advance(controls_.fileBar);
        pump();
    }
    // The last step advances the bar once more and closes the pass status before the erase text is
    // shown.
    if (step.index == step.count) {
        advance(controls_.fileBar);
        pump();
        appendStatus(controls_.status, kOkTail);
        pump();
        controls_.status.setText(kEraseText);
        pump();
    }
}

void ShredView::deleted() {
    appendStatus(controls_.status, kOkTail);
    pump();
}

void ShredView::finished(const Outcome& outcome) {
    if (outcome.step == Step::replaced && renamesDone_ && !patternBegun_) {
        controls_.status.setText(kFatalText);
        pump();
    }
}

}  // namespace quarn
