// Destroys one file: opened by its handle, thirteen renames in its own
// folder, `passes` rounds of three patterns each flushed to the disk, then
// the delete. One outcome per file; progress goes to an observer as events.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quarn/engine/disk_truth.h"
#include "quarn/engine/file_system.h"
#include "quarn/engine/patterns.h"

namespace quarn {

// The thirteen temporary names, in the order they are given.
inline constexpr const char* kTemporaryNames[13] = {
    "XOMADRUL.$A$", "XOMADRUL.$B$", "XOMADRUL.$C$", "XOMADRUL.$D$", "XOMADRUL.$E$",
    "XOMADRUL.$F$", "XOMADRUL.$G$", "XOMADRUL.$H$", "XOMADRUL.$I$", "XOMADRUL.$J$",
    "XOMADRUL.$K$", "XOMADRUL.$L$", "XOMADRUL.$$$"};
inline constexpr int kRenames = 13;

// Writes go to the kernel in pieces of at most this many bytes, taken from
// a buffer of each shredder's own that repeats the current 4096-byte pattern.
inline constexpr std::size_t kWriteChunk = 1u << 20;

// Where a shred stopped; `none` for a file destroyed.
enum class Step {
    none,
    missing,       // no such file
    notRegular,    // a folder, symbolic link, device, FIFO or socket
    hardLinks,     // the file has other names, and the caller did not allow them
    tooLarge,      // the file is longer than the caller may write
    cannotRemove,  // this process could not remove the file's name from its folder
    noSpace,       // too little free space to overwrite it where every write takes new blocks
    open,          // the file could not be opened, or another program has it open
    replaced,      // another file took its name while it was being renamed
    write,         // a write, or the write-behind of written bytes, failed
    flush,         // forcing a pattern out to the disk failed
    verify,        // a pattern read back was not what was written, or could not be read
    remove,        // the delete failed, or deleted another file's name
    grew,          // the file gained data after its last pattern, which was not overwritten
    interrupted,   // the caller asked the shred to stop
    mounted,       // something is mounted on the name: the file is not this folder's to shred
};

// What is said of a name something is mounted on: a file given by the user,
// and an entry found in a walk through a folder or in a trash.
inline constexpr const char* kMountedFileText = "a file is mounted over this name: not shredded";
inline constexpr const char* kMountedEntryText =
    "another file system is mounted on it: not entered";

// How a shred read the file's bytes back after the overwrite.
struct ReadCheck {
    enum class Way {
        notAsked,    // no pattern was read back (Verify::none, or the shred ended before)
        onDevice,    // read from the block device, at the file's own blocks
        pastCache,   // read from the file, shown to come from the disk
        notChecked,  // read from the file, not shown to come from the disk
    };
    Way way = Way::notAsked;
    // For onDevice, the device ("/dev/sda2"); for pastCache, why not on the
    // device where that was tried; for notChecked, why not from the disk.
    std::string why;
};

// The result of one shred.
struct Outcome {
    Step step = Step::none;
    // Why it failed, in a few words ("write failed: Input/output error").
    std::string reason;
    // Where the file is now: the folder's current path and the file's
    // current name. Empty when the file was destroyed, or when it cannot be
    // told (another file took its name).
    std::string leftAs;
    // Whether any of the file's bytes were overwritten.
    bool touched = false;
    // The other names of the file (hard links), counted when it was opened.
    std::uint64_t otherNames = 0;
    // Whether the overwrite reached the file's old blocks on the disk; for
    // a file destroyed, what is known of old copies left behind.
    Judgement disk;
    // How the last pattern read back was read.
    ReadCheck check;

    bool destroyed() const noexcept { return step == Step::none; }
    // Refused before anything was changed: the file keeps its name and its
    // contents.
    bool untouched() const noexcept {
        return step == Step::missing || step == Step::notRegular || step == Step::hardLinks ||
               step == Step::tooLarge || step == Step::open || step == Step::cannotRemove ||
               step == Step::noSpace || step == Step::mounted;
    }
};

// "1 other name", "2 other names": the other names of a file.
std::string otherNamesText(std::uint64_t count);

// One pattern of a shred: pattern `index` (1 to `count`) is kind `kind`
// (kPattern50, kPatternAF, kPatternRandom) of pass `pass`.
struct PatternStep {
    int pass = 0;
    int kind = 0;
    int index = 0;
    int count = 0;
};

// Progress of a shred, in the order it happens. Every event is called on
// the shredder's thread, inside shred(). The defaults do nothing.
class ShredObserver {
public:
    virtual ~ShredObserver() = default;
    // The shred of `name` begins; nothing has been looked at yet.
    virtual void started(const std::string& name) { (void)name; }
    // The file was opened by its name: which file it is, its length.
    // Called before anything is looked at that could refuse it.
    virtual void identified(const FileStatus& status) { (void)status; }
    // The file is open and will be shredded: `length` bytes.
    virtual void opened(std::uint64_t length) { (void)length; }
    // Where the file's bytes lie on the disk, as the file system says:
    // before the first pattern (`afterPattern` 0) and after the flush of
    // pattern `afterPattern`. Only where the file system tells it, and only
    // while the verdict on the old blocks still depends on it.
    virtual void placed(int afterPattern, const std::vector<Extent>& extents) {
        (void)afterPattern, (void)extents;
    }
    // Rename attempt `index` (0 to 12) to the temporary name `to` was made:
    // `done` when the file now has that name, else `why` not.
    virtual void renamed(int index, const std::string& to, bool done, const std::string& why) {
        (void)index, (void)to, (void)done, (void)why;
    }
    // A pattern begins: the buffer is filled, nothing written yet.
    virtual void patternBegun(const PatternStep& step) { (void)step; }
    // Within a pattern: before every piece that is written (`done` below
    // `total`), and once when the last piece has been written (`done` equal
    // to `total`).
    virtual void written(std::uint64_t done, std::uint64_t total) { (void)done, (void)total; }
    // The flush of a pattern's bytes to the disk returned: `why` is empty
    // when it succeeded, else why not.
    virtual void flushEnded(const PatternStep& step, const std::string& why) {
        (void)step, (void)why;
    }
    // Reading the pattern back: before every piece that is read (`done`
    // below `total`). The check belongs to the pattern just flushed, which
    // patternFlushed ends.
    virtual void readingBack(std::uint64_t done, std::uint64_t total) { (void)done, (void)total; }
    // The pattern is on the disk (and, when read back, was found there).
    virtual void patternFlushed(const PatternStep& step) { (void)step; }
    // The file's name is gone.
    virtual void deleted() {}
};

// Another name of the file being shredded that was given too (a hard link),
// with the lock its folder's renames take when other files of that folder
// are in flight (null when none are).
struct GivenName {
    std::string name;
    std::mutex* renameLock = nullptr;
};

// Which patterns are read back after their flush and compared with what
// was written.
enum class Verify { none, last, all };

struct ShredOptions {
    int passes = 3;  // rounds of the three patterns, at least 1
    Verify verify = Verify::last;
    bool allowLinks = false;  // shred a file that has other names too
    // When set, the shred stops at the next rename or piece, leaving the
    // file where it is (Step::interrupted).
    const std::atomic<bool>* stop = nullptr;
    // The longest file that may be shredded: a write past the process's
    // file-size limit fails even in place, so such a file is refused before
    // anything is changed.
    std::uint64_t maxLength = UINT64_MAX;
    // Renames after the patterns, right before the delete, with
    // `renameLock` held from the first rename to the delete. For files of
    // one folder shredded at the same time: their thirteen names are the
    // same, so only one of them at a time may be renaming.
    bool renamesLast = false;
    std::mutex* renameLock = nullptr;
    // Other names of the same file that were given too (only with
    // allowLinks): each must still be this file, each is checked to be
    // removable before anything is changed, and after the file's own name
    // each goes through its own thirteen renames in its folder and is
    // removed. Names of the file that were not given stay, and are counted
    // in Outcome::otherNames.
    std::vector<GivenName> givenNames;
    // For a file met in a walk through a folder: the file is the entry
    // `entry` of the open folder `folder`, which stays the caller's, and
    // the name given to shred() is only how it is shown. When `expect` is
    // set, the opened file must be that one (the entry was looked at
    // before), or it is refused before anything is changed.
    int folder = -1;
    std::string entry;
    FileIdentity expect;
    // The file was found, not named by the user: an item of a trash. A
    // mount on its name is said as a walk says it (kMountedEntryText), as
    // it is for a file met in a walk (`folder` set).
    bool found = false;
};

// Destroys files one at a time. A shredder has its own pattern buffer,
// generator and write buffer, so shredders on different threads share
// nothing but the file system (whose Linux implementation keeps only what it
// learnt of each disk, behind a lock, and may serve them all).
class Shredder {
public:
    // Seeds the generator once from `clock`. `files` must outlive the shredder.
    Shredder(FileSystem& files, Clock& clock);
    ~Shredder();
    Shredder(const Shredder&) = delete;
    Shredder& operator=(const Shredder&) = delete;

    // Shreds the file `name`: a path, or a name in the current folder.
    //
    // The file's folder is opened once and everything after is relative to
    // it. The file is opened first, by its own name: a name that is not a
    // regular file, a file with other names (unless allowed), and a file
    // that cannot be opened or is open in another program are refused
    // before anything is changed. Then thirteen renames in its folder,
    // each checked to have moved the opened file; the patterns, written
    // through the open handle and each flushed; last the delete of the
    // current name, checked before and after. Any failure ends the shred
    // and says where the file is left.
    Outcome shred(const std::string& name, const ShredOptions& options, ShredObserver& observer);

    Patterns& patterns() noexcept { return patterns_; }
    // The file system it shreds on.
    FileSystem& files() noexcept { return files_; }

private:
    class Run;

    FileSystem& files_;
    Patterns patterns_;
    // kWriteChunk bytes, allocated on first use; only the part a file needed
    // is ever filled, and that part is zeroed again after every file.
    std::unique_ptr<unsigned char[]> stripe_;
    // kWriteChunk bytes and a block either side, aligned for reads past the
    // page cache; allocated on the first read back and zeroed after it.
    struct AlignedDelete {
        void operator()(unsigned char* p) const noexcept;
    };
    std::unique_ptr<unsigned char[], AlignedDelete> readBuffer_;
};

}  // namespace quarn
