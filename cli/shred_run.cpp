#include "shred_run.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "process.h"
#include "quarn/engine/shredder.h"
#include "scheduler.h"
#include "system_looks.h"
#include "texts.h"
#include "workers.h"

namespace quarn::cli {

int shredNames(const std::vector<std::string>& names,
               const std::map<std::string, std::string>& shown, const RunSetting& setting,
               Output& output, std::set<std::string>* destroyed) {
    const Options& options = *setting.options;
    auto shownAs = [&](const std::string& name) {
        const auto found = shown.find(name);
        return found == shown.end() ? name : found->second;
    };
    int jobs = options.jobs ? options.jobs : std::min(kDefaultJobs, setting.most);
    SystemLooks looks;
    Gathered gathered = gather(names, jobs, options.links, looks);
    for (const Dropped& dropped : gathered.dropped)
        output.err(sameFileText({shownAs(dropped.name), shownAs(dropped.first)}));
    for (Item& item : gathered.items)
        if (const auto found = shown.find(item.name); found != shown.end())
            item.shown = found->second;
    jobs = fitHandles(gathered.items, jobs, setting.limit);
    Work work(std::move(gathered.items), jobs, options.jobs != 0);
    ShredOptions shred;
    shred.passes = options.passes;
    shred.allowLinks = options.links;
    shred.verify = options.verify;
    shred.stop = &work.stopFlag();
    shred.maxLength = writableLength();

    Workers workers(work, shred, options.verbose, output, setting.wake, *setting.drives,
                    *setting.driveNotes);
    workers.setReport(setting.report);
    const std::string notStarted =
        workers.start(static_cast<int>(std::min<std::size_t>(work.files(), std::size_t(jobs))));
    Waited waited;
    if (!notStarted.empty()) {
        output.err(cannotText("start a worker", notStarted));
    } else {
        const double start = secondsNow();
        waited = waitFor(
            setting.signals, setting.wake, output, [&] { return workers.allFinished(); },
            [&] { work.stop(); },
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
    if (setting.report)
        setting.report->notBegun(work.notBegun());
    if (waited.signal != 0) {
        if (setting.endReport)
            setting.endReport(waited.signal);
        dieBy(waited.signal);
    }
    if (destroyed)
        for (const std::string& name : names)
            if (workers.destroyed(name))
                destroyed->insert(name);
    int status = workers.failed() ? 1 : workers.notReached() ? 3 : 0;
    if (const std::size_t left = work.notBegun(); left > 0) {
        output.err(std::string(kProgram) + ": " + (broken ? "stopped; " : "") +
                   std::to_string(left) + (left == 1 ? " file was" : " files were") +
                   " not shredded");
        status = 1;
    }
    return status;
}

int worseStatus(int a, int b) {
    if (a == 1 || b == 1)
        return 1;
    return std::max(a, b);
}

}  // namespace quarn::cli
