#include "quarn/engine/shredder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quarn {

static_assert(kWriteChunk % kPatternSize == 0);

std::string folderPart(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string entryPart(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string folderOf(const std::string& name) {
    std::string folder = folderPart(name);
    if (folder.size() > 1)
        folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

std::string otherNamesText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " other name" : " other names");
}

namespace {

// `entry` in the folder whose path is `folder`.
std::string joinPath(const std::string& folder, const std::string& entry) {
    if (folder.empty())
        return entry;
    return folder.back() == '/' ? folder + entry : folder + '/' + entry;
}

}  // namespace

// One shred: the handles it holds and how far it got. Its destructor closes
// the handles and wipes the random bytes out of the write buffer.
class Shredder::Run {
public:
    Run(Shredder& owner, const std::string& name, const ShredOptions& options,
        ShredObserver& observer)
        : files_(owner.files_), patterns_(owner.patterns_), stripe_(owner.stripe_),
          options_(options), observer_(observer), given_(name), current_(entryPart(name)) {}

    ~Run() {
        if (file_ >= 0)
            files_.close(file_);
        if (folder_ >= 0)
            files_.close(folder_);
        if (stripeUsed_ > 0)
            std::memset(stripe_.get(), 0, stripeUsed_);
        patterns_.clear();
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Outcome go();

private:
    // Ends the shred with a failure at `step`. `located`: the file still
    // has its current name in its folder.
    Outcome fail(Step step, std::string reason, bool located = true);
    bool stopRequested() const {
        return options_.stop && options_.stop->load(std::memory_order_relaxed);
    }
    // True when the entry `name` of the folder is the opened file.
    bool isOurs(const std::string& name) {
        const FsResult found = files_.statusAt(folder_, name);
        return found.ok() && found.identity == identity_;
    }
    bool open(Outcome& failure);
    // The verdict before the first pattern, and after every flush while it
    // is still open.
    void judgeBefore();
    void judgeAfterFlush();
    bool renameAll(Outcome& failure);
    bool overwrite(Outcome& failure);
    bool writePattern(const PatternStep& step, Outcome& failure);
    bool removeName(Outcome& failure);
    // Makes the first `bytes` bytes of the stripe (rounded up to whole
    // patterns) hold the current pattern; the first `ready` already do.
    std::size_t prepareStripe(std::size_t ready, std::size_t bytes);

    FileSystem& files_;
    Patterns& patterns_;
    std::unique_ptr<unsigned char[]>& stripe_;
    const ShredOptions& options_;
    ShredObserver& observer_;
    const std::string given_;
    std::string current_;  // the file's name in its folder
    int folder_ = -1;
    int file_ = -1;
    FileIdentity identity_;
    std::uint64_t otherNames_ = 0;
    bool touched_ = false;
    std::size_t stripeUsed_ = 0;
    Judgement disk_;
    std::vector<Extent> extents_;
    std::unique_ptr<Placement> placement_;
};

Outcome Shredder::Run::fail(Step step, std::string reason, bool located) {
    Outcome outcome;
    outcome.step = step;
    outcome.reason = std::move(reason);
    outcome.touched = touched_;
    outcome.otherNames = otherNames_;
    outcome.disk = disk_;
    if (located) {
        const std::string given = folderPart(given_);
        outcome.leftAs =
            folder_ >= 0
                ? joinPath(files_.folderPath(folder_, given.empty() ? "." : given), current_)
                : given_;
    }
    return outcome;
}

// Opens the folder, then the file by its own name. Nothing is changed yet.
bool Shredder::Run::open(Outcome& failure) {
    const FsResult folder = files_.openFolder(folderPart(given_));
    if (!folder.ok()) {
        const Step step = folder.code == FsResult::Code::missing ? Step::missing : Step::open;
        failure = fail(step, folder.reason);
        return false;
    }
    folder_ = static_cast<int>(folder.value);
    if (current_.empty()) {  // "dir/" names the folder itself
        failure = fail(Step::notRegular, "is a folder");
        return false;
    }

    const FsResult file = files_.openFile(folder_, current_);
    if (!file.ok()) {
        Step step = Step::open;
        if (file.code == FsResult::Code::missing)
            step = Step::missing;
        else if (file.code == FsResult::Code::notRegular)
            step = Step::notRegular;
        failure = fail(step, file.reason);
        return false;
    }
    file_ = static_cast<int>(file.value);
    identity_ = file.identity;
    otherNames_ = file.links > 1 ? file.links - 1 : 0;
    if (otherNames_ > 0 && !options_.allowLinks) {
        failure = fail(Step::hardLinks, "it has " + otherNamesText(otherNames_) +
                                            ", whose contents would be destroyed too");
        return false;
    }
    const FsResult length = files_.status(file_);
    if (length.ok() && length.value > options_.maxLength) {
        failure =
            fail(Step::tooLarge, "it is longer than this process may write (" +
                                     std::to_string(options_.maxLength) + " bytes, ulimit -f)");
        return false;
    }
    observer_.opened(length.ok() ? length.value : 0);
    judgeBefore();
    return true;
}

void Shredder::Run::judgeBefore() {
    DiskFacts facts;
    const FsResult asked = files_.diskFacts(file_, facts);
    if (!asked.ok()) {
        disk_ = {Verdict::unknown, "the file system could not be asked: " + asked.reason, false,
                 false};
        return;
    }
    disk_ = judgeFacts(facts);
    if (!disk_.open)
        return;
    judgeAfterFlush();
    if (disk_.open)
        placement_ = std::make_unique<Placement>(extents_);
}

// Where the file's bytes lie now: still open while nothing moved and no
// extent is shared, compressed or inline.
void Shredder::Run::judgeAfterFlush() {
    if (!disk_.open)
        return;
    const FsResult asked = files_.extents(file_, extents_);
    if (!asked.ok()) {
        disk_ = {Verdict::unknown, "where the file lies cannot be told: " + asked.reason, false,
                 false};
        return;
    }
    disk_ = judgeExtents(extents_);
    if (disk_.open && placement_ && !placement_->unmoved(extents_))
        disk_ = {Verdict::notReached, "moved to new blocks", true, false};
}

// Thirteen meaningless names in the file's own folder. A refused rename
// keeps the name the file has and goes on with the next one. After every
// rename the new name must be the opened file; when it is not, another
// process put a file in its place in between: that file goes back to the
// name it had, and the shred stops.
bool Shredder::Run::renameAll(Outcome& failure) {
    for (int i = 0; i < kRenames; ++i) {
        if (stopRequested()) {
            failure = fail(Step::interrupted, touched_ ? "stopped before it was deleted"
                                                       : "stopped before it was overwritten");
            return false;
        }
        const std::string next = kTemporaryNames[i];
        const FsResult renamed = files_.rename(folder_, current_, next);
        if (!renamed.ok()) {
            observer_.renamed(i, next, false, renamed.reason);
            continue;
        }
        const FsResult found = files_.statusAt(folder_, next);
        if (!found.ok() || found.identity != identity_) {
            std::string why = "the file was moved away while it was being renamed";
            if (found.ok()) {
                why = "another file took its name while it was being renamed";
                why += files_.rename(folder_, next, current_).ok()
                           ? "; that file is back under its name"
                           : "; that file is left as " + next;
            }
            observer_.renamed(i, next, false, why);
            failure = fail(Step::replaced, why, false);
            return false;
        }
        current_ = next;
        observer_.renamed(i, next, true, {});
    }
    if (!isOurs(current_)) {
        failure =
            fail(Step::replaced, "the file was moved or replaced after it was renamed", false);
        return false;
    }
    return true;
}

std::size_t Shredder::Run::prepareStripe(std::size_t ready, std::size_t bytes) {
    if (!stripe_)
        stripe_ = std::make_unique_for_overwrite<unsigned char[]>(kWriteChunk);
    const std::size_t want =
        std::min(kWriteChunk, (bytes + kPatternSize - 1) / kPatternSize * kPatternSize);
    for (; ready < want; ready += kPatternSize)
        std::memcpy(stripe_.get() + ready, patterns_.buffer().data(), kPatternSize);
    stripeUsed_ = std::max(stripeUsed_, ready);
    return ready;
}

// Overwrites the whole file with one pattern from byte 0 through the open
// handle, and flushes it. Every error of every call fails the pattern: a
// write-behind that reports an error has reported it for good, and the
// flush after it would succeed.
bool Shredder::Run::writePattern(const PatternStep& step, Outcome& failure) {
    patterns_.fill(step.kind);
    observer_.patternBegun(step);
    const FsResult length = files_.status(file_);
    if (!length.ok()) {
        failure = fail(Step::write, "could not read the length: " + length.reason);
        return false;
    }
    const std::uint64_t total = length.value;
    const bool pieces = total > kWriteChunk;
    std::uint64_t offset = 0;
    std::size_t ready = 0;
    while (offset < total) {
        if (stopRequested()) {
            failure = fail(Step::interrupted, "stopped while it was being overwritten");
            return false;
        }
        observer_.written(offset, total);
        const auto chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(total - offset, kWriteChunk));
        ready = prepareStripe(ready, chunk);
        for (std::size_t done = 0; done < chunk;) {
            const FsResult result =
                files_.write(file_, offset + done, stripe_.get() + done, chunk - done);
            if (!result.ok()) {
                failure = fail(Step::write, "write failed: " + result.reason);
                return false;
            }
            if (result.value == 0) {
                failure = fail(Step::write, "write failed: the file system took no bytes");
                return false;
            }
            touched_ = true;
            done += static_cast<std::size_t>(result.value);
        }
        if (pieces) {
            const FsResult behind = files_.writeBehind(file_, offset, chunk);
            if (!behind.ok()) {
                failure = fail(Step::write, "writeback failed: " + behind.reason);
                return false;
            }
        }
        offset += chunk;
    }
    observer_.written(total, total);
    const FsResult flushed = files_.flush(file_);
    if (!flushed.ok()) {
        failure = fail(Step::flush, "flush failed: " + flushed.reason);
        return false;
    }
    judgeAfterFlush();
    observer_.patternFlushed(step);
    return true;
}

// Deletes the current name, with the file still open. Right before, the
// name must still be the opened file; right after, the file must have one
// name fewer. A swap that slips between the check and the delete costs the
// other file its name, and is reported.
bool Shredder::Run::removeName(Outcome& failure) {
    if (!isOurs(current_)) {
        failure = fail(Step::remove,
                       "another file took its name before the delete; nothing was deleted", false);
        return false;
    }
    const FsResult before = files_.status(file_);
    const FsResult removed = files_.remove(folder_, current_);
    if (!removed.ok()) {
        failure = fail(Step::remove, "delete failed: " + removed.reason);
        return false;
    }
    const FsResult after = files_.status(file_);
    if (!before.ok() || !after.ok()) {
        failure = fail(Step::remove, "could not check the delete: " +
                                         (before.ok() ? after.reason : before.reason));
        return false;
    }
    if (after.links + 1 != before.links) {
        failure = fail(Step::remove,
                       "another file took its name just before the delete, and that name was "
                       "deleted in its place",
                       false);
        return false;
    }
    observer_.deleted();
    return true;
}

bool Shredder::Run::overwrite(Outcome& failure) {
    const int count = 3 * options_.passes;
    int index = 0;
    for (int pass = 1; pass <= options_.passes; ++pass)
        for (const int kind : {kPattern50, kPatternAF, kPatternRandom})
            if (!writePattern({pass, kind, ++index, count}, failure))
                return false;
    return true;
}

Outcome Shredder::Run::go() {
    observer_.started(given_);
    Outcome failure;
    if (stopRequested())
        return fail(Step::interrupted, "stopped before it began");
    if (!open(failure))
        return failure;
    if (options_.renamesLast) {
        if (!overwrite(failure))
            return failure;
        std::unique_lock<std::mutex> renaming;
        if (options_.renameLock)
            renaming = std::unique_lock<std::mutex>(*options_.renameLock);
        if (!renameAll(failure) || !removeName(failure))
            return failure;
    } else if (!renameAll(failure) || !overwrite(failure) || !removeName(failure)) {
        return failure;
    }
    Outcome destroyed;
    destroyed.touched = true;
    destroyed.otherNames = otherNames_;
    destroyed.disk = disk_;
    destroyed.disk.open = false;
    return destroyed;
}

Shredder::Shredder(FileSystem& files, Clock& clock) : files_(files) {
    patterns_.generator().seed(clock);
}

Shredder::~Shredder() = default;

Outcome Shredder::shred(const std::string& name, const ShredOptions& options,
                        ShredObserver& observer) {
    // A file would otherwise be deleted without being overwritten.
    if (options.passes < 1)
        throw std::invalid_argument("the number of passes must be at least 1");
    Run run(*this, name, options, observer);
    return run.go();
}

}  // namespace quarn
