#include "shred_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "process.h"
#include "quarn/engine/handle_budget.h"
#include "quarn/engine/home_guard.h"
#include "quarn/engine/shell_quote.h"
#include "quarn/engine/shredder.h"
#include "quarn/engine/tree_walk.h"
#include "quarn/platform/home_folders.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/platform/operand_looks.h"
#include "quarn/run/item_run.h"
#include "quarn/run/operands.h"
#include "quarn/run/schedule.h"
#include "texts.h"
#include "workers.h"

namespace quarn::cli {

namespace {

// What the walks say, as quarn-shred says it.
class WalkReport final : public WalkObserver {
public:
    WalkReport(Output& output, bool verbose) : output_(output), verbose_(verbose) {}
    void kept(const std::string& shown, const std::string& why, bool) override {
        output_.err(aboutName(shown) + why);
    }
    void folderRemoved(const std::string& shown) override {
        if (verbose_)
            output_.out(quoteName(shown) + ": folder removed");
    }
    void otherNamesRemain(const std::string& shown, std::uint64_t count) override {
        output_.err(aboutName(shown) + "destroyed; its " + otherNamesText(count) +
                    (count == 1 ? " remains" : " remain") +
                    " outside the folders given, holding random bytes");
    }

private:
    Output& output_;
    const bool verbose_;
};

// Folder handles the walks may hold: what the open-file limit leaves once
// `jobs` files are in flight, the folder above each walk and a listing
// being read aside.
std::size_t levelsInFlight(std::uint64_t limit, int jobs) {
    const std::uint64_t held = kHandlesKept + static_cast<std::uint64_t>(jobs) * kHandlesPerFile;
    const std::uint64_t left = limit > held + 4 ? (limit - held - 4) / kHandlesPerFolderLevel : 0;
    return static_cast<std::size_t>(std::max<std::uint64_t>(left, 2));
}

// The files below the folders, counted ahead for the progress line: at
// most 100,000 entries or one second, all folders together.
TreeCount countAhead(FileSystem& files, const std::vector<std::string>& folders,
                     std::size_t openLevels, bool enterMountGiven) {
    constexpr std::uint64_t kMostEntries = 100000;
    const double until = secondsNow() + 1.0;
    TreeCount all;
    all.complete = true;
    for (const std::string& folder : folders) {
        const TreeCount one = countTree(
            files, folder, kMostEntries - std::min(kMostEntries, all.files), openLevels,
            [&] { return secondsNow() > until; }, enterMountGiven);
        all.files += one.files;
        all.bytes += one.bytes;
        all.complete = all.complete && one.complete;
        if (!all.complete)
            break;
    }
    return all;
}

}  // namespace

int shredNames(const std::vector<std::string>& names,
               const std::map<std::string, std::string>& shown, const RunSetting& setting,
               Output& output, std::set<std::string>* destroyed) {
    const Options& options = *setting.options;
    auto shownAs = [&](const std::string& name) {
        const auto found = shown.find(name);
        return found == shown.end() ? name : found->second;
    };
    int jobs = options.jobs ? options.jobs : std::min(run::kDefaultJobs, setting.most);
    platform::LinuxFileSystem guardFiles;
    const HomeGuard guard(guardFiles, platform::homeFolders());
    platform::LinuxFileLooks looks;
    const run::Operands operands = run::sortOperands(names, options.recursive, guard, looks);
    for (const run::RefusedFolder& refused : operands.refused)
        output.err(messageText(run::wholeFolderMessage(refused.name, refused.why)));
    run::Gathered gathered = run::gather(operands.files, jobs, options.links, looks);
    for (const run::Dropped& dropped : gathered.dropped)
        output.err(sameFileText({shownAs(dropped.name), shownAs(dropped.first)}));
    for (run::Item& item : gathered.items)
        if (const auto found = shown.find(item.name); found != shown.end())
            item.shown = found->second;
    jobs = run::fitHandles(gathered.items, jobs, setting.limit);
    run::Work work(std::move(gathered.items), jobs, options.jobs != 0);
    platform::LinuxFileSystem walkFiles;
    WalkReport walkReport(output, options.verbose);
    std::vector<TreeWalk*> walks;
    if (!operands.folders.empty()) {
        WalkOptions walking;
        walking.links = options.links;
        walking.openLevels = levelsInFlight(setting.limit, jobs);
        walking.enterMountGiven = !setting.found;
        std::vector<std::unique_ptr<TreeWalk>> made;
        for (const std::string& folder : operands.folders) {
            walking.shownRoot = shownAs(folder);
            made.push_back(std::make_unique<TreeWalk>(walkFiles, folder, walking, walkReport));
            walks.push_back(made.back().get());
        }
        // Counted with or without a progress line: a stopped run says how
        // many files it did not begin.
        const TreeCount counted =
            countAhead(walkFiles, operands.folders, walking.openLevels, walking.enterMountGiven);
        work.addWalks(std::move(made), counted.files, counted.bytes, counted.complete);
    }
    ShredOptions shred;
    shred.passes = options.passes;
    shred.allowLinks = options.links;
    shred.verify = options.verify;
    shred.stop = &work.stopFlag();
    shred.maxLength = writableLength();
    shred.found = setting.found;

    // A stop signal while the run was set up (the trashes read, the trees
    // counted) ends it before a file is begun.
    if (const int signal = pendingStopSignal(setting.signals)) {
        if (setting.report)
            setting.report->notBegun(work.notBegun());
        if (setting.endReport)
            setting.endReport(signal);
        dieBy(signal);
    }

    run::Tally tally(setting.drives, *setting.driveNotes);
    Workers workers(work, shred, options.verbose, output, setting.wake, tally);
    workers.setReport(setting.report);
    const std::size_t fileCount = walks.empty() ? work.files() : std::size_t(jobs);
    const std::string notStarted =
        workers.start(static_cast<int>(std::min<std::size_t>(fileCount, std::size_t(jobs))));
    Waited waited;
    if (!notStarted.empty()) {
        output.err(cannotText("start a worker", notStarted));
    } else {
        const double start = secondsNow();
        waited = waitFor(
            setting.signals, setting.wake, output, [&] { return workers.allFinished(); },
            [&] { work.stop(); },
            [&] { return progressText(work.progress(3 * shred.passes, secondsNow() - start)); });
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
    // Each folder given once: not walked to its end, or with what kept it.
    std::size_t notWhole = 0;
    for (const TreeWalk* walk : walks)
        notWhole += !walk->ended() || walk->failed() ? 1u : 0u;
    const std::size_t left = work.notBegun();
    const bool leftKnown = work.notBegunKnown();
    if (setting.report) {
        setting.report->notBegun(left, leftKnown);
        setting.report->refusedNames(operands.refused.size());
        setting.report->foldersNotWhole(notWhole);
    }
    const std::vector<std::string> walksLeft = work.walksLeft();
    const bool stopped = broken || waited.signal != 0;
    for (const std::string& folder : walksLeft)
        output.err(aboutName(folder) + (stopped ? "stopped; " : "") +
                   "not walked to its end; what was not shredded is kept");
    if (left > 0 || !leftKnown || !walksLeft.empty())
        output.err(leftText(stopped, left, leftKnown, walksLeft.size()));
    if (waited.signal != 0) {
        if (setting.endReport)
            setting.endReport(waited.signal);
        dieBy(waited.signal);
    }
    if (destroyed) {
        for (const std::string& name : names)
            if (workers.destroyed(name))
                destroyed->insert(name);
        for (const TreeWalk* walk : walks)
            if (walk->ended() && !walk->failed())
                destroyed->insert(walk->root());
        for (const auto& [name, folder] : operands.inner)
            if (destroyed->contains(folder))
                destroyed->insert(name);
    }
    int status = workers.failed() || !operands.refused.empty() ? 1 : tally.files() > 0 ? 3 : 0;
    for (const TreeWalk* walk : walks)
        if (walk->failed())
            status = 1;
    if (left > 0 || !leftKnown || !walksLeft.empty())
        status = 1;
    return status;
}

int worseStatus(int a, int b) {
    if (a == 1 || b == 1)
        return 1;
    return std::max(a, b);
}

}  // namespace quarn::cli
