#include "quarn/engine/shredder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "quarn/engine/paths.h"
#include "renames.h"

namespace quarn {

static_assert(kWriteChunk % kPatternSize == 0);

std::string otherNamesText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " other name" : " other names");
}

namespace {

// "512 bytes", "4.0 KiB", "96.0 MiB", "1.5 GiB".
std::string sizeText(std::uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// The read buffer: kWriteChunk bytes and a block of kReadAlignment either
// side, for reads of the device that begin and end on its blocks.
constexpr std::size_t kReadBufferSize = kWriteChunk + 2 * kReadAlignment;

// File systems that map each file's blocks straight onto the one block
// device they lie on, so that the device read at a file's extents gives the
// file's bytes.
bool mapsOntoOneDevice(const std::string& type) {
    return type == "ext4" || type == "xfs" || type == "vfat" || type == "exfat" || type == "f2fs";
}

// Extents whose bytes do not lie on the device as they are in the file, or
// lie where the file system does not say.
constexpr std::uint32_t kNotOnDeviceAsIs =
    Extent::kUnknown | Extent::kDelayedAllocation | Extent::kEncoded | Extent::kEncrypted |
    Extent::kNotAligned | Extent::kInline | Extent::kTail | Extent::kUnwritten;

// What an extent of kNotOnDeviceAsIs is, in a word.
const char* extentKind(std::uint32_t flags) {
    if (flags & Extent::kUnwritten)
        return "unwritten";
    if (flags & (Extent::kEncoded | Extent::kEncrypted))
        return "encoded";
    if (flags & (Extent::kInline | Extent::kTail | Extent::kNotAligned))
        return "inline";
    return "place not known";
}

// The first of the `size` bytes at `got`, read back from the file's offset
// `offset`, that differs from `pattern` repeated from the file's start;
// `size` when none does.
std::size_t firstDifference(const Patterns::Buffer& pattern, const unsigned char* got,
                            std::uint64_t offset, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
        const auto shift = static_cast<std::size_t>((offset + at) % kPatternSize);
        const std::size_t span = std::min(size - at, kPatternSize - shift);
        if (std::memcmp(got + at, pattern.data() + shift, span) != 0) {
            for (std::size_t i = 0; i < span; ++i)
                if (got[at + i] != pattern[shift + i])
                    return at + i;
        }
        at += span;
    }
    return size;
}

std::uint64_t bytesIn(const std::vector<DataRange>& ranges) {
    std::uint64_t total = 0;
    for (const DataRange& range : ranges)
        total += range.length;
    return total;
}

// What a step of the shred gives: nothing when it went through, else the
// outcome the shred ends in.
using Failure = std::optional<Outcome>;

}  // namespace

// One shred: the handles it holds and how far it got. Its destructor closes
// the handles and wipes the random bytes out of the write buffer.
class Shredder::Run {
public:
    Run(Shredder& owner, const std::string& name, const ShredOptions& options,
        ShredObserver& observer)
        : files_(owner.files_), patterns_(owner.patterns_), stripe_(owner.stripe_),
          readBuffer_(owner.readBuffer_), options_(options), observer_(observer) {
        own_.given = name;
        own_.current = options.folder >= 0 ? options.entry : entryPart(name);
        own_.lock = options.renameLock;
        if (options.allowLinks)
            for (const GivenName& other : options.givenNames)
                others_.push_back({other.name, entryPart(other.name), -1, other.renameLock});
    }

    ~Run() {
        if (file_ >= 0)
            files_.close(file_);
        if (own_.folder >= 0 && options_.folder < 0)
            files_.close(own_.folder);
        for (const Place& other : others_)
            if (other.folder >= 0)
                files_.close(other.folder);
        if (stripeUsed_ > 0)
            std::memset(stripe_.get(), 0, stripeUsed_);
        if (readUsed_ > 0)
            std::memset(readBuffer_.get(), 0, readUsed_);
        patterns_.clear();
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Outcome go();

private:
    // One name of the file in its folder: the file's own, or another name
    // of it that was given too.
    struct Place {
        std::string given;    // as the caller gave it
        std::string current;  // the name in its folder now
        int folder = -1;
        std::mutex* lock = nullptr;  // taken for the renames and the delete
    };

    // Ends the shred with a failure at `step`, at the place being worked
    // on. `located`: the file still has its current name there.
    Outcome fail(Step step, std::string reason, bool located = true);
    bool stopRequested() const {
        return options_.stop && options_.stop->load(std::memory_order_relaxed);
    }
    // True when the entry `name` of the current place's folder is the
    // opened file.
    bool isOurs(const std::string& name) {
        const Result<FileStatus> found = files_.statusAt(at_->folder, name);
        return found.ok() && found->identity == identity_;
    }
    Failure open();
    Failure openOthers();
    Failure takeRanges(Step step);
    void addUnwritten();
    Failure checkGrowth();
    Failure enoughSpace();
    Failure flushFolder(bool removed);
    // The renames and the delete of the current place, under its lock.
    Failure renameAndRemove();
    // The verdict before the first pattern, and after every flush while it
    // is still open.
    void judgeBefore();
    void judgeAfterFlush(int afterPattern);
    Failure renameAll();
    // With the renames last: a file kept because its read back differed
    // still gets its thirteen names, under the lock, and is left under the
    // last, as it would be with the renames first.
    Outcome hideKept(Outcome kept);
    Failure overwrite();
    Failure writePattern(const PatternStep& step);
    Failure removeName();
    // Reads back the pattern just flushed over `written` and compares it
    // with the pattern buffer: from the device at the file's blocks where
    // that can be done, else from the file past the page cache.
    Failure readBack(const std::vector<DataRange>& written);
    // Where each byte of `written` lies on the device, from the extents
    // after the flush; empty with `why` when the device cannot show them.
    std::vector<Extent> devicePieces(const std::vector<DataRange>& written, std::string& why) const;
    Failure readDevice(const BlockDevice& device, const std::vector<Extent>& pieces,
                       std::uint64_t total);
    Failure readFile(const std::vector<DataRange>& written);
    // Fails the shred at the first byte that differs, if one does.
    Failure compare(const unsigned char* got, std::uint64_t offset, std::size_t size,
                    const char* how);
    // The read buffer, of which the first `bytes` will be read into.
    unsigned char* readBuffer(std::size_t bytes);
    std::string leftBehind(const Error& error);
    // Makes the first `bytes` bytes of the stripe (rounded up to whole
    // patterns) hold the current pattern; the first `ready` already do.
    std::size_t prepareStripe(std::size_t ready, std::size_t bytes);

    FileSystem& files_;
    Patterns& patterns_;
    std::unique_ptr<unsigned char[]>& stripe_;
    std::unique_ptr<unsigned char[], Shredder::AlignedDelete>& readBuffer_;
    const ShredOptions& options_;
    ShredObserver& observer_;
    Place own_;
    std::vector<Place> others_;
    Place* at_ = &own_;  // the place being worked on
    int file_ = -1;
    // Where the file holds data, taken after the open and again after
    // every pattern; holes are never written.
    std::vector<DataRange> ranges_;
    // The ranges the last pattern overwrote.
    std::vector<DataRange> written_;
    std::uint64_t length_ = 0;  // the file's length when its ranges were last taken
    DiskFacts facts_;
    FileIdentity identity_;
    std::uint64_t otherNames_ = 0;
    bool touched_ = false;
    std::size_t stripeUsed_ = 0;
    Judgement disk_;
    std::vector<Extent> extents_;
    std::unique_ptr<Placement> placement_;
    ReadCheck check_;
    std::size_t readUsed_ = 0;  // the bytes of the read buffer that were read into
};

Outcome Shredder::Run::fail(Step step, std::string reason, bool located) {
    Outcome outcome;
    outcome.step = step;
    outcome.reason = std::move(reason);
    outcome.touched = touched_;
    outcome.otherNames = otherNames_;
    outcome.disk = disk_;
    outcome.check = check_;
    if (located) {
        const std::string given = folderPart(at_->given);
        outcome.leftAs = at_->folder >= 0
                             ? joinPath(files_.folderPath(at_->folder, given.empty() ? "." : given),
                                        at_->current)
                             : at_->given;
    }
    return outcome;
}

// Opens the folder, then the file by its own name, and looks at everything
// that could refuse it. Nothing is changed yet.
Failure Shredder::Run::open() {
    if (options_.folder >= 0) {
        own_.folder = options_.folder;
    } else {
        const Result<int> folder = files_.openFolder(folderPart(own_.given));
        if (!folder.ok()) {
            const Step step =
                folder.error().code == Error::Code::missing ? Step::missing : Step::open;
            return fail(step, folder.reason());
        }
        own_.folder = *folder;
    }
    if (own_.current.empty()) {  // "dir/" names the folder itself
        return fail(Step::notRegular, "is a folder");
    }

    const Result<OpenFile> file = files_.openFile(own_.folder, own_.current);
    if (!file.ok()) {
        Step step = Step::open;
        if (file.error().code == Error::Code::missing)
            step = Step::missing;
        else if (file.error().code == Error::Code::notRegular)
            step = Step::notRegular;
        if (file.error().code == Error::Code::mounted) {
            const bool found = options_.found || options_.folder >= 0;
            return fail(Step::mounted, found ? kMountedEntryText : kMountedFileText);
        }
        return fail(step, file.reason());
    }
    file_ = file->handle;
    identity_ = file->status.identity;
    if (options_.expect != FileIdentity{} && identity_ != options_.expect) {
        return fail(Step::open, "another file took its name after its folder was read");
    }
    observer_.identified(file->status);
    otherNames_ = file->status.links > 1 ? file->status.links - 1 : 0;
    if (otherNames_ > 0 && !options_.allowLinks) {
        return fail(Step::hardLinks, "it has " + otherNamesText(otherNames_) +
                                         ", whose contents would be destroyed too");
    }
    if (Failure failed = takeRanges(Step::open))
        return failed;
    if (!ranges_.empty() && ranges_.back().offset + ranges_.back().length > options_.maxLength) {
        return fail(Step::tooLarge, "it is longer than this process may write (" +
                                        std::to_string(options_.maxLength) + " bytes, ulimit -f)");
    }
    // Without the right to remove its name, the file would be left
    // overwritten under a name that says nothing of what happened to it.
    if (const Result<void> removable = files_.mayRemove(own_.folder, file_); !removable.ok()) {
        return fail(Step::cannotRemove, "cannot remove it from its folder: " + removable.reason());
    }
    if (Failure failed = openOthers())
        return failed;
    judgeBefore();
    if (Failure failed = enoughSpace())
        return failed;
    observer_.opened(bytesIn(ranges_));
    return std::nullopt;
}

// The other names given for the file: each must still be this file, and
// removable.
Failure Shredder::Run::openOthers() {
    for (Place& other : others_) {
        const Result<int> folder = files_.openFolder(folderPart(other.given));
        if (!folder.ok()) {
            return fail(Step::open, "cannot open the folder of its other name " + other.given +
                                        ": " + folder.reason());
        }
        other.folder = *folder;
        const Result<FileStatus> found = files_.statusAt(other.folder, other.current);
        if (other.current.empty() || !found.ok() || found->identity != identity_) {
            return fail(Step::open, "its other name " + other.given + " is not this file");
        }
        if (const Result<void> removable = files_.mayRemove(other.folder, file_); !removable.ok()) {
            return fail(Step::cannotRemove, "cannot remove its other name " + other.given +
                                                " from its folder: " + removable.reason());
        }
    }
    return std::nullopt;
}

// Where the file holds data now. A failure is a refusal (`step` open)
// before anything was written, a failure of the overwrite after.
Failure Shredder::Run::takeRanges(Step step) {
    Result<std::vector<DataRange>> ranges = files_.dataRanges(file_);
    if (!ranges.ok()) {
        return fail(step, "cannot tell where the file holds data: " + ranges.reason());
    }
    ranges_ = std::move(*ranges);
    addUnwritten();
    return std::nullopt;
}

// The file system counts unwritten extents as holes, but where it zeroed
// a range in place (ext4's FALLOC_FL_ZERO_RANGE) they still hold the old
// bytes: those within the file's length are overwritten as data. Asked only
// when the data ranges leave gaps; where the extents cannot be told, the
// verdict says so.
void Shredder::Run::addUnwritten() {
    const Result<FileStatus> now = files_.status(file_);
    if (!now.ok())
        return;
    length_ = now->length;
    if (bytesIn(ranges_) >= now->length)
        return;
    const Result<std::vector<Extent>> asked = files_.extents(file_);
    if (!asked.ok())
        return;
    std::vector<DataRange> all = ranges_;
    for (const Extent& e : *asked)
        if ((e.flags & Extent::kUnwritten) && e.logical < now->length && e.length > 0)
            all.push_back({e.logical, std::min(e.length, now->length - e.logical)});
    if (all.size() == ranges_.size())
        return;
    std::sort(all.begin(), all.end(),
              [](const DataRange& a, const DataRange& b) { return a.offset < b.offset; });
    ranges_.clear();
    for (const DataRange& range : all) {
        if (!ranges_.empty() && range.offset <= ranges_.back().offset + ranges_.back().length) {
            DataRange& last = ranges_.back();
            last.length =
                std::max(last.offset + last.length, range.offset + range.length) - last.offset;
        } else {
            ranges_.push_back(range);
        }
    }
}

// The bytes of `now` that lie outside `written` (both in order): how many,
// and the first of them.
static std::pair<std::uint64_t, std::uint64_t> outside(const std::vector<DataRange>& written,
                                                       const std::vector<DataRange>& now) {
    std::uint64_t count = 0, first = 0;
    auto next = written.begin();
    for (const DataRange& range : now) {
        const std::uint64_t end = range.offset + range.length;
        for (std::uint64_t at = range.offset; at < end;) {
            while (next != written.end() && next->offset + next->length <= at)
                ++next;
            const std::uint64_t stop =
                next == written.end() ? end : std::min(end, std::max(at, next->offset));
            if (stop > at) {
                if (count == 0)
                    first = at;
                count += stop - at;
                at = stop;
            } else {
                at = std::min(end, next->offset + next->length);
            }
        }
    }
    return {count, first};
}

// After the last flush and before the delete: data the file gained after
// its last pattern (written by another program, or grown into a hole) was
// never overwritten, and the file is kept.
Failure Shredder::Run::checkGrowth() {
    const std::vector<DataRange> written = written_;
    if (Failure failed = takeRanges(Step::grew))
        return failed;
    const auto [count, first] = outside(written, ranges_);
    if (count == 0)
        return std::nullopt;
    return fail(Step::grew, "it gained data after its last pattern: " + sizeText(count) +
                                " from byte " + std::to_string(first) + " were never overwritten");
}

// Where every overwrite takes new blocks, the old ones come free only once
// the new ones are written: with less free space than one pattern needs,
// the shred would fill the disk for every other program and then fail.
Failure Shredder::Run::enoughSpace() {
    bool shared = false;
    for (const Extent& extent : extents_)
        shared = shared || (extent.flags & Extent::kShared);
    const bool newBlocks = overwriteTakesNewBlocks(facts_);
    if (!newBlocks && !shared)
        return std::nullopt;
    const Result<SpaceFacts> space = files_.space(own_.folder);
    if (!space.ok())
        return std::nullopt;  // the writes will tell
    const std::uint64_t needs = bytesIn(ranges_);
    if (space->available >= needs)
        return std::nullopt;
    return fail(Step::noSpace, std::string("not enough free space to overwrite it ") +
                                   (shared && !newBlocks ? "where its blocks are shared"
                                                         : "on a copy-on-write file system") +
                                   ": needs " + sizeText(needs) + ", has " +
                                   sizeText(space->available));
}

void Shredder::Run::judgeBefore() {
    Result<DiskFacts> asked = files_.diskFacts(file_);
    if (!asked.ok()) {
        facts_ = {};
        disk_ = {Verdict::unknown, "the file system could not be asked: " + asked.reason(), false,
                 false};
        return;
    }
    facts_ = std::move(*asked);
    disk_ = judgeFacts(facts_);
    if (!disk_.open) {
        // Copies a fill of the free space would reach, unless the extents
        // show them shared with a snapshot or kept in the file system's
        // own records.
        if (disk_.verdict == Verdict::notReached && disk_.freeSpaceReaches &&
            sharesBlocks(facts_.type))
            if (const Result<std::vector<Extent>> before = files_.extents(file_); before.ok()) {
                observer_.placed(0, *before);
                if (const Judgement seen = judgeExtents(*before);
                    seen.verdict == Verdict::notReached && !seen.freeSpaceReaches)
                    disk_ = seen;
                disk_.open = false;
            }
        return;
    }
    judgeAfterFlush(0);
    if (disk_.open)
        disk_ = judgeUnwritten(facts_, extents_, length_);
    if (disk_.open)
        placement_ = std::make_unique<Placement>(extents_, length_);
}

// Where the file's bytes lie now: still open while nothing moved and no
// extent is shared, compressed or inline.
void Shredder::Run::judgeAfterFlush(int afterPattern) {
    if (!disk_.open)
        return;
    Result<std::vector<Extent>> asked = files_.extents(file_);
    if (!asked.ok()) {
        extents_.clear();
        disk_ = {Verdict::unknown, "where the file lies cannot be told: " + asked.reason(), false,
                 false};
        return;
    }
    extents_ = std::move(*asked);
    observer_.placed(afterPattern, extents_);
    disk_ = judgeExtents(extents_);
    if (disk_.open && placement_ && !placement_->unmoved(extents_))
        disk_ = {Verdict::notReached, "moved to new blocks", true, false};
}

// Thirteen meaningless names in the file's own folder (renameThrough).
Failure Shredder::Run::renameAll() {
    const detail::Renames renames = detail::renameThrough(
        files_, at_->folder, at_->current, identity_, "file", observer_, options_.stop);
    switch (renames.end) {
    case detail::RenamesEnd::done:
        return std::nullopt;
    case detail::RenamesEnd::stopped:
        return fail(Step::interrupted, touched_ ? "stopped before it was deleted"
                                                : "stopped before it was overwritten");
    case detail::RenamesEnd::vanished:
    case detail::RenamesEnd::taken:
    case detail::RenamesEnd::changed:
        break;
    }
    return fail(Step::replaced, renames.why, false);
}

Outcome Shredder::Run::hideKept(Outcome kept) {
    std::unique_lock<std::mutex> renaming;
    if (at_->lock)
        renaming = std::unique_lock<std::mutex>(*at_->lock);
    Failure renamed = renameAll();
    if (!renamed)
        return fail(Step::verify, kept.reason);
    renamed->step = Step::verify;
    renamed->reason = kept.reason + "; " + renamed->reason;
    return std::move(*renamed);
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

// Overwrites every range of the file that holds data with one pattern
// through the open handle, and flushes it. Each byte gets the pattern's
// byte for its offset, so the file reads as the pattern repeated wherever
// it holds data. Every error of every call fails the pattern: a
// write-behind that reports an error has reported it for good, and the
// flush after it would succeed.
Failure Shredder::Run::writePattern(const PatternStep& step) {
    patterns_.fill(step.kind);
    observer_.patternBegun(step);
    const std::uint64_t total = bytesIn(ranges_);
    const bool pieces = total > kWriteChunk;
    std::uint64_t done = 0;
    std::size_t ready = 0;
    for (const DataRange& range : ranges_) {
        const std::uint64_t end = range.offset + range.length;
        for (std::uint64_t offset = range.offset; offset < end;) {
            if (stopRequested()) {
                return fail(Step::interrupted, "stopped while it was being overwritten");
            }
            observer_.written(done, total);
            const auto shift = static_cast<std::size_t>(offset % kPatternSize);
            const auto chunk = static_cast<std::size_t>(
                std::min<std::uint64_t>(end - offset, kWriteChunk - shift));
            ready = prepareStripe(ready, shift + chunk);
            const unsigned char* from = stripe_.get() + shift;
            for (std::size_t wrote = 0; wrote < chunk;) {
                const Result<std::size_t> result =
                    files_.write(file_, offset + wrote, from + wrote, chunk - wrote);
                if (!result.ok()) {
                    return fail(Step::write,
                                "write failed: " + result.reason() + leftBehind(result.error()));
                }
                if (*result == 0) {
                    return fail(Step::write, "write failed: the file system took no bytes");
                }
                touched_ = true;
                wrote += *result;
            }
            if (pieces) {
                const Result<void> behind = files_.writeBehind(file_, offset, chunk);
                if (!behind.ok()) {
                    return fail(Step::write, "writeback failed: " + behind.reason() +
                                                 leftBehind(behind.error()));
                }
            }
            offset += chunk;
            done += chunk;
        }
    }
    observer_.written(total, total);
    written_ = ranges_;
    const Result<void> flushed = files_.flush(file_);
    observer_.flushEnded(step, flushed.ok() ? std::string() : flushed.reason());
    if (!flushed.ok()) {
        return fail(Step::flush, "flush failed: " + flushed.reason() + leftBehind(flushed.error()));
    }
    judgeAfterFlush(step.index);
    const bool check = options_.verify == Verify::all ||
                       (options_.verify == Verify::last && step.index == step.count);
    if (check)
        if (Failure failed = readBack(ranges_))
            return failed;
    // The next pattern covers the data as it lies now.
    if (Failure failed = takeRanges(Step::write))
        return failed;
    observer_.patternFlushed(step);
    return std::nullopt;
}

void Shredder::AlignedDelete::operator()(unsigned char* p) const noexcept {
    ::operator delete[](p, std::align_val_t{kReadAlignment});
}

unsigned char* Shredder::Run::readBuffer(std::size_t bytes) {
    if (!readBuffer_)
        readBuffer_.reset(static_cast<unsigned char*>(
            ::operator new[](kReadBufferSize, std::align_val_t{kReadAlignment})));
    readUsed_ = std::max(readUsed_, std::min(bytes, kReadBufferSize));
    return readBuffer_.get();
}

Failure Shredder::Run::readBack(const std::vector<DataRange>& written) {
    if (bytesIn(written) == 0) {
        check_ = {ReadCheck::Way::notChecked, "it holds no data"};
        return std::nullopt;
    }
    // Root reads the device where the file system maps the file straight
    // onto it, and the verdict shows the data where the extents say: not
    // in the journal, not inline.
    std::string notOnDevice;
    if (!mapsOntoOneDevice(facts_.type))
        notOnDevice = "the file system (" + (facts_.type.empty() ? "unnamed" : facts_.type) +
                      ") does not map files straight onto one device";
    else if (disk_.verdict != Verdict::reached || !disk_.open)
        notOnDevice = disk_.why.empty() ? "where the file lies is not known" : disk_.why;
    const std::vector<Extent> pieces =
        notOnDevice.empty() ? devicePieces(written, notOnDevice) : std::vector<Extent>{};
    if (!pieces.empty()) {
        const Result<BlockDevice> device = files_.openDevice(file_);
        if (!device.ok()) {
            notOnDevice = device.reason();
        } else {
            const OwnedHandle held(files_, device->handle);
            if (device->blockSize <= kReadAlignment) {
                check_ = {ReadCheck::Way::onDevice, device->path};
                return readDevice(*device, pieces, bytesIn(written));
            }
            notOnDevice =
                "the device's blocks are larger than " + std::to_string(kReadAlignment) + " bytes";
        }
    }
    check_ = {ReadCheck::Way::pastCache, notOnDevice};
    if (Failure failed = readFile(written))
        return failed;
    if (disk_.verdict == Verdict::memoryOnly)
        check_ = {ReadCheck::Way::notChecked, "the file system keeps its files in memory"};
    return std::nullopt;
}

std::vector<Extent> Shredder::Run::devicePieces(const std::vector<DataRange>& written,
                                                std::string& why) const {
    std::vector<Extent> sorted = extents_;
    std::sort(sorted.begin(), sorted.end(),
              [](const Extent& a, const Extent& b) { return a.logical < b.logical; });
    std::vector<Extent> pieces;
    auto next = sorted.begin();
    for (const DataRange& range : written) {
        const std::uint64_t end = range.offset + range.length;
        for (std::uint64_t at = range.offset; at < end;) {
            while (next != sorted.end() && next->logical + next->length <= at)
                ++next;
            if (next == sorted.end() || next->logical > at) {
                why = "the file system does not say where all of it lies";
                return {};
            }
            if (next->flags & kNotOnDeviceAsIs) {
                why = std::string("some of it does not lie on the device as written (") +
                      extentKind(next->flags) + ")";
                return {};
            }
            const std::uint64_t stop = std::min(end, next->logical + next->length);
            pieces.push_back({at, next->physical + (at - next->logical), stop - at, 0});
            at = stop;
        }
    }
    return pieces;
}

Failure Shredder::Run::readDevice(const BlockDevice& device, const std::vector<Extent>& pieces,
                                  std::uint64_t total) {
    const std::uint64_t block = device.blockSize ? device.blockSize : 512;
    const std::string how = "read on the device " + device.path;
    std::uint64_t done = 0;
    for (const Extent& piece : pieces) {
        for (std::uint64_t at = 0; at < piece.length;) {
            if (stopRequested()) {
                return fail(Step::interrupted, "stopped while it was being read back");
            }
            observer_.readingBack(done, total);
            const std::uint64_t physical = piece.physical + at;
            const std::uint64_t head = physical % block;
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - at, kWriteChunk));
            const auto span = static_cast<std::size_t>((head + size + block - 1) / block * block);
            unsigned char* buffer = readBuffer(span);
            for (std::size_t got = 0; got < span;) {
                const Result<std::size_t> read = files_.readDevice(
                    device.handle, physical - head + got, buffer + got, span - got);
                if (!read.ok()) {
                    return fail(Step::verify,
                                "reading back failed: " + read.reason() + " (" + how + ")");
                }
                if (*read == 0) {
                    return fail(Step::verify, "reading back failed: the device ends before "
                                              "the file's blocks (" +
                                                  how + ")");
                }
                got += *read;
            }
            if (Failure failed = compare(buffer + head, piece.logical + at, size, how.c_str()))
                return failed;
            at += size;
            done += size;
        }
    }
    return std::nullopt;
}

Failure Shredder::Run::readFile(const std::vector<DataRange>& written) {
    const std::uint64_t total = bytesIn(written);
    std::uint64_t done = 0;
    bool fromDisk = true;
    for (const DataRange& range : written) {
        const std::uint64_t end = range.offset + range.length;
        for (std::uint64_t offset = range.offset; offset < end;) {
            if (stopRequested()) {
                return fail(Step::interrupted, "stopped while it was being read back");
            }
            observer_.readingBack(done, total);
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, kWriteChunk));
            unsigned char* buffer = readBuffer(size);
            const Result<ReadBack> read = files_.readBack(file_, offset, buffer, size);
            const char* how = fromDisk && (!read.ok() || read->fromDisk) ? "read past the cache"
                                                                         : "read through the cache";
            if (!read.ok()) {
                return fail(Step::verify,
                            "reading back failed: " + read.reason() + " (" + how + ")");
            }
            fromDisk = fromDisk && read->fromDisk;
            if (Failure failed = compare(buffer, offset, read->bytes, how))
                return failed;
            if (read->bytes < size) {
                return fail(Step::verify, "verification failed at byte " +
                                              std::to_string(offset + read->bytes) +
                                              " (the file ends there; " + how + ")");
            }
            offset += size;
            done += size;
        }
    }
    if (!fromDisk)
        check_ = {ReadCheck::Way::notChecked, "the page cache kept the bytes read back"};
    return std::nullopt;
}

Failure Shredder::Run::compare(const unsigned char* got, std::uint64_t offset, std::size_t size,
                               const char* how) {
    const std::size_t at = firstDifference(patterns_.buffer(), got, offset, size);
    if (at == size)
        return std::nullopt;
    return fail(Step::verify,
                "verification failed at byte " + std::to_string(offset + at) + " (" + how + ")");
}

// For a file system that ran out of space: how much the file left behind
// takes, so the user knows what deleting it gives back.
std::string Shredder::Run::leftBehind(const Error& error) {
    if (error.code != Error::Code::noSpace)
        return {};
    const Result<FileStatus> now = files_.status(file_);
    if (!now.ok())
        return {};
    return " (the file left behind takes " + sizeText(now->allocated) + " of the disk)";
}

// Deletes the current name, with the file still open. Right before, the
// name must still be the opened file; right after, the file must have one
// name fewer. A swap that slips between the check and the delete costs the
// other file its name, and is reported.
Failure Shredder::Run::removeName() {
    Place& place = *at_;
    if (at_ == &own_)
        if (Failure failed = checkGrowth())
            return failed;
    if (!isOurs(place.current)) {
        return fail(Step::remove,
                    "another file took its name before the delete; nothing was deleted", false);
    }
    const Result<FileStatus> before = files_.status(file_);
    const Result<void> removed = files_.remove(place.folder, place.current);
    if (!removed.ok()) {
        return fail(Step::remove, "delete failed: " + removed.reason());
    }
    const Result<FileStatus> after = files_.status(file_);
    if (!before.ok() || !after.ok()) {
        return fail(Step::remove, "could not check the delete: " +
                                      (before.ok() ? after.reason() : before.reason()));
    }
    if (after->links + 1 != before->links) {
        return fail(Step::remove,
                    "another file took its name just before the delete, and that name was "
                    "deleted in its place",
                    false);
    }
    observer_.deleted();
    return std::nullopt;
}

// Forces the folder's entries out to the disk: after the renames, so that
// the file's own name is gone from the disk before its bytes are; after the
// delete, so that a file reported destroyed does not come back after a
// crash. `removed`: the current name is gone already.
Failure Shredder::Run::flushFolder(bool removed) {
    const Result<void> flushed = files_.flushFolder(at_->folder, file_);
    if (flushed.ok())
        return std::nullopt;
    return fail(Step::flush,
                removed ? "deleted, but its folder could not be flushed: " + flushed.reason() +
                              "; the name may come back after a crash"
                        : "its folder could not be flushed after the renames: " + flushed.reason(),
                !removed);
}

Failure Shredder::Run::renameAndRemove() {
    std::unique_lock<std::mutex> renaming;
    if (at_->lock)
        renaming = std::unique_lock<std::mutex>(*at_->lock);
    if (Failure failed = renameAll())
        return failed;
    return removeName();
}

Failure Shredder::Run::overwrite() {
    const int count = 3 * options_.passes;
    int index = 0;
    for (int pass = 1; pass <= options_.passes; ++pass)
        for (const int kind : {kPattern50, kPatternAF, kPatternRandom})
            if (Failure failed = writePattern({pass, kind, ++index, count}))
                return failed;
    return std::nullopt;
}

Outcome Shredder::Run::go() {
    observer_.started(own_.given);
    if (stopRequested())
        return fail(Step::interrupted, "stopped before it began");
    if (Failure failed = open())
        return std::move(*failed);
    if (options_.renamesLast) {
        // The folder is flushed after the lock is let go: the flushes of
        // the folder's files in flight then go to the disk together.
        if (Failure failed = overwrite())
            return failed->step == Step::verify ? hideKept(std::move(*failed)) : std::move(*failed);
        if (Failure failed = renameAndRemove())
            return std::move(*failed);
    } else {
        if (Failure failed = renameAll())
            return std::move(*failed);
        if (Failure failed = flushFolder(false))
            return std::move(*failed);
        if (Failure failed = overwrite())
            return std::move(*failed);
        if (Failure failed = removeName())
            return std::move(*failed);
    }
    if (Failure failed = flushFolder(true))
        return std::move(*failed);
    for (Place& other : others_) {
        at_ = &other;
        if (Failure failed = renameAndRemove())
            return std::move(*failed);
        if (Failure failed = flushFolder(true))
            return std::move(*failed);
    }
    Outcome destroyed;
    destroyed.touched = true;
    destroyed.otherNames = otherNames_ > others_.size() ? otherNames_ - others_.size() : 0;
    destroyed.disk = disk_;
    destroyed.disk.open = false;
    destroyed.check = check_;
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
