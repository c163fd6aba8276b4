// The wipe run against the in-memory file system and the window's
// stand-ins: busy and idle, the overall bar, trimmed and short entries, the
// stop at a failed shred, the refused open, a stop asked by the user, and
// the events that arrive inside the event pump while a run is under way.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/paths.h"
#include "quarn/engine/shredder.h"
#include "quarn/test/fake_window.h"
#include "quarn/test/memory_file_system.h"
#include "quarn/test/memory_trash_look.h"
#include "quarn/window/wipe_run.h"

namespace quarn {
namespace {

using Names = std::vector<std::string>;
using test::FakeMessageBoxes;
using test::MemoryFileSystem;

// The window's stand-ins with a shredder on an in-memory file system and
// the run bound to them.
struct RunStand {
    test::FakeWindow w;
    MemoryFileSystem files;
    test::FixedClock clock{1, 0};
    Shredder shredder{files, clock};
    WipeRun run{w.list, shredder, w.controls};

    // Files /d/<name> with some content, dropped in this order.
    void dropFiles(const Names& names) {
        Names paths;
        for (const auto& name : names) {
            files.addFile("/d/" + name, "secret " + name);
            paths.push_back("/d/" + name);
        }
        w.list.FilesDropped(paths);
    }
    // Runs `action` once, inside the first pump at which `when` holds.
    void onceWhen(std::function<bool()> when, std::function<void()> action) {
        auto done = std::make_shared<bool>(false);
        w.pump.script = [=](int) {
            if (!*done && when()) {
                *done = true;
                action();
            }
        };
    }
};

struct WipeRunTest : ::testing::Test, RunStand {};

TEST_F(WipeRunTest, AnEmptyListChangesNothing) {
    w.log.lines.clear();
    run.nagygombClick();
    EXPECT_TRUE(w.log.lines.empty());
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(w.status.text(), kIdleText);
}

// One file: the window goes busy, the overall bar shows 1 of 1 while the
// file is shredded, and the run ends idle with an empty list.
TEST_F(WipeRunTest, OneFileFromBusyToIdle) {
    dropFiles({"a"});
    w.log.lines.clear();
    bool checkedDuringShred = false;
    onceWhen([&] { return w.status.text() == "1. pass: Fill..."; },
             [&] {
                 checkedDuringShred = true;
                 EXPECT_TRUE(w.busy());
                 EXPECT_EQ(w.mindbar.maximum(), 1);
                 EXPECT_EQ(w.mindbar.position(), 1);
                 EXPECT_EQ(w.list.entry(0), "/d/a");
             });
    run.nagygombClick();
    EXPECT_TRUE(checkedDuringShred);

    const Names controls = {"nagygomb disabled",  "sorki disabled",     "listaurit disabled",
                            "fajlbar shown",      "mindbar shown",      "mindbar maximum 1",
                            "mindbar position 0", "mindbar position 1", "pump"};
    ASSERT_GE(w.log.lines.size(), controls.size());
    EXPECT_EQ(Names(w.log.lines.begin(), w.log.lines.begin() + 9), controls);
    const Names end = {"status All wiped out as well.",
                       "nagygomb enabled",
                       "sorki enabled",
                       "listaurit enabled",
                       "fajlbar hidden",
                       "mindbar hidden"};
    EXPECT_EQ(Names(w.log.lines.end() - 6, w.log.lines.end()), end);
    EXPECT_EQ(w.status.history[w.status.history.size() - 2], "Erase... OK");
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_TRUE(files.names().empty());
    EXPECT_TRUE(w.boxes.shown.empty());
}

// Entry 0 is trimmed of bytes up to 32 at both ends before it goes to the
// shredder; one that trims to fewer than 2 bytes is removed unshredded and
// still counts as begun. Two bytes are a file in the root folder.
TEST_F(WipeRunTest, EntriesAreTrimmedAndShortOnesRemovedWithoutAShred) {
    files.addFile("/d/a", "a");
    files.addFile("/d/caf\xc3\xa9", "b");
    files.addFile("/d/b", "c");
    files.addFile("/e", "d");
    files.addFile("x", "e");
    for (const char* entry : {"  /d/a", " /e", "\t/d/caf\xc3\xa9\r", " x ", "/d/b  "})
        w.list.append(entry);
    std::vector<int> positions;
    Names begun;
    w.pump.script = [&](int) {
        if (w.status.text() == "Rename..." && (begun.empty() || begun.back() != w.list.entry(0))) {
            begun.push_back(w.list.entry(0));
            positions.push_back(w.mindbar.position());
        }
    };
    run.nagygombClick();
    EXPECT_EQ(begun, (Names{"  /d/a", " /e", "\t/d/caf\xc3\xa9\r", "/d/b  "}));
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(w.mindbar.maximum(), 5);
    EXPECT_EQ(files.names(), Names{"x"});  // never handed to the shredder
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_EQ(w.status.text(), "All wiped out as well.");
}

TEST_F(WipeRunTest, AListOfShortEntriesOnlyIsEmptiedWithoutAStageText) {
    for (const char* entry : {"a", " x", "  "})
        w.list.append(entry);
    run.nagygombClick();
    EXPECT_EQ(w.status.history, Names{"All wiped out as well."});
    EXPECT_EQ(w.fajlbar.position(), 50);  // as the window had it: no shred set it
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(files.opens, 0);
}

// The emptied list loses its scroll bar, which puts the caret at the start.
TEST_F(WipeRunTest, AnEmptiedListHasNoScrollBar) {
    Names names;
    for (int i = 0; i < 25; ++i)
        names.push_back(std::to_string(i));
    dropFiles(names);
    ASSERT_EQ(w.area.scrollBars(), ScrollBars::Vertical);
    run.nagygombClick();
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_EQ(w.area.scrollBars(), ScrollBars::None);
    EXPECT_EQ(w.mindbar.maximum(), 25);
}

// The first failed shred stops the run at its entry: the "Trouble..." box
// with the stop icon, then " ERROR!" behind the text that the shred left.
// The entries before it are wiped, it and those after it stay listed.
TEST_F(WipeRunTest, AFailedShredStopsTheRunAtItsEntry) {
    struct Case {
        const char* what;
        std::function<void(RunStand&)> arm;
        const char* status;
        const char* reason;  // below the box's text
        bool leftAs;         // the box says where the file is left
    };
    const std::string left = "\r\nThe file is left as /d/XOMADRUL.$$$";
    const Case cases[] = {
        {"missing file", [](RunStand& t) { t.files.erase("/d/b"); }, "Rename... ERROR!",
         "no such file.", false},
        {"folder",
         [](RunStand& t) {
             t.files.erase("/d/b");
             t.files.add("/d/b", MemoryFileSystem::Kind::Folder);
         },
         "Rename... ERROR!", "is a folder; Add folder... wipes a folder and everything in it.",
         false},
        {"a file mounted over its name", [](RunStand& t) { t.files.node("/d/b").mount = 2; },
         "Rename... ERROR!", "a file is mounted over this name: not shredded.", false},
        {"gone after the renames",
         [](RunStand& t) {
             t.onceWhen(
                 [&t] {
                     return t.w.status.text() == "Rename... OK" && t.w.list.entry(0) == "/d/b";
                 },
                 [&t] { t.files.erase("/d/XOMADRUL.$$$"); });
         },
         "Can't open file :( Fatal ERROR!", "the file was moved or replaced after it was renamed.",
         false},
        // The first file takes writes and flushes 1 to 9.
        {"refused write", [](RunStand& t) { t.files.failWriteAt = 11; }, "1. pass: Fill... ERROR!",
         "write failed: No space left on device.", true},
        {"refused flush", [](RunStand& t) { t.files.failFlushAt = 15; }, "2. pass: Fill... ERROR!",
         "flush failed: Input/output error.", true},
        {"refused delete",
         [](RunStand& t) {
             t.files.before = [&t](const std::string& call) {
                 if (call == "openFile /d/b")
                     t.files.refuseRemove = "Device or resource busy";
             };
         },
         "Erase... ERROR!", "delete failed: Device or resource busy.", true},
        // The check after the last pattern is part of the last pass.
        {"read back differs",
         [](RunStand& t) {
             t.files.before = [&t](const std::string& call) {
                 if (call == "openFile /d/b")
                     t.files.dropWrites = true;
             };
         },
         "3. pass: Fill... ERROR!", "verification failed at byte 0 (read past the cache).", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunStand t;
        t.dropFiles({"a", "b", "c"});
        c.arm(t);
        t.w.boxes.whileShown = [&](const FakeMessageBoxes::Box& box) {
            EXPECT_EQ(box.icon, BoxIcon::Stop);
            EXPECT_FALSE(box.hintOn);
            EXPECT_TRUE(t.w.busy());
            EXPECT_EQ(t.w.mindbar.position(), 2);
            EXPECT_EQ(t.w.mindbar.maximum(), 3);
        };
        t.run.nagygombClick();
        ASSERT_EQ(t.w.boxes.shown.size(), 1u);
        EXPECT_EQ(t.w.boxes.shown[0].title, "Trouble...");
        EXPECT_EQ(t.w.boxes.shown[0].text,
                  "There was an error with the last file (first in list above)!\r\n\r\n" +
                      std::string(c.reason) + (c.leftAs ? left : ""));
        EXPECT_EQ(t.w.status.text(), c.status);
        EXPECT_EQ(t.w.list.entries(), (Names{"/d/b", "/d/c"}));
        EXPECT_FALSE(t.files.has("/d/a"));
        EXPECT_EQ(t.files.node("/d/c").contents, "secret c");
        EXPECT_TRUE(t.w.idle());
        EXPECT_TRUE(t.w.sorki.hint());
    }
}

// A folder entry holding a file bound over a name: that file is kept
// unopened, the walk goes on and wipes the rest, and the trouble box names
// the file kept; the entry stays.
TEST_F(WipeRunTest, AFileMountedInAFolderEntryIsKeptAndTheRestWiped) {
    files.add("/f", MemoryFileSystem::Kind::Folder);
    files.addFile("/f/a", "a");
    files.addFile("/f/bound", "bait").mount = 2;
    files.addFile("/f/c", "c");
    w.list.addFolders({"/f"});
    run.nagygombClick();
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].text,
              "There was an error with the last file (first in list above)!\r\n\r\n/f/bound: "
              "another file system is mounted on it: not entered.");
    EXPECT_EQ(files.names(), (Names{"/f", "/f/bound"}));
    EXPECT_EQ(files.node("/f/bound").contents, "bait");
    EXPECT_EQ(w.list.entries(), Names{"/f/"});
}

// After a failure the next press starts again at the failing entry, and
// fails there again while its cause lasts.
TEST_F(WipeRunTest, ASecondPressFailsAgainAtTheSameEntry) {
    files.addFile("/d/a", "a");
    files.addFile("/d/c", "c");
    w.list.FilesDropped({"/d/a", "/d/missing", "/d/c"});
    run.nagygombClick();
    ASSERT_EQ(w.list.entries(), (Names{"/d/missing", "/d/c"}));
    run.nagygombClick();
    EXPECT_EQ(w.boxes.shown.size(), 2u);
    EXPECT_EQ(w.list.entries(), (Names{"/d/missing", "/d/c"}));
    EXPECT_EQ(w.status.text(), "Rename... ERROR!");
    EXPECT_EQ(w.mindbar.maximum(), 2);
    EXPECT_EQ(files.node("/d/c").contents, "c");

    // Removed with sorki, the failing entry no longer stops the run.
    w.area.click(0);
    w.list.sorkiClick();
    run.nagygombClick();
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_TRUE(files.names().empty());
}

// The refused open ends the run, and the window is idle again before the
// default error display says it. The file was never renamed.
TEST_F(WipeRunTest, ARefusedOpenLeavesTheWindowIdleAndGoesToTheErrorDisplay) {
    dropFiles({"a", "b"});
    files.refuseOpen = failure("Operation not permitted");
    int errorsShown = 0;
    w.boxes.whileError = [&](const std::string& message) {
        ++errorsShown;
        EXPECT_TRUE(w.idle());
        EXPECT_FALSE(run.busy());
        EXPECT_EQ(defaultErrorText(message), "Cannot open file \"/d/a\". Operation not permitted.");
    };
    run.nagygombClick();
    EXPECT_EQ(errorsShown, 1);
    EXPECT_EQ(w.list.entries(), (Names{"/d/a", "/d/b"}));
    EXPECT_EQ(w.status.text(), "Rename...");
    EXPECT_TRUE(w.boxes.shown.empty());
    EXPECT_EQ(files.names(), (Names{"/d/a", "/d/b"}));
    EXPECT_EQ(files.node("/d/a").contents, "secret a");

    // The window takes the next press: with the cause gone the run goes on.
    files.refuseOpen.reset();
    run.nagygombClick();
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_TRUE(files.names().empty());
    EXPECT_TRUE(w.idle());
}

// A file with other names: the run asks, No as the default. Yes wipes it,
// and its other name keeps random bytes; No stops the run there.
TEST_F(WipeRunTest, AFileWithOtherNamesIsWipedOnlyWhenTheUserSaysSo) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        RunStand t;
        t.dropFiles({"a", "b"});
        t.files.addLink("/d/a", "/e/second");
        t.w.boxes.answer = yes;
        t.run.nagygombClick();
        ASSERT_GE(t.w.boxes.shown.size(), 1u);
        const auto& question = t.w.boxes.shown[0];
        EXPECT_EQ(question.title, "Warning...");
        EXPECT_EQ(question.icon, BoxIcon::Warning);
        EXPECT_FALSE(question.hintOn);
        EXPECT_EQ(question.text, "/d/a\r\nhas 1 other name, whose contents would be destroyed "
                                 "too.\r\nWipe it anyway?");
        if (yes) {
            EXPECT_EQ(t.w.boxes.shown.size(), 1u);
            EXPECT_EQ(t.w.list.count(), 0);
            EXPECT_EQ(t.files.names(), Names{"/e/second"});
            EXPECT_NE(t.files.node("/e/second").contents, "secret a");
            EXPECT_EQ(t.w.status.text(), "All wiped out as well.");
        } else {
            ASSERT_EQ(t.w.boxes.shown.size(), 2u);
            EXPECT_EQ(t.w.boxes.shown[1].title, "Trouble...");
            EXPECT_EQ(t.w.boxes.shown[1].text,
                      "There was an error with the last file (first in list above)!\r\n\r\n"
                      "kept: 1 other name.\r\nThe file is left as /d/a");
            EXPECT_EQ(t.w.status.text(), "Rename... ERROR!");
            EXPECT_EQ(t.w.list.entries(), (Names{"/d/a", "/d/b"}));
            EXPECT_EQ(t.files.node("/d/a").contents, "secret a");
            EXPECT_EQ(t.files.node("/d/b").contents, "secret b");
        }
        EXPECT_TRUE(t.w.idle());
        EXPECT_TRUE(t.w.sorki.hint());
    }
}

// A stop ends the run at the shredder's next rename or piece, or before
// the next file: the file stays where the shred left it, its entry first
// and the entries not reached listed; "Stopped." and a "Notice..." box that
// says where the file is and whether it was partly overwritten. After a
// stop between files the next press starts afresh and wipes them all.
TEST_F(WipeRunTest, AStopEndsTheRunAtTheNextWriteBoundary) {
    struct Case {
        const char* what;
        std::function<bool(RunStand&)> when;  // at the pump where Stop is pressed
        const char* leftAs;                   // empty for a stop between files
        bool overwritten;
        Names listed;
    };
    // The pumps of /d/b's renames: one at the start, then one after each.
    auto renamePumps = std::make_shared<int>(0);
    const std::string notice = "The wipe was stopped.\r\n\r\n";
    const Case cases[] = {
        {"during the renames, after two",
         [renamePumps](RunStand& t) {
             return t.w.list.entry(0) == "/d/b" && t.w.status.text() == "Rename..." &&
                    ++*renamePumps == 3;
         },
         "/d/XOMADRUL.$B$",
         false,
         {"/d/b", "/d/c"}},
        {"during the patterns",
         [](RunStand& t) {
             return t.w.list.entry(0) == "/d/b" && t.w.status.text() == "2. pass: Fill...";
         },
         "/d/XOMADRUL.$$$",
         true,
         {"/d/b", "/d/c"}},
        {"between files",
         [](RunStand& t) {
             return t.w.list.entry(0) == "/d/a" && t.w.status.text() == "Erase... OK";
         },
         "",
         false,
         {"/d/b", "/d/c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunStand t;
        t.dropFiles({"a", "b", "c"});
        t.onceWhen([&] { return c.when(t); }, [&] { t.run.stop(); });
        t.run.nagygombClick();

        EXPECT_EQ(t.w.status.text(), "Stopped.");
        ASSERT_EQ(t.w.boxes.shown.size(), 1u);
        EXPECT_EQ(t.w.boxes.shown[0].title, "Notice...");
        EXPECT_EQ(t.w.boxes.shown[0].icon, BoxIcon::Warning);
        EXPECT_FALSE(t.w.boxes.shown[0].hintOn);
        const std::string where =
            *c.leftAs ? std::string("The file is left as ") + c.leftAs +
                            (c.overwritten ? ", partly overwritten." : ", not overwritten.")
                      : "No file still listed was touched.";
        EXPECT_EQ(t.w.boxes.shown[0].text, notice + where);
        EXPECT_EQ(t.w.list.entries(), c.listed);
        EXPECT_TRUE(t.w.idle());
        EXPECT_FALSE(t.run.busy());
        // Closed where it is, not deleted; overwritten only when said.
        const std::string at = *c.leftAs ? c.leftAs : "/d/b";
        ASSERT_TRUE(t.files.has(at));
        EXPECT_EQ(t.files.node(at).contents != "secret b", c.overwritten);
        EXPECT_FALSE(t.files.has("/d/a"));
        EXPECT_EQ(t.files.node("/d/c").contents, "secret c");

        if (!*c.leftAs) {
            t.w.pump.script = nullptr;
            t.run.nagygombClick();
            EXPECT_EQ(t.w.list.count(), 0);
            EXPECT_TRUE(t.files.names().empty());
            EXPECT_EQ(t.w.status.text(), "All wiped out as well.");
        }
    }
}

// A stop asked while a box holds the run is read when the run goes on:
// here the question about a file's other names, after which the run stops
// with the file unchanged, whichever the answer.
TEST_F(WipeRunTest, AStopWhileABoxHoldsTheRunTakesEffectWhenItGoesOn) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        RunStand t;
        t.dropFiles({"a", "b"});
        t.files.addLink("/d/a", "/e/second");
        t.w.boxes.answer = yes;
        t.w.boxes.whileShown = [&](const FakeMessageBoxes::Box& box) {
            if (box.title == "Warning...")
                t.run.stop();
        };
        t.run.nagygombClick();
        ASSERT_EQ(t.w.boxes.shown.size(), 2u);
        EXPECT_EQ(t.w.boxes.shown[1].title, "Notice...");
        EXPECT_EQ(t.w.boxes.shown[1].text,
                  "The wipe was stopped.\r\n\r\nThe file is left as /d/a, not overwritten.");
        EXPECT_EQ(t.w.status.text(), "Stopped.");
        EXPECT_EQ(t.w.list.entries(), (Names{"/d/a", "/d/b"}));
        EXPECT_EQ(t.files.node("/d/a").contents, "secret a");
        EXPECT_EQ(t.files.node("/e/second").contents, "secret a");
        EXPECT_TRUE(t.w.idle());
    }
}

// A stop signal ends the run with no box: the status line and notice()
// say what the box would have, a question open when it came is answered,
// and no question follows.
TEST_F(WipeRunTest, AStopWithoutBoxesShowsNone) {
    struct Case {
        const char* what;
        bool otherName;  // /d/a has a second name: the question holds the run
        const char* notice;
    };
    const Case cases[] = {
        {"during the patterns", false,
         "The wipe was stopped.\r\n\r\nThe file is left as /d/XOMADRUL.$$$, partly "
         "overwritten."},
        {"while a question is open", true,
         "The wipe was stopped.\r\n\r\nThe file is left as /d/a, not overwritten."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunStand t;
        t.dropFiles({"a", "b"});
        if (c.otherName)
            t.files.addLink("/d/a", "/e/second");
        // The window answers No to a box open when the signal comes.
        t.w.boxes.answer = false;
        t.w.boxes.whileShown = [&](const FakeMessageBoxes::Box&) {
            t.run.stopWithoutBoxes();
            t.run.closeAsked();
        };
        t.onceWhen([&] { return t.w.status.text() == "2. pass: Fill..."; },
                   [&] {
                       t.run.stopWithoutBoxes();
                       t.run.closeAsked();
                   });
        t.run.nagygombClick();
        EXPECT_EQ(t.w.boxes.shown.size(), c.otherName ? 1u : 0u);
        EXPECT_EQ(t.w.status.text(), "Stopped.");
        EXPECT_EQ(t.run.notice(), c.notice);
        EXPECT_EQ(t.w.list.entries(), (Names{"/d/a", "/d/b"}));
        EXPECT_TRUE(t.w.idle());
    }
}

// Closing the window during a run asks first, once however often the close
// is repeated while the question is open, and not again once the run is
// only telling how it ended; Yes stops the run as Stop does, No lets it go
// on to the end.
TEST_F(WipeRunTest, ACloseDuringTheRunAsksWhetherToStop) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        RunStand t;
        t.dropFiles({"a", "b"});
        t.w.boxes.answer = yes;
        t.w.boxes.whileShown = [&](const FakeMessageBoxes::Box&) { t.run.closeAsked(); };
        t.onceWhen([&] { return t.w.status.text() == "2. pass: Fill..."; },
                   [&] { t.run.closeAsked(); });
        t.run.nagygombClick();
        ASSERT_GE(t.w.boxes.shown.size(), 1u);
        EXPECT_EQ(t.w.boxes.shown[0].title, "Warning...");
        EXPECT_EQ(t.w.boxes.shown[0].icon, BoxIcon::Warning);
        EXPECT_EQ(t.w.boxes.shown[0].text, "Stop the wipe and close?");
        if (yes) {
            ASSERT_EQ(t.w.boxes.shown.size(), 2u);
            EXPECT_EQ(t.w.boxes.shown[1].title, "Notice...");
            EXPECT_EQ(t.w.boxes.shown[1].text, "The wipe was stopped.\r\n\r\nThe file is left "
                                               "as /d/XOMADRUL.$$$, partly overwritten.");
            EXPECT_EQ(t.w.status.text(), "Stopped.");
            EXPECT_EQ(t.w.list.entries(), (Names{"/d/a", "/d/b"}));
        } else {
            EXPECT_EQ(t.w.boxes.shown.size(), 1u);
            EXPECT_EQ(t.w.status.text(), "All wiped out as well.");
            EXPECT_TRUE(t.files.names().empty());
        }
        EXPECT_TRUE(t.w.idle());
    }
}

// A run whose files were deleted but whose old blocks were not all reached
// says so instead of "All wiped out as well.".
TEST_F(WipeRunTest, OldCopiesLeftBehindAreSaid) {
    dropFiles({"a", "b"});
    files.facts.type = "btrfs";
    run.nagygombClick();
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_TRUE(files.names().empty());
    EXPECT_EQ(w.status.text(), "Deleted, but old copies may remain.");
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].title, "Warning...");
    EXPECT_EQ(w.boxes.shown[0].icon, BoxIcon::Warning);
    EXPECT_EQ(w.boxes.shown[0].text, "2 files were deleted, but their old contents may remain on "
                                     "the disk: copy-on-write file system.");
    EXPECT_TRUE(w.idle());

    // The next run starts afresh; memory only is no old copy on a disk.
    dropFiles({"c"});
    files.facts.type = "tmpfs";
    run.nagygombClick();
    EXPECT_EQ(w.status.text(), "All wiped out as well.");
    EXPECT_EQ(w.boxes.shown.size(), 1u);

    // Not known to be reached is not wiped out either.
    dropFiles({"d"});
    files.facts.type = "fuse";
    run.nagygombClick();
    EXPECT_EQ(w.status.text(), "Deleted, but old copies may remain.");
    ASSERT_EQ(w.boxes.shown.size(), 2u);
    EXPECT_EQ(w.boxes.shown[1].text,
              "1 file was deleted, but its old contents may remain on the disk: the file system "
              "(fuse) is not known to overwrite files in place.");
}

// The drives beneath, as a test says they are: one stack for every folder.
class FixedDrives final : public DriveLook {
public:
    DriveStack stack;
    Names asked;
    DriveStack beneath(const std::string& folder) override {
        asked.push_back(folder);
        return stack;
    }
    void forget() override { asked.push_back("forget"); }
};

DriveStack flashDrive(bool encrypted) {
    DriveStack stack;
    stack.known = true;
    DriveLayer& drive = stack.top.emplace_back();
    drive.medium = Medium::flash;
    if (encrypted) {
        DriveLayer crypt;
        crypt.kind = DriveLayer::Kind::crypt;
        crypt.encrypts = Known::yes;
        crypt.below.push_back(drive);
        stack.top = {crypt};
    }
    return stack;
}

// What the drive beneath may keep is said once after a run that emptied
// the list: in the box about old copies, or in a "Notice..." box of its own.
TEST(WipeRunDrives, TheDriveNoteIsSaidOnceAfterTheRun) {
    const std::string flash = "The drive is flash memory: it may keep old copies in remapped cells "
                              "that no overwrite reaches; the remedy is full-disk encryption from "
                              "the start, or the drive's own sanitize for the whole drive.";
    const std::string encrypted =
        "The drive lies under encryption: any old copies it keeps are encrypted.";
    const std::string oldCopies = "2 files were deleted, but their old contents may remain on "
                                  "the disk: copy-on-write file system.";
    const struct {
        const char* name;
        DriveStack stack;
        const char* type;
        std::vector<FakeMessageBoxes::Box> boxes;
    } cases[] = {
        {"flash, nothing else to say",
         flashDrive(false),
         "ext4",
         {{BoxIcon::Warning, "Notice...", flash, true}}},
        {"encrypted, with old copies",
         flashDrive(true),
         "btrfs",
         {{BoxIcon::Warning, "Warning...", oldCopies + "\r\n\r\n" + encrypted, true}}},
        {"nothing known", DriveStack{}, "ext4", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunStand t;
        FixedDrives drives;
        drives.stack = c.stack;
        t.run.lookAtDrives(drives);
        t.files.facts.type = c.type;
        t.dropFiles({"a", "b"});
        t.run.nagygombClick();
        EXPECT_EQ(drives.asked, Names({"forget", "/d", "/d"}));
        ASSERT_EQ(t.w.boxes.shown.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(t.w.boxes.shown[i].icon, c.boxes[i].icon);
            EXPECT_EQ(t.w.boxes.shown[i].title, c.boxes[i].title);
            EXPECT_EQ(t.w.boxes.shown[i].text, c.boxes[i].text);
        }
        EXPECT_EQ(t.w.status.text(),
                  std::string(c.type) == "ext4" ? kAllWipedText : kOldCopiesText);
        EXPECT_TRUE(t.w.idle());
    }
}

TEST(OldCopiesText, CountsEachReasonWhenThereAreSeveral) {
    EXPECT_EQ(oldCopiesText({{"compressed", 1}}),
              "1 file was deleted, but its old contents may remain on the disk: compressed.");
    EXPECT_EQ(oldCopiesText({{"copy-on-write file system", 2}, {"data journalling", 1}}),
              "3 files were deleted, but their old contents may remain on the disk: copy-on-write "
              "file system (2), data journalling (1).");
}

TEST(DefaultErrorText, AddsAFullStopOnlyBehindACharacterAboveIt) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Permission denied", "Permission denied."},
        {"Error 5", "Error 5."},
        {"path/", "path/."},
        {"caf\xc3\xa9", "caf\xc3\xa9."},
        {"Stop!", "Stop!"},
        {"(why)", "(why)"},
        {"Done.", "Done."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultErrorText(c.message), c.shown) << c.message;
}

// Events inside the pump.

// Names dropped during a run join the end of the list and are wiped by the
// same run; the overall bar, whose maximum stays, is full from then on.
TEST_F(WipeRunTest, NamesDroppedDuringTheRunAreWipedByIt) {
    dropFiles({"a", "b"});
    files.addFile("/d/c", "c");
    files.addFile("/d/d", "d");
    std::vector<int> positions;
    w.pump.script = [&](int) {
        if (w.status.text() == "Rename..." && w.list.entry(0) == "/d/a" && w.list.count() == 2)
            w.list.FilesDropped({"/d/c", "/d/d"});
        if (w.status.text() == "Erase...")
            positions.push_back(w.mindbar.position());
    };
    run.nagygombClick();
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_TRUE(files.names().empty());
    EXPECT_EQ(w.mindbar.maximum(), 2);
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(w.status.text(), "All wiped out as well.");
    // The count text replaced "Rename...", and the renames' " OK" went behind it.
    const auto& history = w.status.history;
    EXPECT_NE(std::find(history.begin(), history.end(), "4 files landed above to wipe out... OK"),
              history.end());
}

// A drop of the name being wiped is refused: its "Notice..." box holds the
// run, which goes on once the box is closed.
TEST_F(WipeRunTest, ADropOfTheNameBeingWipedIsRefusedAndItsBoxHoldsTheRun) {
    dropFiles({"a", "b"});
    bool boxOpen = false;
    onceWhen([&] { return w.status.text() == "2. pass: Fill..."; },
             [&] {
                 w.boxes.whileShown = [&](const FakeMessageBoxes::Box& box) {
                     EXPECT_EQ(box.title, "Notice...");
                     EXPECT_EQ(box.text, "1 file wasn't added\r\nbecause already in list.");
                     EXPECT_TRUE(w.busy());
                     EXPECT_EQ(w.list.entries(), (Names{"/d/a", "/d/b"}));
                     boxOpen = true;
                 };
                 w.list.FilesDropped({"/d/a"});
                 w.boxes.whileShown = nullptr;
                 EXPECT_EQ(w.status.text(), "2 files landed above to wipe out...");
             });
    run.nagygombClick();
    EXPECT_TRUE(boxOpen);
    EXPECT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_TRUE(files.names().empty());
    EXPECT_EQ(w.status.text(), "All wiped out as well.");
}

// The "Trouble..." box has no owner: names dropped while it is open are
// listed but not wiped, and " ERROR!" goes behind their count text.
TEST_F(WipeRunTest, NamesDroppedWhileTheFailureBoxIsOpenAreListedNotWiped) {
    dropFiles({"a", "b"});
    files.erase("/d/b");
    files.addFile("/d/c", "c");
    w.boxes.whileShown = [&](const FakeMessageBoxes::Box&) { w.list.FilesDropped({"/d/c"}); };
    run.nagygombClick();
    EXPECT_EQ(w.list.entries(), (Names{"/d/b", "/d/c"}));
    EXPECT_EQ(files.node("/d/c").contents, "c");
    EXPECT_EQ(w.status.text(), "2 files landed above to wipe out... ERROR!");
    EXPECT_TRUE(w.idle());
}

// A click in the list during a run selects the line until the next removal
// of entry 0 moves the caret; a click on the disabled nagygomb that still
// got through does not start a second run.
TEST_F(WipeRunTest, ClicksDuringTheRunLeaveItAlone) {
    dropFiles({"a", "b", "c"});
    bool clicked = false;
    std::optional<int> selectedDuringShred;
    w.pump.script = [&](int) {
        if (!clicked && w.status.text() == "1. pass: Fill...") {
            clicked = true;
            w.area.click(2);
            w.list.gyaknivaloClick();
            run.nagygombClick();
        }
        if (clicked && w.status.text() == "Erase..." && w.list.entry(0) == "/d/a")
            selectedDuringShred = w.area.selection();
    };
    run.nagygombClick();
    EXPECT_EQ(selectedDuringShred, 2);
    EXPECT_EQ(w.logged("nagygomb disabled").size(), 1u);
    EXPECT_EQ(w.logged("area select"), Names{"area select 2"});
    EXPECT_EQ(w.area.selection(), std::nullopt);
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_TRUE(files.names().empty());
}

// Items of a trash wiped from the window, by the Trash's policy of both
// programs: each item takes the info files whose item is gone (its own and
// those gone before); the cache of folder sizes is rewritten while items
// are left (its old copy shredded) and shredded whole once the trash holds
// none. A link item is refused and kept where it is listed, with its info
// file, and the run goes on to the next entry; what was kept is said at
// the end, in the "Trouble..." box, after which the list holds only it.
TEST_F(WipeRunTest, ItemsOfATrashGoByTheTrashPolicy) {
    const std::string keptBox =
        std::string(kTrashKeptTrouble) + "\r\n/t/files/link: is a symbolic link.";
    struct Case {
        const char* name;
        bool link;  // the trash holds a link item
        Names listed;
        Names left;  // under /t
        Names forgotten;
        Names entries;
        const char* status;
        Names boxes;  // "title: text"
    };
    const Case cases[] = {
        {"some items",
         true,
         {"/t/files/a", "/d/x"},
         {"/t/directorysizes", "/t/files/b", "/t/files/link", "/t/info/b.trashinfo",
          "/t/info/link.trashinfo"},
         {"a"},
         {},
         kAllWipedText,
         {}},
        {"every item", false, {"/t/files/a", "/t/files/b"}, {}, {"a"}, {}, kAllWipedText, {}},
        {"every item, the link first, then a file",
         true,
         {"/t/files/link", "/t/files/a", "/t/files/b", "/d/x"},
         {"/t/directorysizes", "/t/files/link", "/t/info/link.trashinfo"},
         {"a", "b"},
         {"/t/files/link"},
         kTrashKeptText,
         {"Trouble...: " + keptBox}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunStand stand;
        for (const char* item : {"a", "b"}) {
            stand.files.addFile(std::string("/t/files/") + item, "secret");
            stand.files.addFile(std::string("/t/info/") + item + ".trashinfo", "[Trash Info]");
        }
        if (c.link) {
            stand.files.add("/t/files/link", MemoryFileSystem::Kind::Symlink);
            stand.files.addFile("/t/info/link.trashinfo", "[Trash Info]");
        }
        stand.files.addFile("/t/info/gone.trashinfo", "[Trash Info]");
        stand.files.addFile("/t/directorysizes", "4096 1 a");
        stand.files.addFile("/d/x", "secret");
        test::MemoryTrashLook trash(stand.files, "/t");
        stand.run.lookInTrashes(trash);
        stand.w.list.FilesDropped(c.listed);
        stand.run.nagygombClick();

        Names left;
        for (const std::string& name : stand.files.names())
            if (name.starts_with("/t/"))
                left.push_back(name);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(stand.files.has("/d/x"),
                  std::find(c.listed.begin(), c.listed.end(), "/d/x") == c.listed.end());
        EXPECT_EQ(trash.forgotten, c.forgotten);
        EXPECT_EQ(stand.w.list.entries(), c.entries);
        EXPECT_EQ(stand.w.status.text(), c.status);
        Names boxes;
        for (const auto& box : stand.w.boxes.shown)
            boxes.push_back(box.title + ": " + box.text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_TRUE(stand.w.idle());
    }
}

// "Shred the Trash..." lists items whose names hold a line break, at the
// end too, by their exact bytes, and the run wipes them by those bytes,
// each with its info file; the trimmed name, another item here, is left.
// Such a name dropped from elsewhere is still refused.
TEST_F(WipeRunTest, TrashItemsWithLineBreaksAreListedAndWipedByTheirExactBytes) {
    const Names items = {"/t/files/two\nlines", "/t/files/x", "/t/files/x\n"};
    for (const std::string& item : items) {
        files.addFile(item, "secret");
        files.addFile("/t/info/" + entryPart(item) + ".trashinfo", "[Trash Info]");
    }
    test::MemoryTrashLook trash(files, "/t");
    w.list.lookInTrashes(trash);
    run.lookInTrashes(trash);
    w.list.listTrash();
    EXPECT_EQ(w.list.entries(), items);
    EXPECT_TRUE(w.boxes.shown.empty());
    w.list.FilesDropped({"/d/p\nq"});
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.list.entries(), items);
    w.boxes.shown.clear();

    w.list.removeAt(1);  // "/t/files/x"
    run.nagygombClick();
    EXPECT_EQ(w.status.text(), kAllWipedText);
    EXPECT_TRUE(w.boxes.shown.empty());
    EXPECT_TRUE(w.list.entries().empty());
    Names left;
    for (const std::string& name : files.names())
        if (name.starts_with("/t/"))
            left.push_back(name);
    EXPECT_EQ(left, (Names{"/t/files/x", "/t/info/x.trashinfo"}));
}

}  // namespace
}  // namespace quarn
