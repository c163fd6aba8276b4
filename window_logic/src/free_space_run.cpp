/*
 * Runs a free-space wipe on a worker thread while the window's thread pumps messages and redraws
 * progress. The worker's observer writes bytes written and available into the run's fields, and
 * signals news only when the bar's position would move. The window's thread waits for news or for
 * `kServeEvery`, copies the fields into a Report, updates the bar and status text, then pumps.
 * When the worker ends it sets `ended_` and signals; the outcome then decides the status text and
 * any box.
 */
#include "quarn/window/free_space_run.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <thread>

#include "quarn/engine/clock_text.h"

namespace quarn {

namespace {

constexpr int kBarSteps = 1000;
constexpr std::uint64_t kMostBytesAStep = std::uint64_t{64} << 20;
constexpr std::uint32_t kSpeedKnownAfterMs = 1000;

void busyWindow(WindowControls& controls, bool busy) {
    setButtonsEnabled(controls, !busy);
    controls.overallBar.setVisible(busy);
}

int barPosition(std::uint64_t written, std::uint64_t available) {
    const int steps = freeSpaceBarSteps(available);
    // With nothing available the bar shows full. Example: 1 GB written of 4 GB over 1000 steps
    // gives position 250.
    return available ? static_cast<int>(static_cast<double>(written) /
                                        static_cast<double>(available) * steps)
                     : steps;
}

}  // namespace

int freeSpaceBarSteps(std::uint64_t available) {
    // Rounds up to steps of 64 MiB, then keeps the count between kBarSteps and the largest int.
    // For example, 10 GiB gives 160 steps, raised to 1000, while 128 GiB gives 2048.
    const std::uint64_t steps = (available + kMostBytesAStep - 1) / kMostBytesAStep;
    return static_cast<int>(
        std::clamp<std::uint64_t>(steps, kBarSteps, std::numeric_limits<int>::max()));
}

std::string freeSpaceText(std::uint64_t written, std::uint64_t available, std::uint32_t elapsedMs) {
    char text[96];
    std::snprintf(text, sizeof text, "Free space: %.1f of %.1f GB",
                  static_cast<double>(written) / 1e9, static_cast<double>(available) / 1e9);
    std::string line = text;
    // Time left appears only after a second, once something but not all is written, and assumes
    // the speed so far holds. For example, 2 GB in 10 s leaves 8 GB in 40 s.
    if (elapsedMs >= kSpeedKnownAfterMs && written > 0 && written < available) {
        const double perSecond = static_cast<double>(written) * 1000.0 / elapsedMs;
        line += ", " + clockText(static_cast<double>(available - written) / perSecond) + " left";
    }
    return line + "...";
}

std::string fillEndText(const std::string& folder, const FillOutcome& outcome) {
    const std::string unreachable = unreachableText(outcome);
    std::string text;
    if (!unreachable.empty())
        text += "\r\nNot reached: " + unreachable + ".";
    if (outcome.trimmed)
        text += "\r\nThe file system was asked to discard its free blocks.";
    // Empty when there is nothing worth a box, and the caller then shows none.
    return text.empty() ? text : "The free space of " + folder + " is wiped." + text;
}

// Runs on the worker: never touches the controls.
class FreeSpaceRun::Watch final : public FillObserver {
public:
    explicit Watch(FreeSpaceRun& run) noexcept : run_(run) {}

    void started(std::uint64_t available) override {
        run_.available_ = available;
        run_.started_ = true;
        run_.tell();
    }

    void progress(std::uint64_t written, std::uint64_t available) override {
        // Compared before the fields are overwritten, so `tell` fires only when the bar's position
        // changes, not at every write.
        const bool moved =
            barPosition(run_.written_, run_.available_) != barPosition(written, available);
        run_.available_ = available;
        run_.written_ = written;
        if (moved)
            run_.tell();
    }

private:
    FreeSpaceRun& run_;
};

void FreeSpaceRun::tell() {
    {
        std::lock_guard<std::mutex> lock(newsLock_);
        news_ = true;
    }
    newsCame_.notify_one();
}

FreeSpaceRun::Report FreeSpaceRun::awaitNews() {
    {
        std::unique_lock<std::mutex> lock(newsLock_);
        // Returns on news or after `kServeEvery` at the latest, so the time left is redrawn and
        // the window is pumped even while no bytes move.
        newsCame_.wait_for(lock, kServeEvery, [this] { return news_; });
        news_ = false;
    }
    Report report;
    // `ended_` first: once it is set, the rest is final.
    report.ended = ended_;
    report.started = started_;
    report.available = available_;
    report.written = written_;
    return report;
}

void FreeSpaceRun::show(const Report& report) {
    if (!report.started)
        return;
    // A negative `shown_` means the bar has no maximum yet; the maximum is set once, from the
    // first available size reported.
    if (shown_ < 0) {
        controls_.overallBar.setMaximum(freeSpaceBarSteps(report.available));
        controls_.overallBar.setPosition(0);
        shown_ = 0;
    }
    const int position = barPosition(report.written, report.available);
    if (position != shown_) {
        shown_ = position;
        controls_.overallBar.setPosition(position);
    }
    // The text changes with the bytes and with the time left.
    const std::string text = freeSpaceText(report.written, report.available,
                                           static_cast<std::uint32_t>(clock_.tickCount() - began_));
    if (text != shownText_) {
        shownText_ = text;
        controls_.status.setText(text);
    }
}

void FreeSpaceRun::start(const std::string& folder) {
    if (busy_)
        return;
    busy_ = true;
    stop_ = false;
    // Reset before the worker starts, since the observer and `awaitNews` read these fields.
    shown_ = -1;
    shownText_.clear();
    began_ = clock_.tickCount();
    started_ = ended_ = false;
    written_ = available_ = 0;
    {
        std::lock_guard<std::mutex> lock(newsLock_);
        news_ = false;
    }
    busyWindow(controls_, true);
    FillOutcome outcome;
    std::exception_ptr failure;
    Watch watch(*this);
    try {
        std::thread worker([&] {
            try {
                outcome = wiper_.wipe(folder, &stop_, watch);
            } catch (...) {
                failure = std::current_exception();
            }
            // Set only after the outcome or failure is stored, so the loop that sees it leaves and
            // joins with both in place.
            ended_ = true;
            tell();
        });
        // The worker is joined on every way out: a pump or a control that
        // throws stops the fill first.
        struct Joined {
            std::thread& worker;
            std::atomic<bool>& stop;
            ~Joined() {
                if (worker.joinable()) {
                    // `stop_` is the flag handed to `wipe`; it is set before joining so the fill
                    // can end early.
                    stop = true;
                    worker.join();
                }
            }
        } joined{worker, stop_};
        for (;;) {
            const Report report = awaitNews();
            show(report);
            if (report.ended)
                break;
            controls_.pump.pump();
        }
        // Joined before the outcome or failure is read, since the worker writes both.
        worker.join();
        if (failure)
            std::rethrow_exception(failure);
    } catch (...) {
        // A throw from the loop, from the worker or from the rethrow frees the window's buttons
        // and hides the bar before passing on.
        busy_ = false;
        busyWindow(controls_, false);
        throw;
    }
    switch (outcome.end) {
    case FillOutcome::End::filled:
        controls_.status.setText(kFreeSpaceWipedText);
        if (const std::string said = fillEndText(folder, outcome); !said.empty())
            showOwnBox(controls_, BoxIcon::Warning, kNoticeTitle, said);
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
