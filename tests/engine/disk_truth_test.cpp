// Whether a shred reached the file's old blocks: the verdict for each kind
// of file system and extent, and the comparison of where the bytes lay.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/disk_truth.h"
#include "quarn/engine/free_space.h"
#include "quarn/engine/shredder.h"
#include "quarn/test/fakes.h"
#include "quarn/test/forwarding_file_system.h"
#include "quarn/test/memory_file_system.h"

namespace quarn {
namespace {

using test::ForwardingFileSystem;

using test::MemoryFileSystem;

TEST(DiskTruth, TheVerdictOfEachKindOfFileSystemAndExtent) {
    struct Case {
        const char* what;
        std::function<void(MemoryFileSystem&)> arrange;
        Verdict verdict;
        const char* why;
        bool freeSpaceReaches;
    };
    const Case cases[] = {
        {"ext4 in place", [](MemoryFileSystem&) {}, Verdict::reached, "", false},
        {"tmpfs", [](MemoryFileSystem& fs) { fs.facts.type = "tmpfs"; }, Verdict::memoryOnly, "",
         false},
        {"btrfs", [](MemoryFileSystem& fs) { fs.facts.type = "btrfs"; }, Verdict::notReached,
         "copy-on-write file system", true},
        {"btrfs, no copy-on-write",
         [](MemoryFileSystem& fs) {
             fs.facts = {"btrfs", true, false, false};
         },
         Verdict::reached, "", false},
        {"btrfs, no copy-on-write, moved anyway",
         [](MemoryFileSystem& fs) {
             fs.facts = {"btrfs", true, false, false};
             fs.moveOnFlush = true;
         },
         Verdict::notReached, "moved to new blocks", true},
        {"zfs", [](MemoryFileSystem& fs) { fs.facts.type = "zfs"; }, Verdict::notReached,
         "copy-on-write file system", true},
        {"overlay", [](MemoryFileSystem& fs) { fs.facts.type = "overlay"; }, Verdict::notReached,
         "copied up by an overlay", false},
        {"inline-data attribute", [](MemoryFileSystem& fs) { fs.facts.inlineData = true; },
         Verdict::notReached, "kept in the file system's own records", false},
        {"data journalling", [](MemoryFileSystem& fs) { fs.facts.journalData = true; },
         Verdict::notReached, "data journalling", true},
        {"shared extent", [](MemoryFileSystem& fs) { fs.extentFlags = Extent::kShared; },
         Verdict::notReached, "shared with a snapshot or another copy", false},
        {"compressed extent", [](MemoryFileSystem& fs) { fs.extentFlags = Extent::kEncoded; },
         Verdict::notReached, "compressed", true},
        {"inline extent", [](MemoryFileSystem& fs) { fs.extentFlags = Extent::kInline; },
         Verdict::notReached, "kept in the file system's own records", false},
        // A copy-on-write file system's old blocks come free, unless a
        // snapshot or a reflinked copy shares them, or they are inline.
        {"btrfs, shared with a snapshot",
         [](MemoryFileSystem& fs) {
             fs.facts.type = "btrfs";
             fs.extentFlags = Extent::kShared;
         },
         Verdict::notReached, "shared with a snapshot or another copy", false},
        {"btrfs, inline",
         [](MemoryFileSystem& fs) {
             fs.facts.type = "btrfs";
             fs.extentFlags = Extent::kInline | Extent::kNotAligned;
         },
         Verdict::notReached, "kept in the file system's own records", false},
        {"btrfs, compressed: the fill reaches it",
         [](MemoryFileSystem& fs) {
             fs.facts.type = "btrfs";
             fs.extentFlags = Extent::kEncoded;
         },
         Verdict::notReached, "copy-on-write file system", true},
        // Zeroed in place on ext4: overwritten as data where it lies.
        {"ext4, unwritten", [](MemoryFileSystem& fs) { fs.extentFlags = Extent::kUnwritten; },
         Verdict::reached, "", false},
        // xfs zeroes on new blocks: the old ones are in free space.
        {"xfs, unwritten",
         [](MemoryFileSystem& fs) {
             fs.facts.type = "xfs";
             fs.extentFlags = Extent::kUnwritten;
         },
         Verdict::notReached,
         "parts of it were zeroed or set aside on new blocks, and their old contents may remain "
         "in free space",
         true},
        {"fuse", [](MemoryFileSystem& fs) { fs.facts.type = "fuse"; }, Verdict::unknown,
         "the file system (fuse) is not known to overwrite files in place", false},
        {"no extents to be had", [](MemoryFileSystem& fs) { fs.extentsFail = true; },
         Verdict::unknown, "where the file lies cannot be told: Operation not supported", false},
    };
    test::FixedClock clock{1, 0};
    ShredObserver quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        fs.addFile("/d/f", "secret");
        c.arrange(fs);
        Shredder shredder{fs, clock};
        const Outcome outcome = shredder.shred("/d/f", {}, quiet);
        // Whatever the verdict, the file is overwritten and deleted.
        ASSERT_TRUE(outcome.destroyed()) << outcome.reason;
        EXPECT_EQ(fs.patterns.size(), 9u);
        EXPECT_TRUE(fs.names().empty());
        EXPECT_EQ(outcome.disk.verdict, c.verdict);
        EXPECT_EQ(outcome.disk.why, c.why);
        EXPECT_EQ(outcome.disk.freeSpaceReaches, c.freeSpaceReaches);
    }
}

// The ranges that held data are compared, not the extent lists.
TEST(DiskTruth, PlacementComparesRangesNotExtentLists) {
    const std::vector<Extent> before = {
        {0, 1000, 100, 0}, {100, 1100, 50, Extent::kUnwritten}, {300, 5000, 100, 0}};
    struct Case {
        const char* what;
        std::uint64_t length;  // of the file
        std::vector<Extent> after;
        bool unmoved;
    };
    const std::vector<Extent> zeroedMoved = {
        {0, 1000, 100, 0}, {100, 9000, 50, 0}, {300, 5000, 100, 0}};
    const Case cases[] = {
        {"the same", 400, before, true},
        {"merged after the overwrite", 400, {{0, 1000, 150, 0}, {300, 5000, 100, 0}}, true},
        {"split, in another order",
         400,
         {{300, 5000, 40, 0}, {100, 1100, 50, 0}, {340, 5040, 60, 0}, {0, 1000, 100, 0}},
         true},
        // Unwritten within the length: it can hold old bytes (zeroed in
        // place), so it must stay where it was.
        {"the unwritten part moved", 400, zeroedMoved, false},
        {"the unwritten part past the length moved", 100, zeroedMoved, true},
        {"one range moved", 400, {{0, 1000, 100, 0}, {300, 7000, 100, 0}}, false},
        {"part of a range moved",
         400,
         {{0, 1000, 60, 0}, {60, 8060, 40, 0}, {300, 5000, 100, 0}},
         false},
        {"a hole where data was", 400, {{0, 1000, 100, 0}, {320, 5020, 80, 0}}, false},
        {"nothing left", 400, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Placement(before, c.length).unmoved(c.after), c.unmoved) << c.what;
}

// A file system that watches another passes on what the verdict and the
// fill ask of it: otherwise it would know nothing of the disk beneath.
TEST(DiskTruth, AForwardingFileSystemAsksTheOneBeneath) {
    MemoryFileSystem fs;
    fs.facts.type = "btrfs";
    fs.addFile("/d/f", "secret");
    ForwardingFileSystem forwarding(fs);
    test::FixedClock clock{1, 0};
    ShredObserver quiet;
    Shredder shredder{forwarding, clock};
    const Outcome outcome = shredder.shred("/d/f", {}, quiet);
    ASSERT_TRUE(outcome.destroyed()) << outcome.reason;
    EXPECT_EQ(outcome.disk.verdict, Verdict::notReached);
    EXPECT_EQ(outcome.disk.why, "copy-on-write file system");

    FreeSpaceWiper wiper{forwarding, clock};
    FillObserver watching;
    const FillOutcome fill = wiper.wipe("/d", nullptr, watching);
    EXPECT_EQ(fill.end, FillOutcome::End::filled) << fill.reason;
    EXPECT_EQ(fill.written, fs.freeBytes);
    EXPECT_TRUE(fill.trimmed);
    EXPECT_EQ(fs.unnamedOpen, 0);
}

}  // namespace
}  // namespace quarn
