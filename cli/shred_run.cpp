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
#include "scheduler.h"
#include "system_looks.h"
#include "texts.h"
#include "workers.h"

namespace quarn::cli {

namespace {

// The operands: files, and with -r the folders to walk; those refused are
// said and counted.
struct Operands {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    int refused = 0;
    // Operands the walk of a folder given takes: each with that folder.
    std::vector<std::pair<std::string, std::string>> inner;
};

Operands sortOperands(const std::vector<std::string>& names, const Options& options,
                      Output& output) {
    Operands operands;
    if (!options.recursive) {
        operands.files = names;
        return operands;
    }
    platform::LinuxFileSystem looks;
    HomeGuard guard(looks, platform::homeFolders());
    for (const std::string& name : names) {
        if (lookAtOperand(name).kind == OperandLook::Kind::other) {
            operands.files.push_back(name);
            continue;
        }
        if (const WholeFolderRefusal refusal = guard.refusal(name);
            refusal != WholeFolderRefusal::none) {
            output.err(aboutName(name) + wholeFolderText(refusal));
            ++operands.refused;
            continue;
        }
        operands.folders.push_back(name);
    }
    return operands;
}

// Takes each operand once: a folder given again (d and ./d), or lying in a
// folder given (d/sub beside d), and a file in a folder given, are left to
// that folder's walk. Found by identity, climbing through "..", so that no
// spelling of a path hides an overlap; the climb stops where the mount
// changes, as the walk does.
void takeInnerOnce(Operands& operands) {
    if (operands.folders.empty())
        return;
    std::vector<Identity> given;
    for (const std::string& folder : operands.folders)
        given.push_back(lookAtOperand(folder).id);
    // For each folder, the one whose walk takes it, or -1.
    std::vector<int> outer(given.size(), -1);
    const auto walkHolding = [&](const std::vector<Identity>& above) {
        for (const Identity& id : above)
            for (std::size_t i = 0; i < given.size(); ++i)
                if (given[i] == id)
                    return static_cast<int>(i);
        return -1;
    };
    for (std::size_t i = 0; i < given.size(); ++i) {
        for (std::size_t j = 0; j < i && outer[i] < 0; ++j)
            if (given[j] == given[i])
                outer[i] = static_cast<int>(j);
        if (outer[i] < 0)
            outer[i] = walkHolding(foldersAbove(operands.folders[i], true));
    }
    // The folder that is walked in the end: an outer folder may be inner
    // to another.
    const auto walked = [&](int i) {
        while (outer[static_cast<std::size_t>(i)] >= 0)
            i = outer[static_cast<std::size_t>(i)];
        return operands.folders[static_cast<std::size_t>(i)];
    };
    std::vector<std::string> files, folders;
    for (const std::string& file : operands.files) {
        const int holder = walkHolding(foldersAbove(file, false));
        if (holder < 0)
            files.push_back(file);
        else
            operands.inner.emplace_back(file, walked(holder));
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (outer[i] < 0)
            folders.push_back(operands.folders[i]);
        else
            operands.inner.emplace_back(operands.folders[i], walked(static_cast<int>(i)));
    }
    operands.files = std::move(files);
    operands.folders = std::move(folders);
}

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
    int jobs = options.jobs ? options.jobs : std::min(kDefaultJobs, setting.most);
    Operands operands = sortOperands(names, options, output);
    takeInnerOnce(operands);
    SystemLooks looks;
    Gathered gathered = gather(operands.files, jobs, options.links, looks);
    for (const Dropped& dropped : gathered.dropped)
        output.err(sameFileText({shownAs(dropped.name), shownAs(dropped.first)}));
    for (Item& item : gathered.items)
        if (const auto found = shown.find(item.name); found != shown.end())
            item.shown = found->second;
    jobs = fitHandles(gathered.items, jobs, setting.limit);
    Work work(std::move(gathered.items), jobs, options.jobs != 0);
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

    Workers workers(work, shred, options.verbose, output, setting.wake, *setting.drives,
                    *setting.driveNotes);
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
    // Each folder given once: not walked to its end, or with what kept it.
    std::size_t notWhole = 0;
    for (const TreeWalk* walk : walks)
        notWhole += !walk->ended() || walk->failed() ? 1u : 0u;
    const std::size_t left = work.notBegun();
    const bool leftKnown = work.notBegunKnown();
    if (setting.report) {
        setting.report->notBegun(left, leftKnown);
        setting.report->refusedNames(static_cast<std::size_t>(operands.refused));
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
    int status = workers.failed() || operands.refused ? 1 : workers.notReached() ? 3 : 0;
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
