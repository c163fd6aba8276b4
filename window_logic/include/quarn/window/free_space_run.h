// Wiping a file system's free space from the window: the buttons disabled
// as in a wipe run, `mindbar` showing the share of the free space filled,
// the status line counting the bytes. The fill runs on a worker thread of
// its own; the window's thread keeps serving the window's events meanwhile
// and turns what the worker reports into the bar and the status text.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "quarn/engine/free_space.h"
#include "quarn/window/controls.h"

namespace quarn {

inline constexpr const char kFreeSpaceWipedText[] = "Free space wiped.";
inline constexpr const char kFreeSpaceStoppedText[] = "Free space: stopped.";

// "Free space: 1.2 of 80.0 GB...", and once the speed is known (a second
// after the start, with something written) the time left at that speed:
// "Free space: 1.2 of 80.0 GB, 0:42 left...". `elapsedMs`: since the start.
std::string freeSpaceText(std::uint64_t written, std::uint64_t available,
                          std::uint32_t elapsedMs = 0);

// The bar's maximum for `available` bytes: a thousand steps, or more so
// that a step is at most 64 MiB. The bar moves at least every 1 % of the
// space or every 64 MiB, whichever comes first.
int freeSpaceBarSteps(std::uint64_t available);

// What a fill that ended well leaves to say, in the words of quarn-shred:
// what stayed out of its reach, and that the free blocks were discarded.
// Empty when there is nothing to say.
std::string fillEndText(const std::string& folder, const FillOutcome& outcome);

class FreeSpaceRun final {
public:
    // The window's thread waits at most this long for news from the worker
    // before it lets the window's events through again.
    static constexpr std::chrono::milliseconds kServeEvery{10};

    // All three must outlive the run; `clock` is read on the window's
    // thread only, for the time left.
    FreeSpaceRun(FreeSpaceWiper& wiper, WindowControls& controls, Clock& clock) noexcept
        : wiper_(wiper), controls_(controls), clock_(clock) {}

    // Fills and gives back the free space of the file system holding
    // `folder`, and returns when it is done or stopped. The fill itself
    // runs on a worker thread; until it ends, this thread lets the window's
    // events through the pump, and waits for news from the worker in
    // between, at most kServeEvery. The window is busy meanwhile (buttons
    // disabled, `mindbar` shown). At the end the status line reads "Free
    // space wiped." or "Free space: stopped."; after a fill, a "Notice..."
    // box tells fillEndText when there is something to say. A failure shows the
    // "Trouble..." box with its reason and puts " ERROR!" behind the status
    // line. A file system with no disk beneath is not filled at all: a
    // "Notice..." box says why, and the status line stays as it was. A call
    // while a fill is under way is ignored.
    void start(const std::string& folder);

    // Asks the fill under way to stop and give the space back; the worker
    // does so before its next piece, or once the write or flush it is in
    // returns. Nothing happens when none is under way.
    void stop() noexcept { stop_ = true; }

    bool busy() const noexcept { return busy_; }

private:
    // What the worker last reported, as the window's thread reads it.
    struct Report {
        bool started = false;  // the free space was measured
        bool ended = false;    // the worker is done, its outcome is set
        std::uint64_t written = 0;
        std::uint64_t available = 0;
    };
    // The worker's observer: records in the atomics below and wakes the
    // window's thread whenever the bar would move.
    class Watch;

    // On the window's thread: waits for news or kServeEvery, and reads the
    // worker's report.
    Report awaitNews();
    void show(const Report& report);

    FreeSpaceWiper& wiper_;
    WindowControls& controls_;
    Clock& clock_;
    std::atomic<bool> stop_{false};
    bool busy_ = false;
    int shown_ = -1;           // the last position of the bar
    std::string shownText_;    // the last progress text
    std::uint32_t began_ = 0;  // the clock's ticks at the start

    // Written by the worker, read by the window's thread. `ended_` is set
    // last, after everything else the worker does.
    std::atomic<bool> started_{false}, ended_{false};
    std::atomic<std::uint64_t> written_{0}, available_{0};
    // Whether there is news the window's thread has not taken yet. (Not a
    // std::counting_semaphore: libstdc++ spins on sched_yield through a
    // timed wait of it, which took a processor from the fill.)
    void tell();
    std::mutex newsLock_;
    std::condition_variable newsCame_;
    bool news_ = false;  // under newsLock_
};

}  // namespace quarn
