/*
 * Judges whether overwriting a file reaches the disk blocks that held its bytes, using file-system
 * facts, the file's extents, and a comparison of extents before and after an overwrite through
 * Placement. A Judgement holds a verdict, a reason, whether a fill of the free space would reach
 * the copies left behind, and whether the question stays open. Here only reached leaves it open,
 * so later checks can still change it. The type predicates also serve the free-space fill.
 */
#include "quarn/engine/disk_truth.h"

#include <algorithm>
#include <iterator>

namespace quarn {

namespace {

// Data inline among the file system's records (and their journal), which a
// fill of the free space does not reach.
constexpr const char* kOwnRecords = "kept in the file system's own records";

// A notReached judgement is always closed.
Judgement notReached(std::string why, bool freeSpaceReaches) {
    return {Verdict::notReached, std::move(why), freeSpaceReaches, false};
}

// File systems that write every change to new blocks.
bool copyOnWrite(const std::string& type) {
    return type == "zfs" || type == "nilfs2" || type == "bcachefs";
}

// File systems known to overwrite a file's own blocks, as their extents
// show.
bool inPlace(const std::string& type) {
    return type == "ext4" || type == "ext3" || type == "ext2" || type == "xfs" || type == "f2fs" ||
           type == "vfat" || type == "msdos" || type == "exfat" || type == "btrfs";
}

}  // namespace

bool sharesBlocks(const std::string& type) {
    return type == "btrfs" || type == "xfs" || type == "zfs" || type == "bcachefs" ||
           type == "nilfs2";
}

bool kernelFileSystem(const std::string& type) {
    static constexpr const char* kKernel[] = {
        "proc",    "sysfs",       "debugfs",  "tracefs",  "securityfs",   "cgroup",
        "cgroup2", "configfs",    "pstore",   "efivarfs", "bpf",          "devpts",
        "mqueue",  "binfmt_misc", "nsfs",     "autofs",   "fusectl",      "selinuxfs",
        "smackfs", "rpc_pipefs",  "pipefs",   "sockfs",   "anon_inodefs", "resctrl",
        "xenfs",   "openpromfs",  "usbdevfs", "secretmem"};
    return std::find(std::begin(kKernel), std::end(kKernel), type) != std::end(kKernel);
}

bool noDiskBeneath(const std::string& type) {
    return type == "tmpfs" || type == "ramfs" || type == "hugetlbfs" || kernelFileSystem(type);
}

bool overwriteTakesNewBlocks(const DiskFacts& facts) {
    // btrfs copies on write unless the file is marked no-copy-on-write.
    return (facts.type == "btrfs" && !facts.noCopyOnWrite) || copyOnWrite(facts.type);
}

// The first matching check decides. ext4 with inline data gives notReached with no fill help, and
// ext4 with journalled data gives one that a fill would reach; only an in-place type with neither
// gives reached.
Judgement judgeFacts(const DiskFacts& facts) {
    const std::string& type = facts.type;
    if (type == "tmpfs" || type == "ramfs")
        return {Verdict::memoryOnly, {}, false, false};
    if (overwriteTakesNewBlocks(facts))
        return notReached("copy-on-write file system", true);
    if (type == "overlay")
        return notReached("copied up by an overlay", false);
    if (facts.inlineData)
        return notReached(kOwnRecords, false);
    if (facts.journalData)
        return notReached("data journalling", true);
    if (!inPlace(type))
        return {Verdict::unknown,
                "the file system (" + (type.empty() ? std::string("unnamed") : type) +
                    ") is not known to overwrite files in place",
                false, false};
    return {Verdict::reached, {}, false, true};
}

// The first flagged extent decides, with shared tested before encoded, inline or unknown; no
// flagged extent, or no extent at all, gives reached.
Judgement judgeExtents(const std::vector<Extent>& extents) {
    for (const Extent& e : extents) {
        if (e.flags & Extent::kShared)
            return notReached("shared with a snapshot or another copy", false);
        if (e.flags & Extent::kEncoded)
            return notReached("compressed", true);
        if (e.flags & (Extent::kInline | Extent::kTail | Extent::kNotAligned))
            return notReached(kOwnRecords, false);
        if (e.flags & (Extent::kUnknown | Extent::kDelayedAllocation))
            return notReached("its place on the disk is not known", true);
    }
    return {Verdict::reached, {}, false, true};
}

bool zeroingTakesNewBlocks(const std::string& type) { return type == "xfs"; }

Judgement judgeUnwritten(const DiskFacts& facts, const std::vector<Extent>& extents,
                         std::uint64_t length) {
    // Only on xfs does an unwritten extent starting before the file's length count against the
    // overwrite; other types always give reached.
    if (zeroingTakesNewBlocks(facts.type))
        for (const Extent& e : extents)
            if ((e.flags & Extent::kUnwritten) && e.logical < length)
                return notReached("parts of it were zeroed or set aside on new blocks, and their "
                                  "old contents may remain in free space",
                                  true);
    return {Verdict::reached, {}, false, true};
}

// Example: with length 10000, an unwritten extent at logical 8192 of length 4096 is kept with
// length 1808, and one at 12288 is dropped; sorting lets unmoved sweep with one cursor.
Placement::Placement(const std::vector<Extent>& before, std::uint64_t length) {
    // Unwritten extents within the file's length are overwritten too: on
    // ext4 they can hold the old bytes of a range zeroed in place.
    for (const Extent& e : before) {
        if (e.length == 0 || ((e.flags & Extent::kUnwritten) && e.logical >= length))
            continue;
        Extent kept = e;
        if (e.flags & Extent::kUnwritten)
            kept.length = std::min(e.length, length - e.logical);
        data_.push_back(kept);
    }
    std::sort(data_.begin(), data_.end(),
              [](const Extent& a, const Extent& b) { return a.logical < b.logical; });
}

// Each old range is split wherever the covering new extent ends, and each piece must keep its
// physical minus logical offset. Example: old 0→4096 of 8192 bytes stays unmoved under new 0→4096
// and 4096→8192 of 4096 bytes each, but not under 4096→20480.
bool Placement::unmoved(const std::vector<Extent>& after) const {
    std::vector<Extent> now = after;
    std::sort(now.begin(), now.end(),
              [](const Extent& a, const Extent& b) { return a.logical < b.logical; });
    // Every byte of every range that held data must be covered by an
    // extent of `now` that puts it at the same place.
    auto next = now.begin();
    for (const Extent& old : data_) {
        std::uint64_t at = old.logical;
        const std::uint64_t end = old.logical + old.length;
        while (at < end) {
            // Both lists are sorted by logical offset, so the cursor only moves forward.
            while (next != now.end() && next->logical + next->length <= at)
                ++next;
            if (next == now.end() || next->logical > at)
                return false;  // a hole where data was
            if (next->physical - next->logical != old.physical - old.logical)
                return false;  // the bytes moved
            at = std::min(end, next->logical + next->length);
        }
    }
    return true;
}

}  // namespace quarn
