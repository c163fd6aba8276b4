// What the window shows of a shred: the shredder's events turned into the
// status texts, the file bar's steps and the event pumps of the window.
#pragma once

#include <string>

#include "quarn/engine/shredder.h"
#include "quarn/window/controls.h"
#include "quarn/window/launcher_entry.h"
#include "quarn/window/progress_figures.h"

namespace quarn {

// The stage texts.
inline constexpr const char kRenameText[] = "Rename...";
inline constexpr const char kPassText[] = ". pass: Fill...";  // behind the pass number
inline constexpr const char kEraseText[] = "Erase...";
inline constexpr const char kOkTail[] = " OK";
inline constexpr const char kFatalText[] = "Can't open file :( Fatal";

// Shows one shred on the status line and the file bar, and lets the
// window's events in through the pump: after every rename attempt but the
// last, after every change of the status line or the file bar, and before
// every piece that is written.
//
//   started          file bar to 0, "Rename...", pump
//   rename 1 to 12   pump
//   rename 13        " OK", pump
//   pattern begun    the first: file bar maximum 3 x passes;
//                    the first of a pass: "N. pass: Fill...", pump
//   written          before a piece: pump
//   reading back     before a piece: pump (no text: the check is part
//                    of the pattern just flushed)
//   pattern flushed  the first two of a pass: file bar + 1, pump;
//                    the last of all: file bar + 1, pump, " OK", pump,
//                    "Erase...", pump
//   deleted          " OK", pump
//
// With the run's figures, it also tells them the file's length, patterns
// and pieces, and puts their texts into the descriptions of the file bar
// and the run's bar before the pump that follows; with a launcher entry
// too, it shows the run's share and the lines left there.
class ShredView final : public ShredObserver {
public:
    // `controls`, `figures` and `launcher` (when given) must outlive the
    // view.
    explicit ShredView(WindowControls& controls, RunFigures* figures = nullptr,
                       LauncherEntry* launcher = nullptr) noexcept
        : controls_(controls), figures_(figures), launcher_(launcher) {}

    void started(const std::string& name) override;
    void opened(std::uint64_t length) override;
    void renamed(int index, const std::string& to, bool done, const std::string& why) override;
    void patternBegun(const PatternStep& step) override;
    void written(std::uint64_t done, std::uint64_t total) override;
    void readingBack(std::uint64_t done, std::uint64_t total) override;
    void patternFlushed(const PatternStep& step) override;
    void deleted() override;

    // After the shred: a file that was no longer its name after the renames
    // gets "Can't open file :( Fatal", and a pump.
    void finished(const Outcome& outcome);

private:
    void pump() { controls_.pump.pump(); }
    void showFigures();

    WindowControls& controls_;
    RunFigures* figures_;
    LauncherEntry* launcher_;
    bool renamesDone_ = false;
    bool patternBegun_ = false;
};

}  // namespace quarn
