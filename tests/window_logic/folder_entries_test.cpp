// Folder entries of the wipe list: how they are listed and what they
// cover, the run through one on real files in a temporary folder (files,
// links and folders gone; a failure inside that keeps the entry and what is
// left; files with other names asked about once), and the count of what
// they hold, made on a thread of its own.
#include <linux/fs.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/home_guard.h"
#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/test/fake_window.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"
#include "quarn/window/folder_counts.h"
#include "quarn/window/wipe_list.h"
#include "quarn/window/wipe_run.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test::listFolder;
using test::readFile;
using test::writeFile;

Names linesOf(const WipeList& list) {
    Names lines;
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(list.entry(i) + (list.folder(i) ? " [folder]" : ""));
    return lines;
}

// What a folder entry covers is a duplicate; a folder entry added over
// lines takes their place; its line is the path with one trailing "/".
TEST(FolderEntries, ListingAndCoveredLines) {
    struct Case {
        const char* what;
        Names before;         // plain lines dropped first
        Names beforeFolders;  // folder entries added first
        Names names;          // then plain lines dropped
        Names folders;        // then folders added
        Names lines;          // what the list holds
        std::vector<std::string> notices;
    };
    const std::string listed = "1 file wasn't added\r\nbecause already in list.";
    const Case cases[] = {
        {"trailing slashes become one",
         {},
         {},
         {},
         {"/a/b", "/a/c//"},
         {"/a/b/ [folder]", "/a/c/ [folder]"},
         {}},
        {"the folder's plain line, a name inside, a folder inside",
         {},
         {"/a/b"},
         {"/a/b", "/a/b/f"},
         {"/a/b/c"},
         {"/a/b/ [folder]"},
         {"2 files wasn't added\r\nbecause already in list.", listed}},
        {"the same folder twice", {}, {"/a/b/"}, {}, {"/a/b"}, {"/a/b/ [folder]"}, {listed}},
        {"a name that only begins like it is not covered",
         {},
         {"/a/b"},
         {"/a/bc"},
         {},
         {"/a/b/ [folder]", "/a/bc"},
         {}},
        {"a folder entry takes the place of the lines it covers",
         {"/a/b", "/x", "/a/b/f", "/a/bc"},
         {"/a/b/d"},
         {},
         {"/a/b"},
         {"/x", "/a/bc", "/a/b/ [folder]"},
         {}},
        {"the root folder is refused",
         {},
         {},
         {},
         {"/", "//"},
         {},
         {"2 files wasn't added\r\nbecause it is the root folder, which holds everything."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeWindow w;
        w.list.FilesDropped(c.before);
        w.list.addFolders(c.beforeFolders);
        w.list.FilesDropped(c.names);
        w.list.addFolders(c.folders);
        EXPECT_EQ(linesOf(w.list), c.lines);
        EXPECT_EQ(w.area.lines(), w.list.entries());
        std::vector<std::string> notices;
        for (const auto& box : w.boxes.shown)
            notices.push_back(box.text);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(w.status.text(), c.lines.empty() ? std::string(kIdleText)
                                                   : countText(static_cast<int>(c.lines.size())));
    }
}

struct FolderRunTest : ::testing::Test {
    test::TempDir dir;
    test::FakeWindow w;
    platform::LinuxFileSystem files;
    test::FixedClock clock{1, 0};
    Shredder shredder{files, clock};
    WipeRun run{w.list, shredder, w.controls};

    // A tree of files, an empty folder, a link and a file's second name.
    void makeTree(const std::string& top) {
        fs::create_directories(top + "/sub/deeper");
        fs::create_directories(top + "/empty");
        writeFile(top + "/f", std::string(5000, 'f'));
        writeFile(top + "/sub/g", "g");
        writeFile(top + "/sub/deeper/h", std::string(70000, 'h'));
        fs::create_symlink("/nowhere", top + "/link");
    }
};

// The run wipes a folder entry and goes on to the next entry: the files
// shredded as loose files are (the status texts of each), the link and the
// folders removed, the entry gone with its folder.
TEST_F(FolderRunTest, ARunThroughAFolderEntry) {
    makeTree(dir / "t");
    writeFile(dir / "after", "after");
    w.list.addFolders({dir / "t"});
    w.list.FilesDropped({dir / "after"});
    run.nagygombClick();
    EXPECT_EQ(listFolder(dir.path()), Names{});
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_EQ(w.status.text(), "All wiped out as well.");
    EXPECT_TRUE(w.boxes.shown.empty());
    EXPECT_EQ(w.mindbar.maximum(), 2);  // one entry for the folder
    EXPECT_TRUE(w.idle());
}

// A failure inside ends the run at the entry as a loose file's does: the
// "Trouble..." box with the file's reason and where it is left, the entry
// first in the list, and what was not reached left in the folder. (A
// folder made immutable keeps its names, to root too: the file in it is
// refused before it is changed.)
TEST_F(FolderRunTest, AFailureInsideKeepsTheEntryAndWhatIsLeft) {
    const std::string top = dir / "t";
    fs::create_directories(top + "/a");
    writeFile(top + "/a/fixed", "fixed stays");
    test::InodeFlag immutable(top + "/a", FS_IMMUTABLE_FL);
    if (!immutable.set())
        GTEST_SKIP() << "the temporary folder's file system cannot make a file immutable here";
    w.list.addFolders({top});
    w.list.FilesDropped({dir / "later"});
    run.nagygombClick();
    EXPECT_EQ(linesOf(w.list), (Names{top + "/ [folder]", dir / "later"}));
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].title, "Trouble...");
    EXPECT_NE(w.boxes.shown[0].text.find("There was an error with the last file"),
              std::string::npos);
    EXPECT_NE(
        w.boxes.shown[0].text.find("cannot remove it from its folder: the folder is immutable."),
        std::string::npos)
        << w.boxes.shown[0].text;
    EXPECT_NE(w.boxes.shown[0].text.find("left as " + top + "/a/fixed"), std::string::npos)
        << w.boxes.shown[0].text;
    EXPECT_EQ(readFile(top + "/a/fixed"), "fixed stays");
    EXPECT_TRUE(immutable.clear());
    EXPECT_TRUE(w.idle());
}

// A home folder, a folder above it and a link to it are not listed, each
// said in its "Notice..." box; and a folder entry listed all the same (by
// a list without the guard) is refused by the run before anything in it
// is touched: the "Trouble..." box says why, the entry stays first.
TEST_F(FolderRunTest, AHomeFolderIsNeitherListedNorWiped) {
    const std::string home = dir / "home/user";
    makeTree(home);
    fs::create_directory_symlink(home, dir / "link");
    HomeGuard guard(files, {home});
    w.list.guardWith(guard);
    w.list.addFolders({home + "/", dir / "home", dir / "link"});
    EXPECT_EQ(w.list.count(), 0);
    std::vector<std::string> notices;
    for (const auto& box : w.boxes.shown)
        notices.push_back(box.text);
    EXPECT_EQ(notices,
              (Names{"1 file wasn't added\r\nbecause it is a home folder, which holds a user's own "
                     "files.",
                     "1 file wasn't added\r\nbecause it holds a home folder.",
                     "1 file wasn't added\r\nbecause it is a symbolic link, which is never "
                     "followed."}));

    const struct {
        std::string line, why;
    } entries[] = {{home + "/", "a home folder: not wiped as a whole."},
                   {dir / "home/", "it holds a home folder: not wiped as a whole."}};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.line);
        test::FakeWindow unguarded;
        WipeRun wipe{unguarded.list, shredder, unguarded.controls};
        wipe.guardWith(guard);
        unguarded.list.addFolders({entry.line});
        wipe.nagygombClick();
        EXPECT_EQ(linesOf(unguarded.list), Names{entry.line + " [folder]"});
        ASSERT_EQ(unguarded.boxes.shown.size(), 1u);
        EXPECT_EQ(unguarded.boxes.shown[0].title, "Trouble...");
        EXPECT_NE(unguarded.boxes.shown[0].text.find(entry.line + ": " + entry.why),
                  std::string::npos)
            << unguarded.boxes.shown[0].text;
        EXPECT_EQ(readFile(home + "/sub/g"), "g");
        EXPECT_EQ(readFile(home + "/f"), std::string(5000, 'f'));
        EXPECT_TRUE(unguarded.idle());
    }
}

// Files inside with other names are asked about once for the entry, before
// anything is changed: No keeps all; Yes wipes all, their contents with
// them (the names outside keep random bytes).
TEST_F(FolderRunTest, FilesWithOtherNamesAreAskedAboutOnce) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        test::FakeWindow fresh;
        WipeRun once{fresh.list, shredder, fresh.controls};
        const std::string top = dir / (yes ? "yes" : "no");
        const std::string outside = dir / (yes ? "yes-outside" : "no-outside");
        fs::create_directories(top + "/sub");
        fs::create_directories(outside);
        for (const char* name : {"a", "sub/b"}) {
            writeFile(top + "/" + name, "secret");
            fs::create_hard_link(top + "/" + name, outside + "/" + (name[0] == 's' ? "b" : "a"));
        }
        writeFile(top + "/plain", "plain");
        fresh.list.addFolders({top});
        fresh.boxes.answer = yes;
        once.nagygombClick();
        ASSERT_GE(fresh.boxes.shown.size(), 1u);
        EXPECT_EQ(fresh.boxes.shown[0].title, "Warning...");
        EXPECT_EQ(fresh.boxes.shown[0].text,
                  top + "/\r\n2 files in it have other names, whose contents would be "
                        "destroyed too.\r\nWipe it anyway?");
        if (yes) {
            EXPECT_EQ(fresh.boxes.shown.size(), 1u);
            EXPECT_FALSE(fs::exists(top));
            EXPECT_EQ(fresh.list.count(), 0);
            EXPECT_NE(readFile(outside + "/a"), "secret");
        } else {
            ASSERT_EQ(fresh.boxes.shown.size(), 2u);
            EXPECT_NE(fresh.boxes.shown[1].text.find("kept: 2 files in it have other names"),
                      std::string::npos);
            EXPECT_EQ(readFile(top + "/plain"), "plain");
            EXPECT_EQ(readFile(outside + "/a"), "secret");
            EXPECT_EQ(fresh.list.count(), 1);
        }
    }
}

// The count on its own thread: asked for without waiting, read once made;
// a count stopped at its limit says "at least".
TEST_F(FolderRunTest, TheCountOfAFolderEntry) {
    makeTree(dir / "t");
    for (const auto& [most, text] :
         {std::pair<std::uint64_t, std::string>{100, "4 files, 75001 bytes"}, {2, "at least "}}) {
        SCOPED_TRACE(most);
        FolderCounts counts(files, most);
        counts.count(dir / "t" + "/");
        std::optional<TreeCount> found;
        while (!(found = counts.counted(dir / "t")))
            std::this_thread::yield();
        EXPECT_EQ(folderCountText(found).rfind(text, 0), 0u) << folderCountText(found);
    }
    EXPECT_EQ(folderCountText(std::nullopt), "Counting what it holds...");
    // The list asks for the count of each folder entry and shows it as its tip.
    FolderCounts counts(files);
    w.list.countFoldersWith(counts);
    w.list.addFolders({dir / "t"});
    w.list.FilesDropped({dir / "x"});
    while (!counts.counted(dir / "t"))
        std::this_thread::yield();
    EXPECT_EQ(w.list.folderTip(0), "4 files, 75001 bytes");
    EXPECT_EQ(w.list.folderTip(1), "");
    // After a run the folder entries are counted afresh.
    fs::remove(dir / "t" + "/f");
    w.list.recountFolders();
    while (!counts.counted(dir / "t"))
        std::this_thread::yield();
    EXPECT_EQ(w.list.folderTip(0), "3 files, 70001 bytes");
}

}  // namespace
}  // namespace quarn
