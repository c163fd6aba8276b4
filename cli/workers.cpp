#include "workers.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "process.h"
#include "quarn/engine/paths.h"
#include "quarn/engine/shell_quote.h"
#include "quarn/platform/linux_clock.h"
#include "texts.h"

namespace quarn::cli {

using run::shownName;

namespace {

// The system's clocks, moved apart for each worker so that no two shredders
// start their random streams at the same state. Worker 0 reads them as
// they are.
class WorkerClock final : public Clock {
public:
    explicit WorkerClock(std::uint64_t worker) : worker_(worker) {}
    std::uint64_t highResolutionCount() override {
        const std::uint64_t count = clock_.highResolutionCount();
        return count ? count + worker_ * 0x9E3779B97F4A7C15u : 0;
    }
    std::uint32_t tickCount() override {
        return clock_.tickCount() + static_cast<std::uint32_t>(worker_);
    }

private:
    platform::LinuxClock clock_;
    std::uint64_t worker_;
};

}  // namespace

// Follows the shred of one file: counts the bytes written for the progress
// line, the renames done and refused for each of its names, and with
// --verbose prints each stage that really happened. The file's own name is
// renamed and deleted first, then each name given too, in turn.
class Workers::FileWatch final : public ShredObserver {
public:
    // One name of the file, as shown, and how its renames went.
    struct Name {
        std::string shown;
        int attempts = 0;
        int renames = 0;
        std::string refusal;  // the first refused rename: "XOMADRUL.$B$: File exists"
    };

    FileWatch(const Item& item, int passes, bool verbose, Work& work, Output& output)
        : passes_(passes), verbose_(verbose), work_(work), output_(output) {
        names_.emplace_back().shown = quoteName(shownName(item));
        for (const GivenName& given : item.givenNames)
            names_.emplace_back().shown = quoteName(given.name);
    }

    void renamed(int index, const std::string& to, bool done, const std::string& why) override {
        Name& name = names_[at_];
        ++name.attempts;
        if (done)
            ++name.renames;
        else if (name.refusal.empty())
            name.refusal = to + ": " + why;
        if (index + 1 < kRenames || !verbose_)
            return;
        std::string line = name.shown + ": renamed " + std::to_string(name.renames) +
                           (name.renames == 1 ? " time" : " times");
        if (name.renames == 0)
            line = name.shown + ": not renamed";
        if (!name.refusal.empty())
            line +=
                " (" + std::to_string(kRenames - name.renames) + " refused; " + name.refusal + ")";
        output_.out(line);
    }
    void patternBegun(const PatternStep&) override { counted_ = 0; }
    void written(std::uint64_t done, std::uint64_t) override {
        work_.written += done - counted_;
        counted_ = done;
    }
    void patternFlushed(const PatternStep& step) override {
        if (verbose_ && step.kind == kPatternRandom)
            output_.out(names_[0].shown + ": pass " + std::to_string(step.pass) + " of " +
                        std::to_string(passes_) + " flushed");
    }
    void deleted() override {
        if (verbose_)
            output_.out(names_[at_].shown + ": deleted");
        if (at_ + 1 < names_.size())
            ++at_;
    }

    const std::vector<Name>& names() const { return names_; }

private:
    const int passes_;
    const bool verbose_;
    Work& work_;
    Output& output_;
    std::uint64_t counted_ = 0;
    std::vector<Name> names_;
    std::size_t at_ = 0;  // the name being renamed or deleted now
};

std::string Workers::start(int count) {
    try {
        threads_.reserve(static_cast<std::size_t>(count));
    } catch (const std::exception& failure) {
        return failure.what();
    }
    for (int i = 0; i < count; ++i) {
        std::thread thread;
        const std::string failure =
            startThread(thread, [this, i] { run(static_cast<std::uint64_t>(i)); });
        if (!failure.empty())
            return failure;
        threads_.push_back(std::move(thread));
    }
    return {};
}

void Workers::join() {
    for (auto& thread : threads_)
        thread.join();
}

void Workers::run(std::uint64_t worker) {
    try {
        WorkerClock clock(worker);
        Shredder shredder(files_, clock);
        while (const Item* item = work_.take()) {
            const Outcome outcome = shredOne(shredder, *item);
            work_.done(*item, outcome.destroyed(), outcome.otherNames);
        }
    } catch (...) {
        // The shredder could not be set up (no memory): this worker takes
        // no more files, and those no worker took are counted at the end.
    }
    ++finished_;
    wakeMainThread(wake_);
}

// Shreds one file and says how it went. Whatever the shred throws is that
// file's failure; the shredder has closed the file's handles.
// An entry of a walk that is not a file to shred (a link, a FIFO, another
// name of a file shredded before) is removed by its name alone.
Outcome Workers::shredOne(Shredder& shredder, const Item& item) noexcept {
    Outcome failed;
    failed.step = Step::open;
    try {
        FileWatch watch(item, shred_.passes, verbose_, work_, output_);
        std::unique_ptr<report::FileRecord> record;
        const Outcome outcome = run::recordOutcome(
            report_, record,
            run::executeItem(shredder, item, run::itemOptions(item, shred_, work_.ordered()), watch,
                             report_, record));
        report(item, outcome, watch);
        return outcome;
    } catch (const std::exception& failure) {
        internalError(item, failure.what());
    } catch (...) {
        internalError(item, "an exception of an unknown type");
    }
    return failed;
}

void Workers::internalError(const Item& item, const char* what) noexcept {
    ++failed_;
    try {
        if (report_)
            report_->addInternalError(shownName(item), what);
        output_.err(aboutName(shownName(item)) + "internal error: " + what);
    } catch (...) {
        // Not even the message could be made; the file counts as failed.
    }
}

void Workers::report(const Item& item, const Outcome& outcome, const FileWatch& watch) {
    const std::string name = aboutName(shownName(item));
    if (!outcome.destroyed()) {
        ++failed_;
        output_.err(name + failureText(outcome));
        return;
    }
    if (verbose_)
        if (const std::string checked = checkText(outcome.check); !checked.empty())
            output_.out(quoteName(shownName(item)) + ": " + checked);
    tally_.destroyed(item, outcome);
    {
        std::lock_guard<std::mutex> lock(destroyedMutex_);
        destroyed_.insert(item.name);
    }
    switch (outcome.disk.verdict) {
    case Verdict::notReached:
        // A fill of the free space is offered in a folder that stays: in a
        // walk, the folder given when it is a mount point, else its folder.
        output_.err(name + "deleted, but its old contents may remain on the disk: " +
                    outcome.disk.why + freeSpaceHint(run::fillFolder(item), outcome.disk));
        break;
    case Verdict::unknown:
        output_.err(name +
                    "warning: deleted, but whether its old contents were reached "
                    "cannot be told: " +
                    outcome.disk.why);
        break;
    case Verdict::memoryOnly:
        if (verbose_)
            output_.out(quoteName(shownName(item)) +
                        ": kept in memory only; swap space may hold copies");
        break;
    case Verdict::reached:
        break;
    }
    for (const FileWatch::Name& removed : watch.names())
        if (removed.attempts > 0 && removed.renames == 0)
            output_.err(std::string(kProgram) + ": " + removed.shown +
                        ": warning: its name could not be hidden: all thirteen renames "
                        "were refused (" +
                        removed.refusal + ")");
    if (item.walk && item.walked.kind != WalkItem::Kind::file) {
        if (verbose_ && item.walked.kind == WalkItem::Kind::node)
            output_.out(quoteName(shownName(item)) + ": removed (not a file: never opened)");
        return;
    }
    // In a walk, the other names met later are removed, and those left
    // are said at its end.
    if (outcome.otherNames > 0 && !item.walk)
        output_.err(name + "destroyed; its " + otherNamesText(outcome.otherNames) +
                    (outcome.otherNames == 1 ? " remains" : " remain") + ", holding random bytes");
}

}  // namespace quarn::cli
