// The run's figures in the bars' descriptions: a run of in-memory files
// whose clock moves a quarter second at every piece written, read at
// chosen pieces; a drop during the run; the figures taken away at the end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/shredder.h"
#include "quarn/test/fake_window.h"
#include "quarn/test/memory_file_system.h"
#include "quarn/window/progress_figures.h"
#include "quarn/window/wipe_run.h"

namespace quarn {
namespace {

constexpr std::size_t kMiB = 1u << 20;

struct Seen {
    std::string file;
    std::string run;
};

struct FiguresStand {
    test::FakeWindow w;
    test::MemoryFileSystem files;
    test::SettableClock clock;
    Shredder shredder{files, clock};
    FileSystemSizeLook sizes{files};
    test::RecordingLauncher taskBar;
    LauncherEntry launcher{taskBar, clock};
    WipeRun run{w.list, shredder, w.controls};
    // The descriptions as they were at each write, in order.
    std::vector<Seen> atWrite;

    FiguresStand() {
        run.measureWith(clock, sizes, &launcher);
        files.before = [this](const std::string& line) {
            if (line.rfind("write ", 0) != 0)
                return;
            atWrite.push_back({w.fajlbar.description(), w.mindbar.description()});
            clock.advance(250);
        };
    }
    void add(const std::string& name, std::size_t bytes) {
        files.addFile(name, std::string(bytes, 'x'));
    }
};

struct FiguresTest : ::testing::Test, FiguresStand {};

TEST_F(FiguresTest, TheFiguresOfAFileAndOfTheRunAsItGoes) {
    add("/d/a", 2 * kMiB);  // two pieces a pattern
    add("/d/b", kMiB);
    w.list.FilesDropped({"/d/a", "/d/b"});
    run.nagygombClick();
    ASSERT_EQ(w.list.count(), 0);
    ASSERT_EQ(atWrite.size(), 27u);  // 9 patterns of 2 pieces, 9 of 1

    struct Case {
        std::size_t write;  // 1-based
        Seen want;
    };
    const Case cases[] = {
        // Nothing written yet: no speed. b counts by its length unopened.
        {1, {"File: 0 %, 0.0 of 18.9 MB", "Run: 1 of 2 files, 0 %, 0.0 of 3.1 MB"}},
        // A quarter second in: still no speed.
        {2, {"File: 5 %, 1.0 of 18.9 MB", "Run: 1 of 2 files, 3 %, 0.1 of 3.1 MB"}},
        // Half a second in: the speed, and the time left by it.
        {3,
         {"File: 11 %, 2.1 of 18.9 MB, 4.2 MB/s, 0:04 left",
          "Run: 1 of 2 files, 7 %, 0.2 of 3.1 MB, 0:06 left"}},
        {18,
         {"File: 94 %, 17.8 of 18.9 MB, 4.2 MB/s, 0:00 left",
          "Run: 1 of 2 files, 62 %, 2.0 of 3.1 MB, 0:03 left"}},
        // The next file starts its own measure; the run goes on with its.
        {19, {"File: 0 %, 0.0 of 9.4 MB", "Run: 2 of 2 files, 66 %, 2.1 of 3.1 MB, 0:02 left"}},
        {21,
         {"File: 22 %, 2.1 of 9.4 MB, 4.2 MB/s, 0:02 left",
          "Run: 2 of 2 files, 74 %, 2.3 of 3.1 MB, 0:02 left"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("write " + std::to_string(c.write));
        EXPECT_EQ(atWrite[c.write - 1].file, c.want.file);
        EXPECT_EQ(atWrite[c.write - 1].run, c.want.run);
    }
}

TEST_F(FiguresTest, ADropDuringTheRunGrowsItsTotal) {
    add("/d/a", 2 * kMiB);
    add("/d/c", 4'000'000);
    w.list.FilesDropped({"/d/a"});
    // Dropped between the second and the third piece.
    w.pump.script = [this](int) {
        if (atWrite.size() == 2 && w.list.count() == 1)
            w.list.FilesDropped({"/d/c"});
    };
    run.nagygombClick();
    ASSERT_EQ(w.list.count(), 0);
    ASSERT_EQ(atWrite.size(), 18u + 36u);

    EXPECT_EQ(atWrite[1].run, "Run: 1 of 1 files, 5 %, 0.1 of 2.1 MB");
    EXPECT_EQ(atWrite[3].run, "Run: 1 of 2 files, 5 %, 0.3 of 6.1 MB, 0:12 left");
    // c, as it was opened.
    EXPECT_EQ(atWrite[18].file, "File: 0 %, 0.0 of 36.0 MB");
    EXPECT_EQ(atWrite[18].run, "Run: 2 of 2 files, 34 %, 2.1 of 6.1 MB, 0:09 left");
}

TEST_F(FiguresTest, TheFiguresAreTakenAwayWhenTheRunEnds) {
    enum class End { emptied, stopped, failed };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"emptied", End::emptied}, {"stopped", End::stopped}, {"failed", End::failed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FiguresStand t;
        t.add("/d/a", kMiB);
        t.add("/d/b", kMiB);
        t.w.list.FilesDropped({"/d/a", "/d/b"});
        if (c.end == End::failed)
            t.files.failWriteAt = 12;
        if (c.end == End::stopped)
            t.w.pump.script = [&t](int) {
                if (t.atWrite.size() == 12)
                    t.run.stop();
            };
        std::vector<Seen> atBox;
        t.w.boxes.whileShown = [&t, &atBox](const test::FakeMessageBoxes::Box&) {
            atBox.push_back({t.w.fajlbar.description(), t.w.mindbar.description()});
        };
        t.run.nagygombClick();

        ASSERT_GE(t.atWrite.size(), 11u);
        EXPECT_NE(t.atWrite[10].file, "");
        EXPECT_NE(t.atWrite[10].run, "");
        EXPECT_EQ(atBox.size(), c.end == End::emptied ? 0u : 1u);
        for (const Seen& seen : atBox) {
            EXPECT_EQ(seen.file, "");
            EXPECT_EQ(seen.run, "");
        }
        EXPECT_EQ(t.w.fajlbar.description(), "");
        EXPECT_EQ(t.w.mindbar.description(), "");
        // The task bar too, before the box: the clearing was sent last,
        // after a progress shown.
        ASSERT_GE(t.taskBar.sent.size(), 2u);
        EXPECT_TRUE(t.taskBar.sent.front().progressVisible);
        EXPECT_EQ(t.taskBar.sent.back(), LauncherState{});
    }
}

// The task bar during a run of two files of 1 MiB, with the clock moving a
// quarter second at every piece: the run's share at most once every
// quarter second, rising, the lines left falling, and the clearing last.
TEST_F(FiguresTest, TheTaskBarFollowsTheRun) {
    add("/d/a", kMiB);
    add("/d/b", kMiB);
    w.list.FilesDropped({"/d/a", "/d/b"});
    run.nagygombClick();

    std::vector<std::pair<double, std::int64_t>> shown;
    for (const LauncherState& state : taskBar.sent) {
        if (!state.progressVisible)
            break;
        EXPECT_TRUE(state.countVisible);
        shown.emplace_back(state.progress, state.count);
    }
    // Each pattern is one piece, told before it and once it is written, a
    // quarter second apart: 0, then once a pattern up to the whole run.
    ASSERT_EQ(shown.size(), 19u);
    EXPECT_EQ(shown.front(), std::make_pair(0.0, std::int64_t{2}));
    EXPECT_EQ(shown[9], std::make_pair(0.5, std::int64_t{2}));
    EXPECT_EQ(shown[10].second, 1);
    EXPECT_EQ(shown.back(), std::make_pair(1.0, std::int64_t{1}));
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i].first, shown[i - 1].first) << i;
    ASSERT_EQ(taskBar.sent.size(), shown.size() + 1);
    EXPECT_EQ(taskBar.sent.back(), LauncherState{});
}

}  // namespace
}  // namespace quarn
