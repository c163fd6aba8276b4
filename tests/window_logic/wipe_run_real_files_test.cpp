// The wipe run on real files in a temporary folder, through the Linux file
// layer: several files wiped in order, the stop at a folder or a missing
// file, names taken by their exact bytes, and the refused open of a file
// that another descriptor holds (refused to root as well).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/platform/trash_places.h"
#include "quarn/test/fake_window.h"
#include "quarn/test/forwarding_file_system.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"
#include "quarn/window/wipe_run.h"

namespace quarn {
namespace {

using test::ForwardingFileSystem;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test::FakeMessageBoxes;
using test::listFolder;
using test::readFile;
using test::writeFile;

// The Linux file layer, noting the file each shred opens: the folder's
// path and the file's name in it; and refusing to remove anything from the
// folder `keptIn` when set.
class RecordingFileSystem : public ForwardingFileSystem {
public:
    RecordingFileSystem() : ForwardingFileSystem(disk_) {}
    Result<OpenFile> openFile(int folder, const std::string& name) override {
        started.push_back(folderPath(folder, "") + "/" + name);
        return ForwardingFileSystem::openFile(folder, name);
    }
    Result<void> remove(int folder, const std::string& name) override {
        if (!keptIn.empty() && folderPath(folder, "") == keptIn)
            return Error{Error::Code::failed, "Input/output error"};
        return ForwardingFileSystem::remove(folder, name);
    }

    Names started;
    std::string keptIn;

private:
    platform::LinuxFileSystem disk_;
};

struct RealRunTest : ::testing::Test {
    test::TempDir dir;
    test::FakeWindow w;
    RecordingFileSystem files;
    test::FixedClock clock{1, 0};
    Shredder shredder{files, clock};
    WipeRun run{w.list, shredder, w.controls};

    // Content of `size` bytes that no pattern reproduces.
    static std::string content(char seed, std::size_t size) {
        std::string bytes(size, seed);
        for (std::size_t i = 0; i < size; i += 7)
            bytes[i] = static_cast<char>(seed + static_cast<char>(i % 5));
        return bytes;
    }
};

// The files go first entry first; each is overwritten in place before it is
// deleted, as a second name of it kept outside the folder shows (the run
// asks before it wipes a file with other names, and is told Yes).
TEST_F(RealRunTest, SeveralFilesAreWipedInOrder) {
    fs::create_directory(dir.path() / "files");
    fs::create_directory(dir.path() / "links");
    const Names order = {"c.txt", "a.txt", "b.bin"};
    const std::size_t sizes[] = {0, 4097, 10000};
    Names dropped;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string path = dir / ("files/" + order[i]);
        writeFile(path, content(static_cast<char>('a' + i), sizes[i]));
        fs::create_hard_link(path, dir.path() / "links" / order[i]);
        dropped.push_back(path);
    }
    w.list.FilesDropped(dropped);
    w.boxes.answer = true;
    run.nagygombClick();

    // Each file is opened twice: refused for its other name, then allowed.
    Names twice;
    for (const std::string& path : dropped)
        twice.insert(twice.end(), {path, path});
    EXPECT_EQ(files.started, twice);
    EXPECT_TRUE(listFolder(dir.path() / "files").empty());
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        const std::string kept = readFile(dir / ("links/" + order[i]));
        EXPECT_EQ(kept.size(), sizes[i]);
        if (sizes[i] > 0) {
            EXPECT_NE(kept, content(static_cast<char>('a' + i), sizes[i]));
        }
    }
    EXPECT_EQ(w.list.count(), 0);
    EXPECT_EQ(w.status.text(), "All wiped out as well.");
    ASSERT_EQ(w.boxes.shown.size(), 3u);
    EXPECT_EQ(w.boxes.shown[2].title, "Warning...");
    EXPECT_TRUE(w.idle());
}

// A folder or a missing file as entry k of n: the entries before it are
// wiped, the run stops there with entries k to n left, and the folder and
// the files after it are untouched.
TEST_F(RealRunTest, AFolderOrAMissingFileStopsTheRunAtItsEntry) {
    struct Case {
        const char* what;
        bool folder;
        int k;
        int n;
    };
    const Case cases[] = {
        {"folder 2 of 3", true, 2, 3},
        {"missing 1 of 2", false, 1, 2},
        {"missing 3 of 3", false, 3, 3},
        {"folder 1 of 1", true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir here;
        test::FakeWindow win;
        platform::LinuxFileSystem disk;
        Shredder s{disk, clock};
        WipeRun r{win.list, s, win.controls};

        Names entries;
        for (int i = 1; i <= c.n; ++i) {
            const std::string path = here / ("entry" + std::to_string(i));
            if (i == c.k && c.folder) {
                fs::create_directory(path);
                writeFile(path + "/inside", "inside");
            } else if (i != c.k) {
                writeFile(path, "content " + std::to_string(i));
            }
            entries.push_back(path);
        }
        win.list.FilesDropped(entries);
        win.boxes.whileShown = [&](const FakeMessageBoxes::Box& box) {
            EXPECT_EQ(box.title, "Trouble...");
            EXPECT_EQ(box.icon, BoxIcon::Stop);
            EXPECT_EQ(win.mindbar.position(), c.k);
            EXPECT_EQ(win.mindbar.maximum(), c.n);
        };
        r.nagygombClick();

        EXPECT_EQ(win.boxes.shown.size(), 1u);
        EXPECT_EQ(win.status.text(), "Rename... ERROR!");
        EXPECT_EQ(win.list.entries(), Names(entries.begin() + (c.k - 1), entries.end()));
        Names left;
        for (int i = c.k; i <= c.n; ++i)
            if (i != c.k || c.folder)
                left.push_back("entry" + std::to_string(i));
        EXPECT_EQ(listFolder(here.path()), left);
        for (int i = c.k + 1; i <= c.n; ++i)
            EXPECT_EQ(readFile(here / ("entry" + std::to_string(i))),
                      "content " + std::to_string(i));
        if (c.folder) {
            EXPECT_EQ(listFolder(here.path() / ("entry" + std::to_string(c.k))), Names{"inside"});
        }
        EXPECT_TRUE(win.idle());
    }
}

// What is wiped is the exact bytes that were dropped: no name is trimmed,
// transcoded or shortened into another file's name.
TEST_F(RealRunTest, NamesAreWipedByTheirExactBytes) {
    const std::string latin1 = dir / "caf\xe9";    // not UTF-8
    const std::string utf8 = dir / "caf\xc3\xa9";  // the same word in UTF-8
    const std::string spaced = dir / " two words";
    const std::string notes = dir / "notes";
    std::string deep = dir.path().string();
    for (int i = 0; i < 4; ++i)
        deep += "/" + std::string(100, static_cast<char>('p' + i));
    fs::create_directories(deep);
    deep += "/file";
    ASSERT_GT(deep.size(), 400u);
    for (const std::string& path : {latin1, utf8, spaced, notes, deep})
        writeFile(path, "keep me? " + path);

    w.list.FilesDropped({latin1, notes + " ", spaced, deep});
    ASSERT_EQ(w.list.entries(), (Names{latin1, spaced, deep}));
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    run.nagygombClick();

    EXPECT_EQ(w.status.text(), "All wiped out as well.");
    EXPECT_EQ(files.started, (Names{latin1, spaced, deep}));
    EXPECT_FALSE(fs::exists(fs::path(latin1)));
    EXPECT_FALSE(fs::exists(fs::path(spaced)));
    EXPECT_FALSE(fs::exists(fs::path(deep)));
    EXPECT_EQ(readFile(utf8), "keep me? " + utf8);
    EXPECT_EQ(readFile(notes), "keep me? " + notes);
}

// A file that another descriptor holds open cannot be opened for the
// overwrite, root or not. The default error display says so with the
// window idle again and the entry first in the list.
TEST_F(RealRunTest, ARefusedOpenLeavesTheWindowIdle) {
    if (std::ifstream("/proc/sys/fs/leases-enable").get() == '0')
        GTEST_SKIP() << "file leases are turned off on this system";
    const std::string held = dir / "held";
    const std::string after = dir / "after";
    writeFile(held, "held open");
    writeFile(after, "after");
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);

    w.list.FilesDropped({held, after});
    run.nagygombClick();
    ::close(holder);
    ASSERT_EQ(w.boxes.errors.size(), 1u);
    EXPECT_EQ(w.boxes.errors[0].rfind("Cannot open file \"" + held + "\". ", 0), 0u)
        << w.boxes.errors[0];
    EXPECT_TRUE(w.idle());

    EXPECT_EQ(w.list.entries(), (Names{held, after}));
    EXPECT_EQ(w.status.text(), "Rename...");
    EXPECT_TRUE(w.boxes.shown.empty());
    EXPECT_EQ(listFolder(dir.path()), (Names{"after", "held"}));
    EXPECT_EQ(readFile(held), "held open");
    EXPECT_EQ(readFile(after), "after");
}

// The mount that holds `path`, as statx tells it; 0 when it cannot.
std::uint64_t mountIdOf(const std::string& path) {
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return 0;
    return sx.stx_mnt_id;
}

// A file wiped from a trash's files/ takes its info file with it, and the
// info files whose item was gone already: in the home trash, and in the
// trash of a file system the test's own table of mounts names. The home
// trash keeps an item, so its cache of folder sizes is left without the
// line of the item wiped, the cache's old copy shredded; the other trash
// is emptied, so its cache is shredded whole, as quarn-shred --trash does.
// A folder that only looks like a trash's (its own files/ and info/, found
// by no search) keeps the info file beside the file wiped, and an item
// without an info file goes alone.
TEST_F(RealRunTest, AFileWipedFromATrashTakesItsInfoFileAndSizeLine) {
    const std::string top = dir / "top";
    const std::string uid = std::to_string(platform::currentUser());
    fs::create_directories(top);
    const std::uint64_t mount = mountIdOf(top);
    if (mount == 0)
        GTEST_SKIP() << "the kernel does not tell the mount of a file (Linux 5.8 and later)";
    const std::string homeTrash = dir / "data/Trash";
    const std::string mountTrash = top + "/.Trash-" + uid;
    const std::string lookAlike = dir / "look-alike";
    for (const std::string& trash : {homeTrash, mountTrash, lookAlike}) {
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
        writeFile(trash + "/files/doc", content('d', 5000));
        writeFile(trash + "/info/doc.trashinfo", "[Trash Info]\nPath=/x/doc\n");
        writeFile(trash + "/directorysizes", "4096 1 doc\n8192 2 keep%20me\n");
    }
    writeFile(homeTrash + "/files/bare", "no info file");
    writeFile(homeTrash + "/files/keep me", "not listed");
    writeFile(homeTrash + "/info/keep me.trashinfo", "[Trash Info]\nPath=/x/keep me\n");
    for (const std::string& trash : {homeTrash, mountTrash})
        writeFile(trash + "/info/gone.trashinfo", "[Trash Info]\nPath=/x/gone\n");
    writeFile(dir / "mountinfo",
              std::to_string(mount) + " 1 0:99 / " + top + " rw shared:1 - ext4 /dev/x rw\n");

    platform::LinuxTrashLook trashes({dir / "data", dir / "mountinfo", platform::currentUser()});
    run.lookInTrashes(trashes);
    w.list.FilesDropped({homeTrash + "/files/doc", homeTrash + "/files/bare",
                         mountTrash + "/files/doc", lookAlike + "/files/doc"});
    run.nagygombClick();

    EXPECT_TRUE(w.list.entries().empty());
    EXPECT_EQ(w.status.text(), kAllWipedText);
    EXPECT_EQ(listFolder(homeTrash + "/files"), Names{"keep me"});
    EXPECT_EQ(readFile(homeTrash + "/directorysizes"), "8192 2 keep%20me\n");
    EXPECT_EQ(listFolder(homeTrash), (Names{"directorysizes", "files", "info"}));
    EXPECT_EQ(listFolder(homeTrash + "/info"), Names{"keep me.trashinfo"});
    EXPECT_EQ(listFolder(mountTrash + "/files"), Names{});
    EXPECT_EQ(listFolder(mountTrash), (Names{"files", "info"}));
    EXPECT_EQ(listFolder(mountTrash + "/info"), Names{});
    EXPECT_EQ(listFolder(lookAlike + "/info"), Names{"doc.trashinfo"});
    EXPECT_EQ(readFile(lookAlike + "/directorysizes"), "4096 1 doc\n8192 2 keep%20me\n");
    // The info files, the caches' old copies and the whole cache went
    // through the shredder, each by its own name.
    const std::pair<std::string, long> parts[] = {{"/doc.trashinfo", 2},
                                                  {"/gone.trashinfo", 2},
                                                  {"/directorysizes.quarn-old", 1},
                                                  {"/directorysizes", 1}};
    for (const auto& [part, times] : parts) {
        SCOPED_TRACE(part);
        EXPECT_EQ(std::count_if(files.started.begin(), files.started.end(),
                                [&part](const std::string& name) { return name.ends_with(part); }),
                  times);
    }
}

// What could not be done to a trash's cache of folder sizes is said after
// the item is wiped, with where its old copy is left: a copy an earlier
// run left aside keeps the cache as it was, and the old copy whose delete
// is refused is left under the shredder's last name for it. The trash
// keeps an item not listed, so its cache is rewritten, not shredded whole.
TEST_F(RealRunTest, TroubleWithTheTrashCacheOfFolderSizesIsSaid) {
    const std::string cache = "4096 1 doc\n8192 2 keep%20me\n";
    struct Case {
        const char* name;
        bool leftAside;    // an old copy is there before the run
        const char* left;  // beside the cache after the run
        std::string said;
        std::string cacheAfter;
    };
    const Case cases[] = {
        {"an old copy left aside before", true, "directorysizes.quarn-old",
         "Its trash's folder sizes (directorysizes): cannot be moved aside as "
         "directorysizes.quarn-old: File exists.",
         cache},
        {"the old copy not shredded", false, "XOMADRUL.$$$",
         "The old copy of its trash's folder sizes TRASH/directorysizes.quarn-old: "
         "delete failed: Input/output error.\r\nIt is left as TRASH/XOMADRUL.$$$",
         "8192 2 keep%20me\n"},
    };
    writeFile(dir / "mountinfo", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = dir / c.name;
        const std::string trash = data + "/Trash";
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
        writeFile(trash + "/files/doc", content('d', 100));
        writeFile(trash + "/info/doc.trashinfo", "[Trash Info]\nPath=/x/doc\n");
        writeFile(trash + "/directorysizes", cache);
        writeFile(trash + "/files/other", "not listed");
        if (c.leftAside)
            writeFile(trash + "/directorysizes.quarn-old", "left by an earlier run");
        files.keptIn = c.leftAside ? "" : trash;
        w.boxes.shown.clear();
        platform::LinuxTrashLook trashes({data, dir / "mountinfo", platform::currentUser()});
        run.lookInTrashes(trashes);
        w.list.FilesDropped({trash + "/files/doc", dir / "next"});
        run.nagygombClick();

        EXPECT_EQ(w.list.entries(), Names{dir / "next"});
        w.list.clear();
        Names left{"directorysizes", "files", "info", c.left};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(listFolder(trash), left);
        EXPECT_EQ(listFolder(trash + "/files"), Names{"other"});
        EXPECT_EQ(listFolder(trash + "/info"), Names{});
        EXPECT_EQ(readFile(trash + "/directorysizes"), c.cacheAfter);
        if (c.leftAside) {
            EXPECT_EQ(readFile(trash + "/directorysizes.quarn-old"), "left by an earlier run");
        }
        std::string said = c.said;
        for (std::size_t at; (at = said.find("TRASH")) != std::string::npos;)
            said.replace(at, 5, trash);
        ASSERT_EQ(w.boxes.shown.size(), 1u);
        EXPECT_EQ(w.boxes.shown[0].title, "Trouble...");
        EXPECT_EQ(w.boxes.shown[0].text, std::string(kTrashTroubleText) + "\r\n\r\n" + said);
    }
}

// An info file that cannot be shredded (an immutable flag refuses root
// too) stops the run after its item, which is gone from the list, with the
// "Trouble..." box saying what is left.
TEST_F(RealRunTest, AnInfoFileNotShreddedIsSaid) {
    const std::string trash = dir / "data/Trash";
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    writeFile(trash + "/files/doc", content('d', 100));
    writeFile(trash + "/info/doc.trashinfo", "[Trash Info]\nPath=/x/doc\n");
    writeFile(dir / "mountinfo", "");
    const std::string info = trash + "/info/doc.trashinfo";
    test::InodeFlag immutable(info, FS_IMMUTABLE_FL);
    if (!immutable.set())
        GTEST_SKIP() << "this file system takes no immutable flag, or this is not root";
    platform::LinuxTrashLook trashes({dir / "data", dir / "mountinfo", platform::currentUser()});
    run.lookInTrashes(trashes);
    w.list.FilesDropped({trash + "/files/doc", dir / "next"});
    run.nagygombClick();
    ASSERT_TRUE(immutable.clear());

    EXPECT_EQ(w.list.entries(), Names{dir / "next"});
    EXPECT_EQ(listFolder(trash + "/files"), Names{});
    EXPECT_EQ(listFolder(trash + "/info"), Names{"doc.trashinfo"});
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].title, "Trouble...");
    EXPECT_NE(w.boxes.shown[0].text.find(std::string(kTrashTroubleText) + "\r\n\r\nIts info file " +
                                         info + ": "),
              std::string::npos)
        << w.boxes.shown[0].text;
}

// A symbolic link in a trash's files/ is refused, kept where it is listed
// with its info file, and the run goes on: the next item and the file
// after it are wiped, and the "Trouble..." box names the link at the end.
// What the link points to keeps its bytes.
TEST_F(RealRunTest, ALinkItemOfTheTrashIsKeptAndTheRunGoesOn) {
    const std::string trash = dir / "data/Trash";
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    writeFile(dir / "bait", "bait bytes");
    fs::create_symlink(dir / "bait", trash + "/files/link");
    writeFile(trash + "/info/link.trashinfo", "[Trash Info]\nPath=/x/link\n");
    writeFile(trash + "/files/doc", content('d', 100));
    writeFile(trash + "/info/doc.trashinfo", "[Trash Info]\nPath=/x/doc\n");
    writeFile(dir / "next", "next");
    writeFile(dir / "mountinfo", "");
    platform::LinuxTrashLook trashes({dir / "data", dir / "mountinfo", platform::currentUser()});
    run.lookInTrashes(trashes);
    w.list.FilesDropped({trash + "/files/link", trash + "/files/doc", dir / "next"});
    run.nagygombClick();

    EXPECT_EQ(w.list.entries(), Names{trash + "/files/link"});
    EXPECT_EQ(listFolder(trash + "/files"), Names{"link"});
    EXPECT_EQ(listFolder(trash + "/info"), Names{"link.trashinfo"});
    EXPECT_FALSE(fs::exists(dir / "next"));
    EXPECT_EQ(readFile(dir / "bait"), "bait bytes");
    EXPECT_EQ(w.status.text(), kTrashKeptText);
    ASSERT_EQ(w.boxes.shown.size(), 1u);
    EXPECT_EQ(w.boxes.shown[0].title, "Trouble...");
    EXPECT_EQ(w.boxes.shown[0].text,
              std::string(kTrashKeptTrouble) + "\r\n" + trash + "/files/link: is a symbolic link.");
}

}  // namespace
}  // namespace quarn
