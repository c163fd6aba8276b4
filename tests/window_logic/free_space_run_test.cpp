// Wiping the free space from the window, against the in-memory file system
// and the window's stand-ins: the fill on its worker while the window's
// thread serves events, busy and idle, the bar and the status line, a stop
// from inside the pump, a failure, and the offer after a run that left old
// copies behind.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/free_space.h"
#include "quarn/test/fake_window.h"
#include "quarn/test/forwarding_file_system.h"
#include "quarn/test/memory_file_system.h"
#include "quarn/window/free_space_run.h"
#include "quarn/window/wipe_run.h"

namespace quarn {
namespace {

// Holds every write until the window's thread lets it go, as a slow disk
// holds the worker in the kernel: whatever the window does meanwhile, it
// does while the worker sits in a write. A write made on the window's own
// thread is not held (it would never be let go) but noted.
class HeldWrites final : public test::ForwardingFileSystem {
public:
    explicit HeldWrites(FileSystem& inner)
        : ForwardingFileSystem(inner), window_(std::this_thread::get_id()) {}

    Result<std::size_t> write(int handle, std::uint64_t offset, const unsigned char* data,
                              std::size_t size) override {
        {
            std::unique_lock lock(mutex_);
            if (std::this_thread::get_id() == window_) {
                onWindowThread_ = true;
            } else {
                held_ = true;
                released_.wait(lock, [this] { return letGo_; });
                held_ = letGo_ = false;
            }
        }
        return ForwardingFileSystem::write(handle, offset, data, size);
    }

    // On the window's thread: false when no write is held; otherwise runs
    // `look` while it is (the inner file system holds still), and lets the
    // write go when `look` says so.
    bool whileHeld(const std::function<bool()>& look) {
        const std::lock_guard lock(mutex_);
        if (!held_ || letGo_)
            return false;
        if (look()) {
            letGo_ = true;
            released_.notify_one();
        }
        return true;
    }

    bool writtenOnWindowThread() {
        const std::lock_guard lock(mutex_);
        return onWindowThread_;
    }

private:
    const std::thread::id window_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false, letGo_ = false, onWindowThread_ = false;
};

// A clock the test moves, on the window's thread.
class SteppedClock final : public Clock {
public:
    std::uint64_t highResolutionCount() override { return 0; }
    std::uint32_t tickCount() override { return ticks; }
    std::uint32_t ticks = 4'000'000'000u;  // wraps during the run
};

struct FreeSpaceStand : ::testing::Test {
    test::FakeWindow w;
    test::MemoryFileSystem files;
    HeldWrites held{files};
    test::FixedClock clock{5, 0};
    FreeSpaceWiper wiper{held, clock};
    FreeSpaceRun fill{wiper, w.controls, clock};

    // 160 MB (0.15 GiB would read 0.1): the text goes through 0.0, 0.1 and
    // 0.2 GB, each piece of 1 MiB moves the bar by 6 or 7 thousandths, and
    // the last piece is a part of one, as on a real disk.
    FreeSpaceStand() { files.freeBytes = 160'000'000; }

    // Lets every held write go at the second pump after it was held: by
    // then the window's thread has looked at the worker's news once more,
    // so the window shows every piece. `look` runs at that pump.
    void stepByPiece(std::function<void()> look = {}) {
        w.pump.script = [this, look, pumps = 0](int) mutable {
            held.whileHeld([&] {
                if (++pumps < 2)
                    return false;
                pumps = 0;
                if (look)
                    look();
                return true;
            });
        };
    }
};

// The worker sits in a write the test holds; the window's thread keeps
// serving events: a drop reaches the list before the write returns.
TEST_F(FreeSpaceStand, TheWindowServesEventsWhileTheWorkerIsInAWrite) {
    files.freeBytes = 8u << 20;
    std::vector<std::string> order;
    w.pump.script = [&](int) {
        held.whileHeld([&] {
            if (order.empty()) {
                order.push_back("write held");
                w.list.FilesDropped({"/d/dropped"});
                order.push_back(w.list.entries() == std::vector<std::string>{"/d/dropped"}
                                    ? "drop handled"
                                    : "drop lost");
                return false;
            }
            if (order.size() == 2)
                order.push_back("write let go");
            return true;
        });
    };
    fill.start("/d");
    EXPECT_FALSE(held.writtenOnWindowThread());
    EXPECT_EQ(order, (std::vector<std::string>{"write held", "drop handled", "write let go"}));
    EXPECT_EQ(w.status.text(), "Free space wiped.");
    EXPECT_TRUE(w.idle());
}

TEST_F(FreeSpaceStand, FillsThenGivesTheSpaceBack) {
    bool busyMidway = false;
    std::uint64_t most = 0;
    stepByPiece([&] {
        busyMidway = busyMidway || (fill.busy() && !w.nagygomb.enabled() && w.mindbar.visible());
        most = std::max(most, files.filling);
    });
    fill.start("/d");
    EXPECT_FALSE(held.writtenOnWindowThread());
    EXPECT_TRUE(busyMidway);
    // All of it at once: the last piece finds the disk full.
    EXPECT_GT(most + FreeSpaceWiper::kPiece, files.freeBytes);
    EXPECT_EQ(files.filling, 0u);
    EXPECT_EQ(files.unnamedOpen, 0);
    EXPECT_EQ(files.trims, 1);
    EXPECT_TRUE(w.idle());
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].title, "Notice...");

    // The status line counts up in tenths of a GB, then says it is done.
    std::vector<std::string> texts;
    std::unique_copy(w.status.history.begin(), w.status.history.end(), std::back_inserter(texts));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Free space: 0.0 of 0.2 GB...", "Free space: 0.1 of 0.2 GB...",
                         "Free space: 0.2 of 0.2 GB...", "Free space wiped."}));
    // The bar goes from 0 to 1000 with each piece, never back, never more
    // than a piece at a time.
    EXPECT_EQ(w.mindbar.maximum(), 1000);
    const std::string moved = "mindbar position ";
    std::vector<int> positions;
    for (const std::string& line : w.logged(moved))
        positions.push_back(std::stoi(line.substr(moved.size())));
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions.back(), 1000);
    for (std::size_t i = 1; i < positions.size(); ++i) {
        EXPECT_GE(positions[i], positions[i - 1]) << "step " << i;
        EXPECT_LE(positions[i] - positions[i - 1], 7) << "step " << i;
    }
}

// The bar moves at least every 1 % of the space or every 64 MiB, whichever
// comes first: on a small disk by the 1 %, on a large one by the 64 MiB (a
// thousandth of 200 GB would be 200 MB). The large one is stopped after
// 150 pieces.
TEST_F(FreeSpaceStand, TheBarMovesEveryHundredthOrEverySixtyFourMiB) {
    struct Case {
        const char* name;
        std::uint64_t free;
        int stopAt;          // stop at this piece; 0: never
        std::uint64_t most;  // bytes written between two moves at most
    };
    for (const Case& c : {Case{"160 MB", 160'000'000, 0, 1'600'000},
                          Case{"200 GB", 200'000'000'000, 150, std::uint64_t{64} << 20}}) {
        SCOPED_TRACE(c.name);
        test::FakeWindow win;
        test::MemoryFileSystem disk;
        disk.freeBytes = c.free;
        HeldWrites slow{disk};
        FreeSpaceWiper wiping{slow, clock};
        FreeSpaceRun run{wiping, win.controls, clock};
        // Each write is let go at the second pump after it was held, by
        // when the window shows what was written before it.
        std::uint64_t lastMove = 0, longest = 0;
        int lastPosition = 0, pumps = 0, pieces = 0;
        win.pump.script = [&](int) {
            slow.whileHeld([&] {
                if (++pumps < 2)
                    return false;
                pumps = 0;
                if (win.mindbar.position() != lastPosition) {
                    lastPosition = win.mindbar.position();
                    lastMove = disk.filling;
                }
                longest = std::max(longest, disk.filling - lastMove);
                if (++pieces == c.stopAt)
                    run.stop();
                return true;
            });
        };
        run.start("/d");
        EXPECT_GT(lastPosition, 0);
        EXPECT_LE(longest, c.most);
    }
}

// Once a second has gone by with something written, the status line tells
// the time left at the speed so far; the clock is the one the run is given,
// here moved by a tenth of a second with each piece of 1 MiB.
TEST_F(FreeSpaceStand, TheStatusLineTellsTheTimeLeftOnceTheSpeedIsKnown) {
    SteppedClock ticking;
    FreeSpaceRun run{wiper, w.controls, ticking};
    const std::uint32_t began = ticking.ticks;
    bool leftTooEarly = false;
    stepByPiece([&] {
        leftTooEarly = leftTooEarly || (static_cast<std::uint32_t>(ticking.ticks - began) < 1000 &&
                                        w.status.text().find("left") != std::string::npos);
        ticking.ticks += 100;
    });
    run.start("/d");
    EXPECT_FALSE(leftTooEarly);
    const auto& seen = w.status.history;
    EXPECT_EQ(seen.front(), "Free space: 0.0 of 0.2 GB...");
    // After ten pieces (10.5 MB at 10.5 MB/s), 149.5 MB are left: 14 s.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Free space: 0.0 of 0.2 GB, 0:14 left..."),
              seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Free space: 0.1 of 0.2 GB, 0:05 left..."),
              seen.end());
    EXPECT_EQ(seen.back(), "Free space wiped.");
}

// "Free space: X of Y GB" first; the time left only once the speed is known.
TEST(FreeSpaceText, TellsTheTimeLeftOnceTheSpeedIsKnown) {
    struct Case {
        std::uint64_t written, available;
        std::uint32_t elapsedMs;
        const char* text;
    };
    for (const Case& c : {
             Case{0, 80'000'000'000, 5000, "Free space: 0.0 of 80.0 GB..."},
             Case{1'200'000'000, 80'000'000'000, 999, "Free space: 1.2 of 80.0 GB..."},
             Case{40'000'000'000, 80'000'000'000, 42'000,
                  "Free space: 40.0 of 80.0 GB, 0:42 left..."},
             Case{1'000'000'000, 80'000'000'000, 60'000,
                  "Free space: 1.0 of 80.0 GB, 1:19:00 left..."},
             Case{80'000'000'000, 80'000'000'000, 60'000, "Free space: 80.0 of 80.0 GB..."},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(freeSpaceText(c.written, c.available, c.elapsedMs), c.text);
    }
}

// A stop while the worker sits in a write: once the write returns, the
// fill writes no more and gives the space back at once.
TEST_F(FreeSpaceStand, AStopWhileAWriteIsHeldGivesTheSpaceBackOnceItReturns) {
    int writesHeld = 0;
    w.pump.script = [&](int) {
        held.whileHeld([&] {
            if (++writesHeld == 3)
                fill.stop();
            return true;
        });
    };
    fill.start("/d");
    EXPECT_EQ(writesHeld, 3);
    EXPECT_EQ(w.status.text(), "Free space: stopped.");
    EXPECT_EQ(files.filling, 0u);
    EXPECT_EQ(files.unnamedOpen, 0);
    EXPECT_EQ(files.trims, 0);
    EXPECT_TRUE(w.idle());
}

TEST_F(FreeSpaceStand, AFailureIsShownInTheTroubleBox) {
    files.refuseUnnamed = true;
    fill.start("/d");
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].title, "Trouble...");
    EXPECT_EQ(w.boxes.shown[0].text, "The free space could not be wiped.\r\n\r\ncannot create the "
                                     "fill: Read-only file system.");
    EXPECT_EQ(w.status.text(), "Free space: 0.0 of 0.2 GB... ERROR!");
    EXPECT_TRUE(w.idle());
}

// A file system with no disk beneath is not filled at all: a notice says
// why, nothing is created, and the status line keeps what it said.
TEST_F(FreeSpaceStand, AFileSystemWithNoDiskIsNotFilled) {
    struct Case {
        const char* type;
        const char* reason;
    };
    for (const Case& c :
         {Case{"tmpfs", "the file system (tmpfs) keeps its files in memory, with no disk beneath: "
                        "filling it would only take the memory that other programs need"},
          Case{"ramfs", "the file system (ramfs) keeps its files in memory, with no disk beneath: "
                        "filling it would only take the memory that other programs need"},
          Case{"proc",
               "the file system (proc) is one of the kernel's own, with no disk beneath"}}) {
        SCOPED_TRACE(c.type);
        test::FakeWindow win;
        test::MemoryFileSystem disk;
        disk.facts.type = c.type;
        FreeSpaceWiper wiping{disk, clock};
        FreeSpaceRun run{wiping, win.controls, clock};
        win.status.setText("idle");
        run.start("/d");
        ASSERT_EQ(win.boxes.shown.size(), 1u);
        EXPECT_EQ(win.boxes.shown[0].title, "Notice...");
        EXPECT_EQ(win.boxes.shown[0].text,
                  std::string("The free space of /d is not wiped:\r\n") + c.reason + ".");
        EXPECT_EQ(win.status.text(), "idle");
        EXPECT_EQ(disk.unnamedOpen, 0);
        EXPECT_EQ(disk.trims, 0);
        EXPECT_TRUE(win.idle());
    }
}

// After a run on a copy-on-write file system the box offers the fill of
// that folder's disk: Yes runs it once the run has ended, No does not. For
// a file of a folder entry, the folder offered is one the run kept: the
// one holding the entry, not the entry it removed.
TEST_F(FreeSpaceStand, TheOldCopiesBoxOffersTheFill) {
    for (const bool yes : {true, false}) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(std::string(yes ? "Yes" : "No") + (folder ? ", a folder entry" : ""));
            test::FakeWindow win;
            test::MemoryFileSystem disk;
            disk.facts.type = "btrfs";
            FreeSpaceWiper wiper2{disk, clock};
            FreeSpaceRun fill2{wiper2, win.controls, clock};
            Shredder shredder{disk, clock};
            WipeRun run{win.list, shredder, win.controls};
            run.offerFreeSpace(fill2);
            if (folder) {
                disk.add("/d", test::MemoryFileSystem::Kind::Folder);
                disk.add("/d/t", test::MemoryFileSystem::Kind::Folder);
                disk.addFile("/d/t/a", "a");
                win.list.addFolders({"/d/t"});
            } else {
                disk.addFile("/d/a", "a");
                win.list.FilesDropped({"/d/a"});
            }
            win.boxes.answer = yes;
            run.nagygombClick();
            ASSERT_EQ(win.boxes.shown.size(), yes ? 2u : 1u);
            EXPECT_EQ(
                win.boxes.shown[0].text,
                "1 file was deleted, but its old contents may remain on the disk: copy-on-write "
                "file system.\r\nWipe the free space of the disk holding /d now?");
            EXPECT_EQ(win.status.text(),
                      yes ? "Free space wiped." : "Deleted, but old copies may remain.");
            EXPECT_EQ(disk.trims, yes ? 1 : 0);
            EXPECT_TRUE(win.idle());
        }
    }
}

// The end of a fill says what quarn-shred says: what stayed out of reach,
// and whether the free blocks were discarded, in a "Notice..." box after
// "Free space wiped.".
TEST_F(FreeSpaceStand, TheEndOfAFillSaysWhatStayedOutOfReach) {
    struct NoTrim final : test::ForwardingFileSystem {
        using ForwardingFileSystem::ForwardingFileSystem;
        Result<void> trim(int) override {
            return Error{Error::Code::failed, "Operation not supported"};
        }
    };
    struct Case {
        const char* name;
        const char* type;
        std::uint64_t forRoot;
        bool trims;
        const char* text;
    };
    for (const Case& c : {
             Case{"ext4", "ext4", 0, true,
                  "The free space of /d is wiped.\r\nNot reached: names kept in the file "
                  "system's journal or log.\r\nThe file system was asked to discard its free "
                  "blocks."},
             Case{"no discard", "ext4", 0, false,
                  "The free space of /d is wiped.\r\nNot reached: names kept in the file "
                  "system's journal or log."},
             Case{"copy-on-write, blocks for root", "btrfs", 3u << 20, true,
                  "The free space of /d is wiped.\r\nNot reached: data still held by snapshots "
                  "or other copies; the blocks reserved for root (3 MiB); names kept in the file "
                  "system's journal or log.\r\nThe file system was asked to discard its free "
                  "blocks."},
         }) {
        SCOPED_TRACE(c.name);
        test::FakeWindow win;
        test::MemoryFileSystem disk;
        disk.facts.type = c.type;
        disk.reservedForRoot = c.forRoot;
        NoTrim noTrim{disk};
        FreeSpaceWiper wiping{c.trims ? static_cast<FileSystem&>(disk) : noTrim, clock};
        FreeSpaceRun run{wiping, win.controls, clock};
        run.start("/d");
        EXPECT_EQ(win.status.text(), "Free space wiped.");
        ASSERT_EQ(win.boxes.shown.size(), 1u);
        EXPECT_EQ(win.boxes.shown[0].title, "Notice...");
        EXPECT_EQ(win.boxes.shown[0].icon, BoxIcon::Warning);
        EXPECT_EQ(win.boxes.shown[0].text, c.text);
        EXPECT_TRUE(win.idle());
    }
}

}  // namespace
}  // namespace quarn
