// Wiping a file system's free space from the window: the buttons disabled
// as in a wipe run, `mindbar` showing the share of the free space filled,
// the status line counting the bytes, and the window's events let in
// through the pump before every piece.
#pragma once

#include <atomic>
#include <string>

#include "quarn/engine/free_space.h"
#include "quarn/window/controls.h"

namespace quarn {

inline constexpr const char kFreeSpaceWipedText[] = "Free space wiped.";
inline constexpr const char kFreeSpaceStoppedText[] = "Free space: stopped.";

// "Free space: 1.2 of 80.0 GB..."
std::string freeSpaceText(std::uint64_t written, std::uint64_t available);

class FreeSpaceRun final : private FillObserver {
public:
    // Both must outlive the run.
    FreeSpaceRun(FreeSpaceWiper& wiper, WindowControls& controls) noexcept
        : wiper_(wiper), controls_(controls) {}

    // Fills and gives back the free space of the file system holding
    // `folder`, and returns when it is done or stopped. The window is busy
    // meanwhile (buttons disabled, `mindbar` shown). At the end the status
    // line reads "Free space wiped." or "Free space: stopped."; a failure
    // shows the "Trouble..." box with its reason and puts " ERROR!" behind
    // the status line. A file system with no disk beneath is not filled at
    // all: a "Notice..." box says why, and the status line stays as it
    // was. A call while a fill is under way is ignored.
    void start(const std::string& folder);

    // Asks the fill under way to stop and give the space back; it does so
    // before the next piece. Nothing happens when none is under way.
    void stop() noexcept { stop_ = true; }

    bool busy() const noexcept { return busy_; }

private:
    void started(std::uint64_t available) override;
    void progress(std::uint64_t written, std::uint64_t available) override;

    FreeSpaceWiper& wiper_;
    WindowControls& controls_;
    std::atomic<bool> stop_{false};
    bool busy_ = false;
    int shown_ = -1;  // the last position of the bar, in thousandths
};

}  // namespace quarn
