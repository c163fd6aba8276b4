// The finding of the user's trashes on real folders: a temporary folder
// stands for the data folder, and others for file systems, named in a
// mount table of the test's own, so that the machine's own trashes are
// never seen.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as_nobody.h"
#include "quarn/platform/trash_places.h"
#include "quarn/test/temp_dir.h"

namespace quarn::platform {
namespace {

using quarn::test::TempDir;
using quarn::test::writeFile;
namespace fs = std::filesystem;

// The mount that holds `path`, as statx tells it; 0 when it cannot.
std::uint64_t mountIdOf(const std::string& path) {
    // statx can succeed yet leave STATX_MNT_ID out of stx_mask when the kernel cannot tell mount
    // ids, so both the return value and the mask bit are checked; either failure gives 0, which
    // SetUp takes as its cue to skip.
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return 0;
    return sx.stx_mnt_id;
}

// A line of a mount table that says `path` is a mount of `type` with the
// mount id `id`.
std::string mountLine(std::uint64_t id, const std::string& path, const std::string& type) {
    // The fields follow the kernel's mountinfo layout: mount id, parent id, major:minor, root,
    // mount point, mount options, an optional field, the "-" separator, type, source and super
    // options; mountLine(42, "/t/top", "ext4") gives "42 1 0:99 / /t/top rw shared:1 - ext4 /dev/x
    // rw".
    return std::to_string(id) + " 1 0:99 / " + path + " rw shared:1 - " + type + " /dev/x rw\n";
}

void makeFolder(const std::string& path, mode_t mode) {
    // create_directories never sets the sticky bit and its mode is cut by the umask, so the exact
    // mode, such as 01777 for a shared .Trash, is set afterwards by chmod, on the last folder of
    // the path only.
    fs::create_directories(path);
    // An ASSERT in a void helper returns from the helper only; the calling test records the
    // failure and goes on.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Each found trash carries a handle that findTrashes opened; closing them after each search keeps
// the loops from piling up descriptors.
void closeAll(const TrashSearch& search) {
    for (const TrashFolder& trash : search.found)
        closeTrashHandle(trash.handle);
}

// A data folder `home` and a file system `top`, in a temporary folder.
class TrashLayout : public ::testing::Test {
public:
    void SetUp() override {
        home = dir / "home";
        top = dir / "top";
        fs::create_directories(home);
        fs::create_directories(top);
        // The table's line for top must carry the id the kernel gives for top itself: a line with
        // any other id is passed over, as the "covered by another mount since" case shows.
        id = mountIdOf(top);
        if (id == 0)
            GTEST_SKIP() << "the kernel does not tell the mount of a file (Linux 5.8 and later)";
        places.dataHome = home;
        // The search reads this file and never the machine's own table; each test writes it before
        // searching.
        places.mountTable = dir / "mountinfo";
        // The uid decides which .Trash/UID and .Trash-UID names are sought and whose ownership is
        // required; the first test changes it per case.
        places.uid = currentUser();
    }

    // Replaces the whole file, so each call describes every mount the next search sees.
    void table(const std::string& text) { writeFile(places.mountTable, text); }

    // Public, for the cases' lambdas to lay out.
    TempDir dir;
    std::string home, top;
    std::uint64_t id = 0;
    TrashPlaces places;
};

TEST_F(TrashLayout, FindsEachTrashLaidOutRightAndSaysWhyOthersAreSkipped) {
    // A uid one above this user's: folders made under its number still belong to this user, so a
    // search as that uid finds them owned by someone else.
    const std::string uid = std::to_string(currentUser());
    const std::string other = std::to_string(currentUser() + 1);
    const struct {
        const char* name;
        std::function<void(TrashLayout&)> lay;
        std::vector<std::string> found;    // relative to the temporary folder
        std::vector<std::string> skipped;  // "PATH: WHY", the same
        std::uint64_t uid = 0;             // 0: this user; 1: another one
    } cases[] = {
        {"nothing", [](TrashLayout&) {}, {}, {}},
        {"the home trash",
         [](TrashLayout& t) { makeFolder(t.home + "/Trash", 0700); },
         {"home/Trash"},
         {}},
        {"a home trash that is a link",
         [](TrashLayout& t) {
             // The link reaches a proper 0700 folder, yet the home trash is refused: a link is not
             // followed even to a folder that would pass.
             makeFolder(t.dir / "elsewhere", 0700);
             fs::create_directory_symlink(t.dir / "elsewhere", t.home + "/Trash");
         },
         {},
         {"home/Trash: a symbolic link"}},
        {"the user's folder of a sticky .Trash",
         [&](TrashLayout& t) {
             makeFolder(t.top + "/.Trash", 01777);
             makeFolder(t.top + "/.Trash/" + uid, 0700);
         },
         {"top/.Trash/" + uid},
         {}},
        {"the user's own .Trash-UID",
         [&](TrashLayout& t) { makeFolder(t.top + "/.Trash-" + uid, 0700); },
         {"top/.Trash-" + uid},
         {}},
        {"both, and the home trash, each found",
         [&](TrashLayout& t) {
             // The vectors are compared in order, so the home trash comes first, then the user's
             // folder in the shared .Trash, then .Trash-UID.
             makeFolder(t.home + "/Trash", 0700);
             makeFolder(t.top + "/.Trash", 01777);
             makeFolder(t.top + "/.Trash/" + uid, 0700);
             makeFolder(t.top + "/.Trash-" + uid, 0700);
         },
         {"home/Trash", "top/.Trash/" + uid, "top/.Trash-" + uid},
         {}},
        {"a .Trash that is a link to a sticky folder",
         [&](TrashLayout& t) {
             // What the link reaches, a sticky folder holding the user's folder, would pass every
             // check; .Trash itself being a link is enough to skip it.
             makeFolder(t.dir / "shared", 01777);
             makeFolder(t.dir / ("shared/" + uid), 0700);
             fs::create_directory_symlink(t.dir / "shared", t.top + "/.Trash");
         },
         {},
         {"top/.Trash: a symbolic link"}},
        {"a .Trash without the sticky bit",
         [&](TrashLayout& t) {
             // The UID folder inside is laid out right, but a world-writable .Trash without the
             // sticky bit is refused as a whole.
             makeFolder(t.top + "/.Trash", 0777);
             makeFolder(t.top + "/.Trash/" + uid, 0700);
         },
         {},
         {"top/.Trash: it has no sticky bit"}},
        {"a .Trash that is a file",
         [&](TrashLayout& t) { writeFile(t.top + "/.Trash", "x"); },
         {},
         {"top/.Trash: not a folder"}},
        {"a .Trash/UID that is a link",
         [&](TrashLayout& t) {
             makeFolder(t.top + "/.Trash", 01777);
             makeFolder(t.dir / "mine", 0700);
             fs::create_directory_symlink(t.dir / "mine", t.top + "/.Trash/" + uid);
         },
         {},
         {"top/.Trash/" + uid + ": a symbolic link"}},
        {"a .Trash-UID that is a link",
         [&](TrashLayout& t) {
             makeFolder(t.dir / "mine", 0700);
             fs::create_directory_symlink(t.dir / "mine", t.top + "/.Trash-" + uid);
         },
         {},
         {"top/.Trash-" + uid + ": a symbolic link"}},
        // The folders are this user's; the search is for another one.
        {"a .Trash-UID not owned by the user",
         [&](TrashLayout& t) { makeFolder(t.top + "/.Trash-" + other, 0700); },
         {},
         {"top/.Trash-" + other + ": not owned by this user"},
         1},
        {"a .Trash/UID not owned by the user",
         [&](TrashLayout& t) {
             makeFolder(t.top + "/.Trash", 01777);
             makeFolder(t.top + "/.Trash/" + other, 0700);
         },
         {},
         {"top/.Trash/" + other + ": not owned by this user"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty home and top folders, and the link targets some cases make
        // beside them are removed too, so no case sees another's layout.
        fs::remove_all(home);
        fs::remove_all(top);
        fs::remove_all(dir / "elsewhere");
        fs::remove_all(dir / "shared");
        fs::remove_all(dir / "mine");
        fs::create_directories(home);
        fs::create_directories(top);
        c.lay(*this);
        table(mountLine(id, top, "ext4"));
        // A c.uid of 1 makes the search for the uid called other above; 0 keeps this user.
        places.uid = currentUser() + c.uid;
        const TrashSearch search = findTrashes(places);
        closeAll(search);
        EXPECT_EQ(search.mountTableError, "");
        std::vector<std::string> found, skipped;
        // The trailing slash makes the cut paths relative: with the temporary folder at /tmp/q,
        // /tmp/q/top/.Trash-1000 becomes top/.Trash-1000.
        const std::string base = dir.path().string() + "/";
        for (const TrashFolder& trash : search.found)
            found.push_back(trash.path.substr(base.size()));
        EXPECT_EQ(found, c.found);
        ASSERT_EQ(search.skipped.size(), c.skipped.size());
        for (std::size_t i = 0; i < c.skipped.size(); ++i) {
            const std::string said =
                search.skipped[i].path.substr(base.size()) + ": " + search.skipped[i].why;
            // rfind at position 0 tests for a prefix: the reason given may go on past the words
            // expected and still match.
            EXPECT_EQ(said.rfind(c.skipped[i], 0), 0u) << said;
        }
    }
}

TEST_F(TrashLayout, LooksOnlyAtLocalMountsThatAreStillThere) {
    const std::string own = "/.Trash-" + std::to_string(currentUser());
    makeFolder(top + own, 0700);
    // The one folder is listed as each kind of mount: a bind mount listed twice is searched once,
    // network, automounter and user-space types not at all, nor a line whose id no longer matches
    // top's or whose point no longer exists.
    const struct {
        const char* name;
        std::string table;
        std::size_t found;
    } cases[] = {
        {"a local file system", mountLine(id, top, "ext4"), 1},
        {"listed twice (a bind mount)", mountLine(id, top, "ext4") + mountLine(id, top, "xfs"), 1},
        {"over the network", mountLine(id, top, "nfs4"), 0},
        {"the automounter", mountLine(id, top, "autofs"), 0},
        {"user space", mountLine(id, top, "fuse.sshfs"), 0},
        {"covered by another mount since", mountLine(id + 100000, top, "ext4"), 0},
        {"gone", mountLine(id, dir / "nowhere", "ext4"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table(c.table);
        const TrashSearch search = findTrashes(places);
        closeAll(search);
        EXPECT_EQ(search.found.size(), c.found);
        // Mounts passed over leave nothing in skipped, which holds only trashes looked at and
        // refused.
        EXPECT_TRUE(search.skipped.empty());
    }

    // Without a table the search still returns, with the system's message for the missing file in
    // mountTableError.
    places.mountTable = dir / "no-table";
    const TrashSearch search = findTrashes(places);
    closeAll(search);
    EXPECT_NE(search.mountTableError.find("No such file"), std::string::npos);
}

// A file system whose top the user may not look in (a boot partition of
// root's) holds no trash of theirs: it is passed over without a word.
TEST_F(TrashLayout, ATopTheUserMayNotEnterIsPassedOverInSilence) {
    using quarn::test::kNobodyUser;
    // chown can give the folder to nobody only as root; as any other user the call fails, which
    // the ASSERT accepts so that the skip below is reached.
    makeFolder(top + "/.Trash-" + std::to_string(kNobodyUser), 0700);
    ASSERT_EQ(
        chown((top + "/.Trash-" + std::to_string(kNobodyUser)).c_str(), kNobodyUser, kNobodyUser),
        geteuid() == 0 ? 0 : -1);
    // Only top's owner may now list or enter it, so nobody is refused at top itself.
    ASSERT_EQ(chmod(top.c_str(), 0700), 0);
    // The temporary folder is opened to everyone so nobody's path reaches top, and the refusal it
    // meets is at top and nowhere above.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    table(mountLine(id, top, "ext4"));
    places.dataHome.clear();
    places.uid = kNobodyUser;
    // The child searching as nobody answers 0 only when nothing was found, nothing skipped and no
    // table error given.
    const int answer = quarn::test::runAsNobody([&] {
        const TrashSearch search = findTrashes(places);
        return search.found.empty() && search.skipped.empty() && search.mountTableError.empty() ? 0
                                                                                                : 1;
    });
    // runAsNobody gives -1 when it cannot change user.
    if (answer == -1)
        GTEST_SKIP() << "cannot run as user nobody: not root";
    EXPECT_EQ(answer, 0);
    // Root may look, and finds nobody's trash there.
    const TrashSearch search = findTrashes(places);
    closeAll(search);
    EXPECT_EQ(search.found.size(), 1u);
}

TEST_F(TrashLayout, ReadsItemsInfoFilesAndTheCache) {
    const std::string trash = home + "/Trash";
    makeFolder(trash + "/files/folder", 0700);
    makeFolder(trash + "/info", 0700);
    writeFile(trash + "/files/a", "a");
    writeFile(trash + "/files/folder/inner", "i");
    writeFile(trash + "/info/a.trashinfo", "[Trash Info]\nPath=/a\n");
    writeFile(trash + "/directorysizes", "1 1 folder\n");
    // An empty table names no mounts, so the home trash is the only one found.
    table("");
    const TrashSearch search = findTrashes(places);
    ASSERT_EQ(search.found.size(), 1u);
    // readTrash works through the search's handle, so it runs before closeAll closes it.
    TrashContents contents = readTrash(search.found[0].handle);
    closeAll(search);
    // The test does not rely on the order readTrash lists entries in, so it sorts them by name.
    std::sort(contents.items.begin(), contents.items.end(),
              [](const TrashEntry& a, const TrashEntry& b) { return a.name < b.name; });
    ASSERT_EQ(contents.items.size(), 2u);
    EXPECT_EQ(contents.items[0].name, "a");
    EXPECT_FALSE(contents.items[0].folder);
    EXPECT_EQ(contents.items[1].name, "folder");
    EXPECT_TRUE(contents.items[1].folder);
    EXPECT_EQ(contents.infos, std::vector<std::string>{"a.trashinfo"});
    EXPECT_TRUE(contents.directorySizes);
    EXPECT_TRUE(contents.problems.empty());
    // The handles reach the folders, whatever becomes of their paths.
    fs::rename(trash, home + "/moved");
    struct stat st {};
    EXPECT_EQ(lstat(pathThroughHandle(contents.files, "a").c_str(), &st), 0);
    EXPECT_EQ(lstat(pathThroughHandle(contents.info, "a.trashinfo").c_str(), &st), 0);
    // These handles came from readTrash, apart from the search's, and are the caller's to close.
    closeTrashHandle(contents.files);
    closeTrashHandle(contents.info);
}

TEST_F(TrashLayout, AFilesFolderThatIsALinkIsNotFollowed) {
    const std::string trash = home + "/Trash";
    makeFolder(trash, 0700);
    makeFolder(dir / "elsewhere", 0700);
    writeFile(dir / "elsewhere/precious", "p");
    fs::create_directory_symlink(dir / "elsewhere", trash + "/files");
    table("");
    const TrashSearch search = findTrashes(places);
    ASSERT_EQ(search.found.size(), 1u);
    const TrashContents contents = readTrash(search.found[0].handle);
    closeAll(search);
    // -1 shows no handle was opened for the linked files folder, so nothing through it is listed.
    EXPECT_EQ(contents.files, -1);
    EXPECT_TRUE(contents.items.empty());
    EXPECT_EQ(contents.problems, std::vector<std::string>{"files: a symbolic link"});
    EXPECT_FALSE(contents.directorySizes);
}

// The window's listing: every item of every trash with where it was
// trashed from (a relative path from the top of its file system), a folder
// marked, and a trash passed over said.
TEST_F(TrashLayout, TheWindowsListingTellsEachItemsOrigin) {
    const std::string own = top + "/" + ownTrashName(currentUser());
    for (const std::string& trash : {home + "/Trash", own}) {
        makeFolder(trash + "/files", 0700);
        makeFolder(trash + "/info", 0700);
    }
    writeFile(home + "/Trash/files/a", "a");
    writeFile(home + "/Trash/info/a.trashinfo", "[Trash Info]\nPath=/home/u/a\n");
    makeFolder(own + "/files/d", 0700);
    // A relative Path is joined to the top of the trash's file system: sub/d in a trash on top
    // gives the origin top + "/sub/d".
    writeFile(own + "/info/d.trashinfo", "[Trash Info]\nPath=sub/d\n");
    // An item with no info file still appears, with an empty origin.
    writeFile(own + "/files/bare", "no info file");
    makeFolder(top + "/.Trash", 0777);  // no sticky bit
    table(mountLine(id, top, "ext4"));

    // list() both searches for the trashes and reads each one, gathering the items and the
    // problems of both steps.
    const TrashListing listing = LinuxTrashLook(places).list();
    std::vector<std::string> items;
    for (const TrashItem& item : listing.items)
        items.push_back(item.path + " <" + item.origin + ">" + (item.folder ? " folder" : "") +
                        (item.home ? " home" : ""));
    // Sorted, since the items of the two trashes come in no order the test relies on; each reads
    // as path, origin in angle brackets, then the folder and home marks.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{home + "/Trash/files/a </home/u/a> home",
                                               own + "/files/bare <>",
                                               own + "/files/d <" + top + "/sub/d> folder"}));
    ASSERT_EQ(listing.problems.size(), 1u);
    EXPECT_EQ(
        listing.problems[0].rfind(top + "/.Trash: not used as a trash: it has no sticky bit", 0),
        0u)
        << listing.problems[0];
}

// What is read whole cannot hang the program or fill its memory: a FIFO
// (no writer ever comes) or a device as an info file or as the table of
// mounts is refused at once, and an info file longer than any path could
// make it is not read; a kernel's file that says it is empty (/proc's
// mount table) is read to its end.
TEST_F(TrashLayout, FilesReadWholeCannotHang) {
    const std::string trash = home + "/Trash";
    makeFolder(trash + "/files", 0700);
    makeFolder(trash + "/info", 0700);
    writeFile(trash + "/files/a", "a");
    const std::string info = trash + "/info/a.trashinfo";
    const std::string table = dir / "mountinfo";
    struct Case {
        const char* what;
        std::function<bool(const std::string& at)> make;  // false: cannot be made here
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0600) == 0; }},
        {"/dev/zero",
         [](const std::string& at) {
             return mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;  // as root
         }},
        {"longer than an info file may be",
         [](const std::string& at) {
             // A valid head followed by 64 << 10, that is 65536, bytes of '#': too long to be
             // read, so the item's origin stays empty.
             writeFile(at, "[Trash Info]\nPath=/a\n" + std::string(std::size_t{64} << 10, '#'));
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(info);
        fs::remove(table);
        // The FIFO and the device are put both in the info file's place and in the table's; the
        // long file only in the info file's. A case that cannot be made, as the device without
        // root, is left out with a note, not failed.
        if (!c.make(info) ||
            (std::string(c.what) != "longer than an info file may be" && !c.make(table))) {
            std::cout << "\"" << c.what << "\" cannot be made here: left out\n";
            continue;
        }
        // Where no special table was made a normal one is written; inside this test table names
        // the local path, so the member that writes the table is reached through this->.
        if (!fs::exists(table))
            this->table(mountLine(id, top, "ext4"));
        const TrashListing listing = LinuxTrashLook(places).list();
        // The item is listed whatever its info file is, with an empty origin because that file was
        // not read.
        ASSERT_EQ(listing.items.size(), 1u);
        EXPECT_EQ(listing.items[0].origin, "");
        if (!fs::is_regular_file(table)) {
            EXPECT_EQ(listing.problems,
                      std::vector<std::string>{table + ": not a regular file; "
                                                       "the trashes of other file systems were "
                                                       "not looked for"});
        }
    }
    // The kernel's own table, which says it is empty.
    places.mountTable = "/proc/self/mountinfo";
    // The kernel's mountinfo reports a size of zero though it holds lines, so a reader stopping at
    // the reported size would get nothing; the search must read it without error.
    const TrashSearch search = findTrashes(places);
    EXPECT_EQ(search.mountTableError, "");
    closeAll(search);
}

}  // namespace
}  // namespace quarn::platform
