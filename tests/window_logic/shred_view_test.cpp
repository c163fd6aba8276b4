// What the window shows of a shred: the shredder's events on the status
// line, the file bar and the event pump, in the order the window has always
// shown them, for a complete shred and for each way a shred stops.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/shredder.h"
#include "quarn/test/control_fakes.h"
#include "quarn/test/memory_file_system.h"
#include "quarn/window/shred_view.h"

namespace quarn {
namespace {

using test::MemoryFileSystem;

struct ViewFixture : ::testing::Test {
    test::Transcript log;
    MemoryFileSystem files{&log};
    test::FixedClock clock{7, 0};
    Shredder shredder{files, clock};
    test::FakeStatusLine status{&log};
    test::FakeProgressBar bar{&log, "bar"};
    test::FakeProgressBar overall{&log, "overall"};
    test::ScriptedPump pump{&log};
    test::FakeButton button;
    test::FakeMessageBoxes boxes;
    WindowControls controls{status, bar, overall, button, button, button, boxes, pump};
    ShredView view{controls};

    Outcome shred(const std::string& name, int passes = 3) {
        ShredOptions options;
        options.passes = passes;
        const Outcome outcome = shredder.shred(name, options, view);
        view.finished(outcome);
        return outcome;
    }
};

TEST_F(ViewFixture, CompleteShredInOrder) {
    files.addFile("/d/f", "x");
    ASSERT_TRUE(shred("/d/f").destroyed());

    std::vector<std::string> want = {"bar position 0", "status Rename...", "pump", "openFolder /d/",
                                     "openFile /d/f"};
    std::string from = "/d/f";
    for (int i = 0; i < kRenames; ++i) {
        const std::string to = std::string("/d/") + kTemporaryNames[i];
        want.push_back("rename " + from + " -> " + to);
        if (i < 12)
            want.push_back("pump");
        from = to;
    }
    const std::vector<std::string> pattern = {"pump", "write 0 1", "flush"};
    const std::vector<std::string> readBack = {"openDevice", "pump", "readBack 0 1"};
    auto add = [&](std::vector<std::string> lines) {
        want.insert(want.end(), lines.begin(), lines.end());
    };
    add({"status Rename... OK", "pump", "flushFolder /d/", "bar maximum 9"});
    int position = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        add({"status " + std::to_string(pass) + ". pass: Fill...", "pump"});
        add(pattern);
        add({"bar position " + std::to_string(++position), "pump"});
        add(pattern);
        add({"bar position " + std::to_string(++position), "pump"});
        add(pattern);
    }
    add(readBack);
    add({"bar position 7", "pump", "status 3. pass: Fill... OK", "pump", "status Erase...", "pump",
         "remove /d/XOMADRUL.$$$", "status Erase... OK", "pump", "flushFolder /d/", "close"});
    EXPECT_EQ(log.lines, want);
}

// One pump before every piece written, none after the last; the bar ends at
// 2 x passes + 1 of 3 x passes.
TEST_F(ViewFixture, PumpsAndBarForEveryLength) {
    files.logWrites = false;
    log.enabled = false;
    for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{4096},
                                       std::uint64_t{kWriteChunk + 1}, std::uint64_t{3 << 20}}) {
        SCOPED_TRACE(length);
        pump.calls = 0;
        files.addLargeFile("/d/f", length);
        ASSERT_TRUE(shred("/d/f").destroyed());
        const std::uint64_t pieces = (length + kWriteChunk - 1) / kWriteChunk;
        // Rename..., 12 renames, " OK"; per pass its text and two bar steps;
        // the last step, " OK", "Erase...", the last " OK"; one per piece
        // written, and one per piece read back after the last pattern.
        EXPECT_EQ(static_cast<std::uint64_t>(pump.calls), 1 + 12 + 1 + 3 * 3 + 4 + 10 * pieces);
        EXPECT_EQ(status.text(), "Erase... OK");
        EXPECT_EQ(bar.position(), 7);
        EXPECT_EQ(bar.maximum(), 9);
    }
    files.addFile("/d/g", "abc");
    ASSERT_TRUE(shred("/d/g", 1).destroyed());
    EXPECT_EQ(bar.position(), 3);
    EXPECT_EQ(bar.maximum(), 3);
}

// The status line as each failure leaves it.
TEST_F(ViewFixture, TheStatusLineWhereAShredStops) {
    struct Case {
        const char* what;
        std::function<void(MemoryFileSystem&)> arm;
        const char* status;
    };
    const Case cases[] = {
        {"missing", [](MemoryFileSystem& fs) { fs.erase("/d/f"); }, "Rename..."},
        {"open refused", [](MemoryFileSystem& fs) { fs.refuseOpen = failure("Permission denied"); },
         "Rename..."},
        {"hard links", [](MemoryFileSystem& fs) { fs.addLink("/d/f", "/d/g"); }, "Rename..."},
        {"gone after the renames",
         [](MemoryFileSystem& fs) {
             // The second look at the last name is the one after the renames.
             auto looks = std::make_shared<int>(0);
             fs.before = [&fs, looks](const std::string& call) {
                 if (call == "statusAt /d/XOMADRUL.$$$" && ++*looks == 2)
                     fs.erase("/d/XOMADRUL.$$$");
             };
         },
         "Can't open file :( Fatal"},
        {"data ranges after a pattern", [](MemoryFileSystem& fs) { fs.failRangesAt = 2; },
         "1. pass: Fill..."},
        {"write", [](MemoryFileSystem& fs) { fs.failWriteAt = 4; }, "2. pass: Fill..."},
        {"flush", [](MemoryFileSystem& fs) { fs.failFlushAt = 8; }, "3. pass: Fill..."},
        // The check belongs to the last pass: no text of its own.
        {"read back differs", [](MemoryFileSystem& fs) { fs.dropWrites = true; },
         "3. pass: Fill..."},
        {"delete", [](MemoryFileSystem& fs) { fs.refuseRemove = "Device or resource busy"; },
         "Erase..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        fs.addFile("/d/f", "data");
        c.arm(fs);
        Shredder s{fs, clock};
        const Outcome outcome = s.shred("/d/f", {}, view);
        view.finished(outcome);
        EXPECT_FALSE(outcome.destroyed());
        EXPECT_EQ(status.text(), c.status);
    }
}

}  // namespace
}  // namespace quarn
