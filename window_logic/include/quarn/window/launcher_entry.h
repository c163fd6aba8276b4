// The run's progress on the desktop's task bar and dock: what to tell the
// launcher entry, and when. The window sends it as the launcher-entry
// signal on the session bus (com.canonical.Unity.LauncherEntry), which
// KDE Plasma's task manager and the common docks read.
#pragma once

#include <cstdint>
#include <optional>

#include "quarn/engine/file_system.h"

namespace quarn {

// What the task bar's entry of the window shows.
struct LauncherState {
    double progress = 0;  // the run's share done, 0 to 1
    bool progressVisible = false;
    std::int64_t count = 0;  // the lines of the list left
    bool countVisible = false;
    friend bool operator==(const LauncherState&, const LauncherState&) = default;
};

// Sends a state to the task bar. It never fails the run: where it cannot
// reach the desktop it sends nothing.
class LauncherSender {
public:
    virtual ~LauncherSender() = default;
    virtual void send(const LauncherState& state) = 0;
};

// The launcher entry is told no more often than this: the task bar redraws
// at every signal, and a few a second show the progress as smoothly.
inline constexpr std::uint32_t kLauncherEveryMs = 250;

// Tells the launcher entry of a run: the progress to the whole percent and
// the lines left, only when they differ from what it was told last and at
// most once every kLauncherEveryMs (a change within that time waits for
// the next show after it); and, when the run has ended, that there is
// nothing to show, at once.
class LauncherEntry {
public:
    // Both must outlive the entry.
    LauncherEntry(LauncherSender& sender, Clock& clock) noexcept : sender_(sender), clock_(clock) {}

    // A run is under way: `share` of it done (0 to 1), `linesLeft` lines
    // listed.
    void show(double share, std::int64_t linesLeft);
    // The run has ended or stopped: progress and count hidden, unless
    // nothing was shown.
    void clear();

private:
    LauncherSender& sender_;
    Clock& clock_;
    std::optional<LauncherState> sent_;  // none when nothing is shown
    std::uint32_t sentAt_ = 0;
};

}  // namespace quarn
