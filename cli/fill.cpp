/*
 * Wipes the free space of the file system holding a folder: a worker thread runs FreeSpaceWiper on
 * the Linux file system and clock, while the main thread waits in waitFor for stop signals and for
 * the worker's end, redrawing the progress line from FillWatch. The threads share the stop and
 * finished flags and FillWatch's atomic counts. The worker's FillOutcome is read only after the
 * join. It then becomes messages and an exit status, or the process ends by the stop signal that
 * came.
 */
#include "fill.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "options.h"
#include "process.h"
#include "quarn/engine/free_space.h"
#include "quarn/engine/shell_quote.h"
#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/platform/operand_looks.h"
#include "texts.h"

namespace quarn::cli {

namespace {

// Follows the fill for the progress line. The fill is announced when its
// first piece is about to be written: a fill that fails or stops before
// that has filled nothing.
class FillWatch final : public FillObserver {
public:
    FillWatch(Output& output, std::string announcement)
        : output_(output), announcement_(std::move(announcement)) {}

    void started(std::uint64_t available) override { available_ = available; }
    void progress(std::uint64_t written, std::uint64_t) override {
        // exchange lets only the first call announce, even when calls race; the total passed as
        // the second argument is not kept.
        if (!announced_.exchange(true))
            output_.err(announcement_);
        written_ = written;
    }
    std::string text(double elapsed) const {
        return fillText(written_.load(), available_.load(), elapsed);
    }

private:
    Output& output_;
    const std::string announcement_;
    std::atomic<bool> announced_{false};
    std::atomic<std::uint64_t> available_{0}, written_{0};
};

}  // namespace

int wipeFreeSpace(const std::string& folder, int signals, int wake, Output& output) {
    const std::string name = aboutName(folder);
    if (platform::namesOtherThanFolder(folder)) {
        output.err(name + "not a folder: --free-space needs a folder of the file system to fill");
        return 1;
    }
    // stop is raised by the main thread and finished by the filler. These, watch and outcome are
    // all captured by reference, so the thread is joined before every return that follows its
    // start.
    std::atomic<bool> stop{false}, finished{false};
    FillWatch watch(output, std::string(kProgram) + ": filling the free space of " +
                                quoteName(folder) +
                                "; other programs may briefly find the disk full");
    FillOutcome outcome;
    std::thread filler;
    // An exception leaving the thread's function would end the process, so each one becomes a
    // failed outcome. Either way, finished is set and the main thread woken.
    const std::string notStarted = startThread(filler, [&] {
        try {
            platform::LinuxFileSystem files;
            platform::LinuxClock clock;
            FreeSpaceWiper wiper(files, clock);
            outcome = wiper.wipe(folder, &stop, watch);
        } catch (const std::exception& failure) {
            outcome.end = FillOutcome::End::failed;
            outcome.reason = std::string("internal error: ") + failure.what();
        } catch (...) {
            outcome.end = FillOutcome::End::failed;
            outcome.reason = "internal error: an exception of an unknown type";
        }
        finished = true;
        wakeMainThread(wake);
    });
    if (!notStarted.empty()) {
        output.err(cannotText("start the fill", notStarted));
        return 1;
    }
    const double start = secondsNow();
    const Waited waited = waitFor(
        signals, wake, output, [&] { return finished.load(); }, [&] { stop = true; },
        [&] { return watch.text(secondsNow() - start); });
    // When waiting fails, the fill is still told to stop before the join, and its outcome is
    // reported below as usual.
    if (waited.failure != 0) {
        output.err(cannotText("wait for signals and the fill", errorText(waited.failure)));
        stop = true;
    }
    filler.join();
    output.clearProgress();
    // Only what was written is given back: a fill that ended before its
    // first piece took nothing.
    const std::string givenBack = outcome.written > 0 ? "; the free space is given back" : "";
    // A stop signal outranks the outcome: dieBy never returns, so the checks below see only a fill
    // that ended with no signal.
    if (waited.signal != 0) {
        output.err(name + "stopped" + givenBack);
        dieBy(waited.signal);
    }
    if (outcome.end == FillOutcome::End::failed) {
        output.err(name + outcome.reason + givenBack);
        return 1;
    }
    if (outcome.end == FillOutcome::End::stopped) {
        output.err(name + "stopped" + givenBack);
        return 1;
    }
    char written[64];
    // Decimal megabytes to one place: 1234567890 bytes prints "1234.6 MB".
    std::snprintf(written, sizeof written, "%.1f MB", static_cast<double>(outcome.written) / 1e6);
    output.out(name + "free space wiped: " + written +
               " of random bytes written, flushed and "
               "given back");
    if (outcome.trimmed)
        output.out(name + "the file system was asked to discard its free blocks");
    // What the fill could not reach goes to standard error, yet the status stays 0.
    if (const std::string unreachable = unreachableText(outcome); !unreachable.empty())
        output.err(name + "not reached: " + unreachable);
    return 0;
}

}  // namespace quarn::cli
