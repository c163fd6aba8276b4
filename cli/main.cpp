// quarn-shred: renames each FILE thirteen times in its folder, overwrites it
// with N passes of 0x50, 0xAF and random bytes, flushing after every
// pattern, and deletes it; several files at a time.
//
// This file wires the parts together: the options are read, the signals
// and the output set up, the files gathered and given to the workers, and
// the main thread waits for them, then says how the run went.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "fill.h"
#include "options.h"
#include "output.h"
#include "process.h"
#include "quarn/engine/handle_budget.h"
#include "quarn/engine/shredder.h"
#include "quarn/platform/drive_stack.h"
#include "scheduler.h"
#include "system_looks.h"
#include "texts.h"
#include "workers.h"

namespace quarn::cli {
namespace {

int run(int argc, char** argv) {
    holdStandardStreams();
    const std::uint64_t limit = openFileLimit();
    const int most = filesInFlight(limit);
    const Options options = parseOptions(argc, argv, limit);
    Output output(standardErrorIsTerminal());
    switch (options.action) {
    case Options::Action::help:
        output.text(helpText(most));
        return output.finish(0);
    case Options::Action::version:
        output.out(std::string(kProgram) + " " + QUARN_VERSION);
        return output.finish(0);
    case Options::Action::usageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     options.error.c_str(), kProgram);
        return 2;
    case Options::Action::shred:
    case Options::Action::freeSpace:
        break;
    }

    int signals = -1, wake = -1;
    if (const std::string failure = takeSignals(&signals, &wake); !failure.empty()) {
        output.err(std::string(kProgram) + ": cannot " + failure);
        return output.finish(1);
    }
    if (options.action == Options::Action::freeSpace)
        return output.finish(wipeFreeSpace(options.folder, signals, wake, output));

    int jobs = options.jobs ? options.jobs : std::min(kDefaultJobs, most);
    SystemLooks looks;
    Gathered gathered = gather(options.files, jobs, options.links, looks);
    for (const Dropped& dropped : gathered.dropped)
        output.err(sameFileText(dropped));
    jobs = fitHandles(gathered.items, jobs, limit);
    Work work(std::move(gathered.items), jobs, options.jobs != 0);
    ShredOptions shred;
    shred.passes = options.passes;
    shred.allowLinks = options.links;
    shred.verify = options.verify;
    shred.stop = &work.stopFlag();
    shred.maxLength = writableLength();

    platform::LinuxDriveLook drives(platform::sysfsRoot());
    Workers workers(work, shred, options.verbose, output, wake, drives);
    const std::string notStarted =
        workers.start(static_cast<int>(std::min<std::size_t>(work.files(), std::size_t(jobs))));
    Waited waited;
    if (!notStarted.empty()) {
        output.err(cannotText("start a worker", notStarted));
    } else {
        const double start = secondsNow();
        waited = waitFor(
            signals, wake, output, [&] { return workers.allFinished(); }, [&] { work.stop(); },
            [&] { return progressText(work, shred.passes, secondsNow() - start); });
        if (waited.failure != 0)
            output.err(cannotText("wait for signals and the workers", errorText(waited.failure)));
    }
    // Either failure stops the run: the files in flight are closed where
    // they are, as for a stop signal, and the rest are not begun.
    const bool broken = !notStarted.empty() || waited.failure != 0;
    if (broken)
        work.stop();
    workers.join();
    output.clearProgress();
    if (waited.signal != 0)
        dieBy(waited.signal);
    // Said once for the run, and no part of its status.
    for (const std::string& note : workers.driveNotes().notes())
        output.err(std::string(kProgram) + ": note: " + note);
    int status = workers.failed() ? 1 : workers.notReached() ? 3 : 0;
    if (const std::size_t left = work.notBegun(); left > 0) {
        output.err(std::string(kProgram) + ": " + (broken ? "stopped; " : "") +
                   std::to_string(left) + (left == 1 ? " file was" : " files were") +
                   " not shredded");
        status = 1;
    }
    return output.finish(status);
}

}  // namespace
}  // namespace quarn::cli

int main(int argc, char** argv) { return quarn::cli::run(argc, argv); }
