// The walk through a folder on real files, through the Linux file layer:
// tree shapes (nested, links and special files inside, hard links, deeper
// than PATH_MAX, deeper than the handles it may hold, an immutable file deep
// inside), and folders swapped for links to bait while it runs, injected at
// its calls. Every bait byte and name stays as it was.
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/as_nobody.h"
#include "quarn/engine/tree_walk.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/test/fakes.h"
#include "quarn/test/forwarding_file_system.h"
#include "quarn/test/memory_file_system.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;
using Tree = std::map<std::string, std::string>;

// Every entry under `root`, by its path below it: a file's bytes, "/" for a
// folder, "-> target" for a link, "|" for anything else. Links are not
// followed.
Tree snapshot(const fs::path& root) {
    Tree tree;
    if (!fs::exists(fs::symlink_status(root)))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            tree[name] = "/";
        else if (fs::is_regular_file(status))
            tree[name] = readFile(it->path().string());
        else
            tree[name] = "|";
    }
    return tree;
}

// The Linux file layer, with a hook before every call that names an entry,
// and a count of the folder handles open at once.
class WalkedFileSystem : public test::ForwardingFileSystem {
public:
    WalkedFileSystem() : ForwardingFileSystem(real) {}

    // Called with the call's name and the entry it names.
    std::function<void(const std::string& call, const std::string& name)> before;
    std::size_t foldersOpen = 0, mostFoldersOpen = 0;

    Result<int> openFolder(const std::string& path) override {
        return counted(ForwardingFileSystem::openFolder(path));
    }
    Result<int> openSubfolder(int folder, const std::string& name) override {
        hook("openSubfolder", name);
        return counted(ForwardingFileSystem::openSubfolder(folder, name));
    }
    Result<OpenFile> openFile(int folder, const std::string& name) override {
        hook("openFile", name);
        return ForwardingFileSystem::openFile(folder, name);
    }
    Result<void> removeFolder(int folder, const std::string& name) override {
        hook("removeFolder", name);
        return ForwardingFileSystem::removeFolder(folder, name);
    }
    void close(int handle) override {
        if (folders_.erase(handle))
            --foldersOpen;
        ForwardingFileSystem::close(handle);
    }

    platform::LinuxFileSystem real;

private:
    void hook(const std::string& call, const std::string& name) {
        if (before)
            before(call, name);
    }
    Result<int> counted(Result<int> handle) {
        if (handle.ok()) {
            folders_.insert(*handle);
            mostFoldersOpen = std::max(mostFoldersOpen, ++foldersOpen);
        }
        return handle;
    }
    std::set<int> folders_;
};

// What the walk said: every line "shown: why" of what it kept, and the
// failures of the items it handed out.
struct Said : WalkObserver {
    std::vector<std::string> lines;
    bool failed = false;  // something said keeps the folder given
    void kept(const std::string& shown, const std::string& why, bool failing) override {
        lines.push_back(shown + ": " + why);
        failed = failed || failing;
    }
};

// Walks `root` to its end on one thread, shredding each file with one
// pass as quarn-shred would, and removing everything else by its name.
Said walk(FileSystem& files, const std::string& root, WalkOptions options = {}) {
    test::FixedClock clock(1, 2);
    Shredder shredder(files, clock);
    ShredObserver quiet;
    Said said;
    TreeWalk walk(files, root, options, said);
    WalkItem item;
    for (TreeWalk::Next next; (next = walk.next(item)) != TreeWalk::Next::end;) {
        EXPECT_EQ(next, TreeWalk::Next::item) << "nothing is in flight, yet the walk waits";
        if (next != TreeWalk::Next::item)
            break;
        Outcome outcome;
        if (item.kind == WalkItem::Kind::file) {
            ShredOptions shred;
            shred.passes = 1;
            shred.allowLinks = options.links;
            shred.folder = item.folder;
            shred.entry = item.name;
            shred.expect = item.identity;
            shred.renameLock = item.renameLock;
            outcome = shredder.shred(item.shown, shred, quiet);
        } else {
            outcome = removeByName(files, item, nullptr, quiet);
        }
        if (!outcome.destroyed()) {
            said.lines.push_back(item.shown + ": " + outcome.reason);
            said.failed = true;
        }
        walk.finished(item, outcome.destroyed(), outcome.otherNames);
    }
    EXPECT_EQ(walk.failed(), said.failed);
    return said;
}

class TreeWalkTest : public ::testing::Test {
public:
    // The tree to walk is `d`; bait lies beside it.
    void SetUp() override {
        fs::create_directories(dir.path() / "bait" / "inner");
        writeFile(dir / "bait/secret", "bait bytes");
        writeFile(dir / "bait/inner/deep", "deeper bait");
        fs::create_directory(dir.path() / "d");
        bait = snapshot(dir.path() / "bait");
    }
    void TearDown() override {
        EXPECT_EQ(snapshot(dir.path() / "bait"), bait) << "the bait changed";
    }
    std::string d(const std::string& below = "") const {
        return below.empty() ? dir / "d" : dir / ("d/" + below);
    }

    TempDir dir;
    Tree bait;
    WalkedFileSystem files;
};

// Shapes of trees, each walked to its end: what is left, and what was said.
TEST_F(TreeWalkTest, TreeShapes) {
    struct Case {
        const char* name;
        std::function<void(TreeWalkTest&)> make;
        bool links;
        Tree left;  // below the temporary folder's `d`; empty: `d` is gone
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"nested folders, empty ones too",
         [](TreeWalkTest& t) {
             fs::create_directories(t.d("a/b/c"));
             fs::create_directories(t.d("a/empty"));
             fs::create_directories(t.d("x"));
             writeFile(t.d("top"), "1");
             writeFile(t.d("a/mid"), std::string(70000, 'm'));
             writeFile(t.d("a/b/c/bottom"), "3");
             writeFile(t.d("x/XOMADRUL.$A$"), "a temporary name taken already");
         },
         false,
         {},
         {}},
        {"links to a bait folder and a bait file, a FIFO and a socket",
         [](TreeWalkTest& t) {
             fs::create_directories(t.d("a"));
             fs::create_directory_symlink(t.dir / "bait", t.d("a/to-folder"));
             fs::create_symlink(t.dir / "bait/secret", t.d("to-file"));
             fs::create_symlink("nowhere", t.d("a/dangling"));
             ASSERT_EQ(mkfifo(t.d("a/fifo").c_str(), 0600), 0);
             ASSERT_TRUE(test::makeSocket(t.d("socket")));
         },
         false,
         {},
         {}},
        {"a hard link inside, without --links: both names and their folders stay",
         [](TreeWalkTest& t) {
             fs::create_directories(t.d("a"));
             fs::create_directories(t.d("b"));
             writeFile(t.d("a/one"), "linked");
             fs::create_hard_link(t.d("a/one"), t.d("b/two"));
             writeFile(t.d("b/plain"), "goes");
         },
         false,
         {{"a", "/"}, {"a/one", "linked"}, {"b", "/"}, {"b/two", "linked"}},
         {"a/one: it has 1 other name, whose contents would be destroyed too",
          "a: kept: it is not empty",
          "b/two: it has 1 other name, whose contents would be destroyed too",
          "b: kept: it is not empty", ": kept: it is not empty"}},
        {"a hard link inside, with --links: shredded once, the other name removed",
         [](TreeWalkTest& t) {
             fs::create_directories(t.d("a"));
             fs::create_directories(t.d("b"));
             writeFile(t.d("a/one"), "linked");
             fs::create_hard_link(t.d("a/one"), t.d("b/two"));
             fs::create_hard_link(t.d("a/one"), t.d("a/three"));
         },
         true,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(d());
        fs::create_directory(d());
        c.make(*this);
        const Said said = walk(files, d(), {c.links, 256, nullptr, {}, true});
        Tree left = snapshot(d());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(fs::exists(fs::symlink_status(d())), !c.left.empty() || !c.said.empty());
        std::set<std::string> expected, got;
        for (const std::string& line : c.said)
            expected.insert(d() + (line[0] == ':' ? "" : "/") + line);
        for (const std::string& line : said.lines)
            got.insert(line);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(files.foldersOpen, 0u);
    }
}

// A chain of folders whose full path is twice PATH_MAX, made from handle to
// handle, with a file at the bottom: all of it goes.
TEST_F(TreeWalkTest, DeeperThanPathMax) {
    const std::string name(200, 'n');
    int at = open(d().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    for (std::size_t length = 0; length < 2 * PATH_MAX; length += name.size() + 1) {
        ASSERT_EQ(mkdirat(at, name.c_str(), 0700), 0);
        const int below = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(at);
        ASSERT_GE(below, 0);
        at = below;
    }
    const int file = openat(at, "bottom", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "deep", 4), 4);
    close(file);
    close(at);
    const Said said = walk(files, d());
    EXPECT_TRUE(said.lines.empty()) << said.lines.front();
    EXPECT_FALSE(fs::exists(d()));
}

// Deeper than the handles the walk may hold: it closes the folders above
// and comes back through "..", checked; a folder moved meanwhile so that
// ".." leads elsewhere is not gone back into, and what is left stays.
TEST_F(TreeWalkTest, DeeperThanItsHandles) {
    std::string path = "a";
    for (int i = 0; i < 12; ++i, path += "/a")
        writeFile((fs::create_directories(d(path)), d(path + "/f")), "level " + std::to_string(i));
    Said said = walk(files, d(), {false, 3, nullptr, {}, true});
    EXPECT_TRUE(said.lines.empty()) << said.lines.front();
    EXPECT_FALSE(fs::exists(d()));
    // One more for a moment: the folder above, reopened before the one
    // left is closed.
    EXPECT_LE(files.mostFoldersOpen, 4u);

    fs::create_directories(d("a/b/c"));
    fs::create_directories(dir.path() / "elsewhere");
    writeFile(d("a/b/c/f"), "f");
    bool moved = false, bottom = false;
    files.before = [&](const std::string& call, const std::string& name) {
        bottom = bottom || (call == "openFile" && name == "f");
        if (call == "openSubfolder" && name == ".." && bottom && !moved) {
            moved = true;
            fs::rename(d("a/b"), dir / "elsewhere/b");
        }
    };
    said = walk(files, d(), {false, 2, nullptr, {}, true});
    EXPECT_TRUE(moved);
    EXPECT_EQ(said.lines, std::vector<std::string>{
                              d("a") + ": cannot be reached again from the folder below it "
                                       "(moved meanwhile): the walk did not go back into it; "
                                       "what is left in it is kept"});
    EXPECT_EQ(snapshot(d()), (Tree{{"a", "/"}}));
    EXPECT_EQ(snapshot(dir.path() / "elsewhere"), (Tree{{"b", "/"}}));
    EXPECT_EQ(files.foldersOpen, 0u);
}

// A subfolder swapped for a link to the bait folder, at the moment the walk
// enters it and while its files are being shredded: the link is never
// followed, and the folders that lost their own name stay.
TEST_F(TreeWalkTest, SubfolderSwappedForALinkToBait) {
    struct Case {
        const char* name;
        const char* call;   // the swap comes before this call ...
        const char* entry;  // ... on this entry
        Tree left;          // below `d`
        Tree moved;         // the real subfolder, moved beside `d`
        std::string said;
    };
    const std::string link = "-> " + (dir / "bait");
    const std::vector<Case> cases = {
        {"during the walk: once its folder was read",
         "openSubfolder",
         "sub",
         {{"sub", link}},
         {{"f", "in sub"}, {"g", "in sub too"}},
         "sub: is a symbolic link since its folder was read: not followed"},
        {"during the shreds: once it was entered",
         "openFile",
         "f",
         {{"sub", link}},
         {},
         "sub: another entry took its name since its folder was read; nothing was removed"},
        {"when it is removed",
         "removeFolder",
         "XOMADRUL.$$$",
         {{"XOMADRUL.$$$", link}},
         {},
         "sub: cannot remove it: Not a directory; it is left as " + d("XOMADRUL.$$$")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(d());
        fs::remove_all(dir / "moved");
        fs::create_directories(d("sub"));
        writeFile(d("sub/f"), "in sub");
        writeFile(d("sub/g"), "in sub too");
        bool swapped = false;
        files.before = [&](const std::string& call, const std::string& name) {
            if (swapped || call != c.call || name != c.entry)
                return;
            swapped = true;
            const std::string at = c.call == std::string("removeFolder") ? d(c.entry) : d("sub");
            fs::rename(at, dir / "moved");
            fs::create_directory_symlink(dir / "bait", at);
        };
        const Said said = walk(files, d());
        files.before = nullptr;
        EXPECT_TRUE(swapped);
        EXPECT_EQ(snapshot(d()), c.left);
        EXPECT_EQ(snapshot(dir / "moved"), c.moved);
        EXPECT_EQ(said.lines, (std::vector<std::string>{d(c.said.substr(0, c.said.find(':'))) +
                                                            c.said.substr(c.said.find(':')),
                                                        d() + ": kept: it is not empty"}));
    }
}

// A file that cannot be destroyed deep inside keeps its own folder and every
// folder above it, and only those.
TEST_F(TreeWalkTest, AnImmutableFileKeepsItsFoldersAndOnlyThose) {
    fs::create_directories(d("a/b"));
    fs::create_directories(d("a/sibling"));
    fs::create_directories(d("c"));
    writeFile(d("a/b/fixed"), "fixed stays");
    writeFile(d("a/b/other"), "goes");
    writeFile(d("a/sibling/f"), "goes");
    writeFile(d("a/f"), "goes");
    writeFile(d("c/f"), "goes");
    test::InodeFlag immutable(d("a/b/fixed"), FS_IMMUTABLE_FL);
    if (!immutable.set())
        GTEST_SKIP() << "the temporary folder's file system cannot make a file immutable here";
    const Said said = walk(files, d());
    EXPECT_EQ(snapshot(d()), (Tree{{"a", "/"}, {"a/b", "/"}, {"a/b/fixed", "fixed stays"}}));
    EXPECT_EQ(said.lines, (std::vector<std::string>{d("a/b/fixed") + ": Operation not permitted",
                                                    d("a/b") + ": kept: it is not empty",
                                                    d("a") + ": kept: it is not empty",
                                                    d() + ": kept: it is not empty"}));
}

// The count ahead: the files and their bytes, and where it stops.
TEST_F(TreeWalkTest, CountsAheadWithinItsLimits) {
    fs::create_directories(d("a/b"));
    writeFile(d("a/b/f"), std::string(5000, 'f'));
    writeFile(d("g"), "12345");
    fs::create_symlink("nowhere", d("a/link"));
    fs::create_hard_link(d("g"), d("a/g2"));  // two names, both counted as linked
    struct Case {
        std::uint64_t most;
        std::size_t levels;
        TreeCount count;
    };
    for (const Case& c : {Case{100, 16, {4, 5010, true, 2}}, Case{2, 16, {0, 0, false}},
                          Case{100, 2, {0, 0, false}}}) {
        SCOPED_TRACE(c.most);
        const TreeCount count = countTree(files, d(), c.most, c.levels, [] { return false; });
        EXPECT_EQ(count.complete, c.count.complete);
        if (c.count.complete) {
            EXPECT_EQ(count.files, c.count.files);
            EXPECT_EQ(count.bytes, c.count.bytes);
            EXPECT_EQ(count.linked, c.count.linked);
        }
    }
    EXPECT_EQ(files.foldersOpen, 0u);
}

// What the walk refuses before it changes anything.
TEST_F(TreeWalkTest, RefusesBeforeChangingAnything) {
    writeFile(d("f"), "stays");
    fs::create_directory_symlink(d(), dir / "link");
    struct Case {
        std::string root;
        std::string said;
    };
    for (const Case& c : {Case{dir / "link", "is a symbolic link: not followed"},
                          Case{d() + "/.", "refusing to shred '.', '..' or '/'"},
                          Case{dir / "missing", "no such file"}}) {
        SCOPED_TRACE(c.root);
        const Said said = walk(files, c.root);
        EXPECT_EQ(said.lines,
                  std::vector<std::string>{withoutTrailingSlashes(c.root) + ": " + c.said});
        EXPECT_EQ(snapshot(d()), (Tree{{"f", "stays"}}));
    }
}

// A folder of the tree whose names may be read but that may not be entered
// (mode 0644), walked as nobody since root may enter it: it is kept with
// what it holds and said to be one that cannot be entered; the rest goes.
TEST_F(TreeWalkTest, AFolderReadableButNotEnterableIsKept) {
    fs::create_directory(d("closed"));
    writeFile(d("closed/inner"), "stays");
    writeFile(d("f"), "goes");
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    for (const std::string& name : {d(), d("closed"), d("closed/inner"), d("f")})
        ASSERT_EQ(chown(name.c_str(), test::kNobodyUser, test::kNobodyUser), 0) << name;
    ASSERT_EQ(chmod(d("closed").c_str(), 0644), 0);
    const std::vector<std::string> expected{d("closed") + ": cannot enter it: Permission denied",
                                            d() + ": kept: it is not empty"};
    // The child's lines reach the test's output only through its stderr.
    const int walked = test::runAsNobody([&] {
        const Said said = walk(files, d());
        if (said.lines == expected)
            return 0;
        for (const std::string& line : said.lines)
            std::fprintf(stderr, "said as nobody: %s\n", line.c_str());
        return 1;
    });
    ASSERT_EQ(chmod(d("closed").c_str(), 0755), 0);
    if (walked == -1)
        GTEST_SKIP() << "cannot run as nobody: not root";
    EXPECT_EQ(walked, 0);
    EXPECT_EQ(snapshot(d()), (Tree{{"closed", "/"}, {"closed/inner", "stays"}}));
}

// The order of the calls, in memory: a folder's names are read before
// anything in it is touched; its removal is looked at before it is entered;
// a link is removed by its name and never opened; each emptied folder is
// renamed through the thirteen names in its parent, the parent flushed,
// the folder removed, the parent flushed again; the folder given last.
TEST(TreeWalkInMemory, OrderOfTheCalls) {
    test::Transcript log;
    test::MemoryFileSystem files(&log);
    files.logWrites = false;
    files.add("d", test::MemoryFileSystem::Kind::Folder);
    files.add("d/s", test::MemoryFileSystem::Kind::Folder);
    files.addFile("d/s/g", "g");
    files.add("d/link", test::MemoryFileSystem::Kind::Symlink);
    const Said said = walk(files, "d");
    EXPECT_TRUE(said.lines.empty());
    EXPECT_TRUE(files.names().empty());
    std::vector<std::string> calls;  // the first and the last rename of each name
    for (const std::string& line : log.lines)
        if (line.rfind("rename", 0) != 0 || line.ends_with("$A$") || line.ends_with("$$$"))
            calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "openFolder ",
                         "openSubfolder d",
                         "list d/",
                         "rename d/link -> d/XOMADRUL.$A$",
                         "rename d/XOMADRUL.$L$ -> d/XOMADRUL.$$$",
                         "flushFolder d/",
                         "remove d/XOMADRUL.$$$",
                         "flushFolder d/",
                         "openSubfolder d/s",
                         "list d/s/",
                         "openFile d/s/g",
                         "rename d/s/g -> d/s/XOMADRUL.$A$",
                         "rename d/s/XOMADRUL.$L$ -> d/s/XOMADRUL.$$$",
                         "flushFolder d/s/",
                         "flush",
                         "flush",
                         "flush",
                         "openDevice",  // the read back of the last pattern
                         "remove d/s/XOMADRUL.$$$",
                         "flushFolder d/s/",
                         "close",
                         "rename d/s -> d/XOMADRUL.$A$",
                         "rename d/XOMADRUL.$L$ -> d/XOMADRUL.$$$",
                         "flushFolder d/",
                         "removeFolder d/XOMADRUL.$$$",
                         "flushFolder d/",
                         "rename d -> XOMADRUL.$A$",
                         "rename XOMADRUL.$L$ -> XOMADRUL.$$$",
                         "flushFolder ",
                         "removeFolder XOMADRUL.$$$",
                         "flushFolder ",
                     }));
}

// An entry removed by its name that another process moves away, or swaps
// with a file of its own, between a rename and the look after it: the walk
// says which of the two happened, and the other file keeps its bytes.
TEST(TreeWalkInMemory, EntryMovedAwayOrSwappedWhileRenamed) {
    struct Case {
        const char* what;
        bool swap;  // else the entry is moved out of the walk
        const char* said;
    };
    const Case cases[] = {
        {"moved away", false, "d/link: the entry was moved away while it was being renamed"},
        {"swapped", true,
         "d/link: another entry took its name while it was being renamed; that entry is back "
         "under its name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::MemoryFileSystem files;
        files.add("d", test::MemoryFileSystem::Kind::Folder);
        files.add("d/link", test::MemoryFileSystem::Kind::Symlink);
        files.addFile("bait", "bait");
        const FileIdentity bait = files.node("bait").identity;
        bool done = false;
        files.before = [&](const std::string& line) {
            if (done || line != "statusAt d/XOMADRUL.$C$")
                return;
            done = true;
            if (c.swap)
                files.swap("d/XOMADRUL.$C$", "bait");
            else
                files.erase("d/XOMADRUL.$C$");
        };
        const Said said = walk(files, "d");
        ASSERT_TRUE(done);
        EXPECT_NE(std::find(said.lines.begin(), said.lines.end(), c.said), said.lines.end())
            << ::testing::PrintToString(said.lines);
        EXPECT_TRUE(said.failed);
        const auto names = files.names();
        const auto kept = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return files.node(n).identity == bait;
        });
        ASSERT_NE(kept, names.end());
        EXPECT_EQ(files.node(*kept).contents, "bait");
    }
}

// A link put in a subfolder's place after its folder was read, and what
// something is mounted on (a folder, a file and a device bound over names),
// in memory: none is entered or opened, all stay, and so does the folder
// above them. Where the file system cannot tell a mount on a name, the
// folder's own mount and the file's open still tell; a device bound over
// a name is then removed by its name, which the kernel refuses (EBUSY).
TEST(TreeWalkInMemory, NotEntered) {
    using Kind = test::MemoryFileSystem::Kind;
    for (const bool lookRefused : {false, true}) {
        SCOPED_TRACE(lookRefused ? "mounts on names not told" : "mounts on names told");
        test::MemoryFileSystem files;
        files.add("d", Kind::Folder);
        files.add("d/s", Kind::Folder);
        files.addFile("d/s/g", "g");
        files.add("d/closed", Kind::Folder).enterable = false;
        files.addFile("d/closed/h", "h");
        files.add("d/mounted", Kind::Folder).mount = 2;
        files.addFile("d/mounted/bait", "bait").mount = 2;
        files.addFile("d/bound", "bait").mount = 3;
        if (!lookRefused)
            files.add("d/device", Kind::Fifo).mount = 4;
        files.add("bait", Kind::Symlink);
        if (lookRefused)
            files.refuseMountLook = "Operation not supported";
        files.before = [&](const std::string& line) {
            if (line == "openSubfolder d/s") {
                files.swap("d/s", "bait");
            }
        };
        const Said said = walk(files, "d");
        std::vector<std::string> expected{
            "d/bound: another file system is mounted on it: not entered",
            "d/closed: cannot enter it: Permission denied",
            "d/device: another file system is mounted on it: not entered",
            "d/mounted: another file system is mounted on it: not entered",
            "d/s: is a symbolic link since its folder was read: not followed",
            "d: kept: it is not empty"};
        std::vector<std::string> left{"bait",       "d",        "d/bound",   "d/closed",
                                      "d/closed/h", "d/device", "d/mounted", "d/mounted/bait",
                                      "d/s",        "d/s/g"};
        if (lookRefused) {
            expected.erase(expected.begin() + 2);
            left.erase(left.begin() + 5);
        }
        EXPECT_EQ(said.lines, expected);
        EXPECT_EQ(files.names(), left);
        EXPECT_EQ(files.node("d/mounted/bait").contents, "bait");
        EXPECT_EQ(files.node("d/bound").contents, "bait");
    }
}

// A folder given that is itself a mount point: walked and kept when the
// user named it; not entered, nothing in it touched, when it was found (an
// item of a trash), whether the mount on its name is told before it is
// opened or only by its own mount once opened.
TEST(TreeWalkInMemory, AMountPointGivenIsEnteredOnlyWhenNamed) {
    using Kind = test::MemoryFileSystem::Kind;
    struct Case {
        const char* what;
        bool named, lookRefused;
        std::vector<std::string> said, left;
        bool failed;
        std::uint64_t counted;  // files counted ahead
    };
    const std::string found = "t/m: another file system is mounted on it: not entered";
    const Case cases[] = {
        {"named",
         true,
         false,
         {"t/m: a mount point: what it held was shredded, the folder itself is kept"},
         {"t", "t/m"},
         false,
         1},
        {"found", false, false, {found}, {"t", "t/m", "t/m/f"}, true, 0},
        // The count ahead goes by the mount on the name alone.
        {"found, the mount on its name not told",
         false,
         true,
         {found},
         {"t", "t/m", "t/m/f"},
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::MemoryFileSystem files;
        files.add("t", Kind::Folder);
        files.add("t/m", Kind::Folder).mount = 2;
        files.addFile("t/m/f", "bait").mount = 2;
        if (c.lookRefused)
            files.refuseMountLook = "Operation not supported";
        WalkOptions options;
        options.enterMountGiven = c.named;
        EXPECT_EQ(countTree(
                      files, "t/m", 100, 8, [] { return false; }, c.named)
                      .files,
                  c.counted);
        const Said said = walk(files, "t/m", options);
        EXPECT_EQ(said.lines, c.said);
        EXPECT_EQ(said.failed, c.failed);
        EXPECT_EQ(files.names(), c.left);
    }
}

// A folder read to its end waits apart for its items in flight while the
// walk goes on in the folder above; it is removed once they are finished,
// and the folder given after it.
TEST(TreeWalkInMemory, AFolderWaitsApartForItsItemsInFlight) {
    using Kind = test::MemoryFileSystem::Kind;
    test::MemoryFileSystem files;
    files.add("d", Kind::Folder);
    files.add("d/a", Kind::Folder);
    files.add("d/a/x", Kind::Fifo);
    files.add("d/a/y", Kind::Fifo);
    files.add("d/b", Kind::Folder);
    files.add("d/b/z", Kind::Fifo);
    Said said;
    ShredObserver quiet;
    TreeWalk walk(files, "d", {}, said);
    WalkItem x, y, z, none;
    ASSERT_EQ(walk.next(x), TreeWalk::Next::item);
    ASSERT_EQ(walk.next(y), TreeWalk::Next::item);
    ASSERT_EQ(walk.next(z), TreeWalk::Next::item);
    EXPECT_EQ(z.shown, "d/b/z");
    EXPECT_EQ(walk.next(none), TreeWalk::Next::wait);
    auto removed = [&](const WalkItem& item) {
        EXPECT_TRUE(removeByName(files, item, nullptr, quiet).destroyed()) << item.shown;
        walk.finished(item, true, 0);
    };
    removed(x);
    removed(y);
    WalkItem a;
    ASSERT_EQ(walk.next(a), TreeWalk::Next::item);
    EXPECT_EQ(a.kind, WalkItem::Kind::folder);
    EXPECT_EQ(a.shown, "d/a");
    EXPECT_EQ(walk.next(none), TreeWalk::Next::wait);
    removed(a);
    EXPECT_EQ(files.names(), (std::vector<std::string>{"d", "d/b", "d/b/z"}));
    removed(z);
    for (const char* folder : {"d/b", "d"}) {
        WalkItem next;
        ASSERT_EQ(walk.next(next), TreeWalk::Next::item);
        EXPECT_EQ(next.shown, folder);
        EXPECT_EQ(walk.next(none), TreeWalk::Next::wait);
        removed(next);
    }
    EXPECT_EQ(walk.next(none), TreeWalk::Next::end);
    EXPECT_TRUE(files.names().empty());
    EXPECT_TRUE(said.lines.empty());
}

}  // namespace
}  // namespace quarn
