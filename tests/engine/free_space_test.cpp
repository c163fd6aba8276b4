// The fill of a file system's free space, against the in-memory file
// system: more files where one can grow no further, the flush every
// kFlushEvery bytes, what stays out of reach, and the space given back
// however the fill ends.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/free_space.h"
#include "quarn/test/memory_file_system.h"

namespace quarn {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kFlushEvery = FreeSpaceWiper::kFlushEvery;
constexpr const char kJournal[] = "names kept in the file system's journal or log";

// A fill of the folder "/d" of an in-memory file system.
struct Stand {
    // Calls `onProgress` with the bytes written before every piece.
    struct Watch : FillObserver {
        std::function<void(std::uint64_t)> onProgress;
        void progress(std::uint64_t written, std::uint64_t) override {
            if (onProgress)
                onProgress(written);
        }
    };

    test::Transcript log;
    test::MemoryFileSystem files{&log};
    test::FixedClock clock{5, 0};
    Watch watch;

    FillOutcome fill() {
        FreeSpaceWiper wiper{files, clock};
        return wiper.wipe("/d", nullptr, watch);
    }
    long created() const { return std::count(log.lines.begin(), log.lines.end(), "createUnnamed"); }
    // Nothing of the fill is left open, and the space is free again.
    void expectGivenBack() const {
        EXPECT_EQ(files.unnamedOpen, 0);
        EXPECT_EQ(files.filling, 0u);
    }
};

// A file that can grow no further (a write answers tooLarge, as FAT's files
// do at 4 GiB) hands over to a new one, whether its limit falls between two
// pieces or within one; the fill goes on to the end of the free space, and
// every file is flushed before it is given back.
TEST(FreeSpaceWiper, ANewFileTakesOverWhereOneCanGrowNoFurther) {
    struct Case {
        std::uint64_t limit;
        long files;
    };
    for (const Case c : {Case{2 * kMiB, 5}, Case{3 * kMiB + kMiB / 2, 3}}) {
        SCOPED_TRACE(c.limit);
        Stand s;
        s.files.freeBytes = 9 * kMiB;
        s.files.unnamedLimit = c.limit;
        const FillOutcome outcome = s.fill();
        EXPECT_EQ(outcome.end, FillOutcome::End::filled) << outcome.reason;
        EXPECT_EQ(outcome.written, 9 * kMiB);
        EXPECT_EQ(s.created(), c.files);
        EXPECT_EQ(s.files.unnamedFlushes, c.files);
        EXPECT_EQ(s.files.trims, 1);
        s.expectGivenBack();
    }
}

// The fill is flushed each time another kFlushEvery bytes are written, not
// more often, and once more when it is given back.
TEST(FreeSpaceWiper, FlushesEveryKFlushEveryBytes) {
    Stand s;
    s.files.freeBytes = 2 * kFlushEvery + kMiB / 2;
    std::vector<std::pair<std::uint64_t, int>> seen;  // bytes written: flushes so far
    s.watch.onProgress = [&](std::uint64_t written) {
        seen.emplace_back(written, s.files.unnamedFlushes);
    };
    const FillOutcome outcome = s.fill();
    EXPECT_EQ(outcome.end, FillOutcome::End::filled) << outcome.reason;
    EXPECT_EQ(outcome.written, s.files.freeBytes);
    const auto flushesAt = [&](std::uint64_t written) {
        const auto at = std::find_if(seen.begin(), seen.end(),
                                     [&](const auto& step) { return step.first == written; });
        return at == seen.end() ? -1 : at->second;
    };
    EXPECT_EQ(flushesAt(0), 0);
    EXPECT_EQ(flushesAt(kFlushEvery - kMiB), 0);
    EXPECT_EQ(flushesAt(kFlushEvery), 1);
    EXPECT_EQ(flushesAt(2 * kFlushEvery - kMiB), 1);
    EXPECT_EQ(flushesAt(2 * kFlushEvery), 2);
    EXPECT_EQ(s.files.unnamedFlushes, 3);
    s.expectGivenBack();
}

// A flush that finds the disk full ends the fill as full: what was written
// is flushed and given back, and the free blocks are discarded. Any other
// failure ends it as failed, with the space given back at once and nothing
// discarded; so does a new file that cannot be made once one is full.
TEST(FreeSpaceWiper, HowAFailureMidwayEndsTheFill) {
    struct Case {
        const char* what;
        std::function<void(Stand&)> arrange;
        FillOutcome::End end;
        std::string reason;
        std::uint64_t written;
        int trims;
    };
    const Case cases[] = {
        {"the flush finds the disk full",
         [](Stand& s) {
             s.files.freeBytes = kFlushEvery + 8 * kMiB;
             s.files.failUnnamedFlushAt = 1;
         },
         FillOutcome::End::filled, "", kFlushEvery, 1},
        {"the flush fails",
         [](Stand& s) {
             s.files.freeBytes = kFlushEvery + 8 * kMiB;
             s.files.failUnnamedFlushAt = 1;
             s.files.unnamedFlushFailure = Error::Code::failed;
         },
         FillOutcome::End::failed, "flush failed: Input/output error", kFlushEvery, 0},
        {"no next file",
         [](Stand& s) {
             s.files.unnamedLimit = 2 * kMiB;
             s.files.before = [&s](const std::string& line) {
                 s.files.refuseUnnamed = line == "createUnnamed" && s.created() == 2;
             };
         },
         FillOutcome::End::failed, "cannot create the fill: Read-only file system", 2 * kMiB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stand s;
        c.arrange(s);
        const FillOutcome outcome = s.fill();
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_FALSE(outcome.refused);
        EXPECT_EQ(outcome.written, c.written);
        EXPECT_EQ(s.files.trims, c.trims);
        s.expectGivenBack();
    }
}

// What the fill cannot reach, a clause each and in this order: old copies
// where blocks are shared, the blocks kept for root, those the file system
// keeps back for itself (each named from 1 MiB on, rounded to the nearest
// MiB), and the journal, always.
TEST(FreeSpaceWiper, NamesWhatStaysOutOfReach) {
    const std::string shared = "data still held by snapshots or other copies";
    struct Case {
        const char* type;
        std::uint64_t reservedForRoot, keptBack;
        std::vector<std::string> unreachable;
    };
    const Case cases[] = {
        {"ext4", 0, 0, {kJournal}},
        {"btrfs", 0, 0, {shared, kJournal}},
        {"ext4", 5 * kMiB, 0, {"the blocks reserved for root (5 MiB)", kJournal}},
        {"ext4",
         0,
         3 * kMiB,
         {"the blocks the file system keeps back for itself (3 MiB)", kJournal}},
        {"ext4",
         12 * kMiB + kMiB / 2,
         kMiB + kMiB / 2 - 1,
         {"the blocks reserved for root (13 MiB)",
          "the blocks the file system keeps back for itself (1 MiB)", kJournal}},
        {"ext4", kMiB - 1, kMiB - 1, {kJournal}},
        {"btrfs",
         0,
         2 * kMiB,
         {shared, "the blocks the file system keeps back for itself (2 MiB)", kJournal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.reservedForRoot) + " " +
                     std::to_string(c.keptBack));
        Stand s;
        s.files.facts.type = c.type;
        s.files.reservedForRoot = c.reservedForRoot;
        s.files.keptBack = c.keptBack;
        const FillOutcome outcome = s.fill();
        EXPECT_EQ(outcome.end, FillOutcome::End::filled) << outcome.reason;
        EXPECT_EQ(outcome.available, s.files.freeBytes);
        EXPECT_EQ(outcome.written, s.files.freeBytes);
        EXPECT_EQ(outcome.unreachable, c.unreachable);
    }
}

}  // namespace
}  // namespace quarn
