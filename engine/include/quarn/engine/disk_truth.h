// Whether an overwrite in place reached a file's old blocks: decided from
// the file system's type and the file's attributes before the first
// pattern, and from where its bytes lie before the first pattern and after
// every flush.
#pragma once

#include <string>
#include <vector>

#include "quarn/engine/file_system.h"

namespace quarn {

enum class Verdict {
    reached,     // every byte that held data was overwritten where it lay
    notReached,  // old copies may remain on the disk
    memoryOnly,  // the file system keeps its files in memory only
    unknown,     // the file system's behaviour is not known
};

struct Judgement {
    Verdict verdict = Verdict::unknown;
    std::string why;  // for notReached and unknown
    // For notReached: whether filling the free space can reach the old
    // copies (not while a snapshot or another copy still holds them).
    bool freeSpaceReaches = false;
    // Not decided yet: the extents decide.
    bool open = false;
};

// True when the old contents of a file so judged may remain on the disk
// (not reached, or not known to be): such a file was deleted, not
// destroyed.
inline bool oldContentsMayRemain(const Judgement& disk) {
    return disk.verdict == Verdict::notReached || disk.verdict == Verdict::unknown;
}

// From the facts alone: memory only, not reached, unknown, or open (the
// extents decide).
Judgement judgeFacts(const DiskFacts& facts);

// True for a file system of type `type` (as DiskFacts::type) that can share
// blocks between files: snapshots, reflinked copies.
bool sharesBlocks(const std::string& type);

// True for a file system of the kernel's own (proc, sysfs, cgroup and the
// like): its files are settings and views of the running system, not data
// on a disk, and writing patterns into them changes the system.
bool kernelFileSystem(const std::string& type);

// True for a file system with no disk beneath: its files live in memory
// (tmpfs, ramfs, hugetlbfs), or it is one of the kernel's own. Filling its
// free space reaches nothing and takes the memory that others need.
bool noDiskBeneath(const std::string& type);

// True when every overwrite of the file is written to new blocks before
// the old ones are let go: a shred then needs free space for a whole
// pattern of the file.
bool overwriteTakesNewBlocks(const DiskFacts& facts);

// Not reached when an extent is shared, compressed, inline, not aligned,
// or lies where the file system does not say; else open.
Judgement judgeExtents(const std::vector<Extent>& extents);

// True for a file system of type `type` whose zeroing of a range
// (FALLOC_FL_ZERO_RANGE) frees the range's blocks and sets aside new ones,
// unwritten: the old bytes go to free space.
bool zeroingTakesNewBlocks(const std::string& type);

// Not reached, with the free space reaching them, when a file of `length`
// bytes has unwritten extents within it on a file system where zeroing
// takes new blocks; else open. Where zeroing keeps the blocks (ext4), an
// unwritten extent holds the old bytes in place, and overwriting it as
// data reaches them.
Judgement judgeUnwritten(const DiskFacts& facts, const std::vector<Extent>& extents,
                         std::uint64_t length);

// The byte ranges of a file that held data, and where they lay: its
// written extents, and its unwritten extents within its length `length`.
class Placement {
public:
    Placement(const std::vector<Extent>& before, std::uint64_t length);
    // True when every range that held data still lies where it lay.
    bool unmoved(const std::vector<Extent>& after) const;

private:
    std::vector<Extent> data_;  // sorted by logical
};

}  // namespace quarn
