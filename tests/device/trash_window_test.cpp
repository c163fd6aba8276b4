// The window's Trash on a file system of its own: an ext4 image on a loop
// device, mounted in a mount namespace of this test's, holds the shared
// ".Trash/UID" and the user's ".Trash-UID"; the mount table read is that
// mount's line only, and the data folder is a temporary one, so the
// machine's own trashes are never seen. "Shred the Trash..." lists the
// items, and the wipe takes each info file and folder-size line with its
// item: the cache's old copy, which still holds the line, leaves no trace
// on the image. Needs root and loop devices; says why and exits 77 when it
// cannot run.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_clock.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/platform/trash_places.h"
#include "quarn/test/fake_window.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"
#include "quarn/window/wipe_list.h"
#include "quarn/window/wipe_run.h"

namespace {

using quarn::test::firstLine;
using quarn::test::listFolder;
using quarn::test::readFile;
using quarn::test::run;
using quarn::test::TempDir;
using quarn::test::writeFile;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// An ext4 file system on a loop device, mounted in the temporary folder;
// unmounted and detached at the end.
struct TrashOnItsOwnDisk : ::testing::Test {
    TempDir dir;
    std::string image = dir / "disk.img";
    std::string top = dir / "mnt";
    std::string loop;
    bool mounted = false;

    void SetUp() override {
        fs::create_directories(top);
        ASSERT_TRUE(run("truncate -s 32M '" + image + "'"));
        loop = firstLine("losetup -f --show '" + image + "'");
        if (loop.empty())
            GTEST_SKIP() << "losetup could not attach " << image;
        // No inline data: a small file's bytes lie in a block of their own,
        // which is overwritten in place.
        if (!run("mkfs.ext4 -q -F -b 4096 -O ^inline_data '" + loop + "' >/dev/null 2>&1"))
            GTEST_SKIP() << "mkfs.ext4 failed on " << loop;
        if (mount(loop.c_str(), top.c_str(), "ext4", 0, nullptr) != 0)
            GTEST_SKIP() << "cannot mount ext4 from " << loop;
        mounted = true;
    }
    void TearDown() override {
        if (mounted && umount2(top.c_str(), 0) != 0)
            umount2(top.c_str(), MNT_DETACH);
        if (!loop.empty())
            run("losetup -d '" + loop + "'");
    }
    // Every byte of the image, once the file system is unmounted.
    std::string imageBytes() {
        if (mounted && umount2(top.c_str(), 0) == 0)
            mounted = false;
        EXPECT_FALSE(mounted) << "cannot unmount " << top;
        return readFile(image);
    }
};

// How many times `marker` is found in `bytes`.
std::size_t countOf(const std::string& bytes, const std::string& marker) {
    std::size_t count = 0;
    for (std::size_t at = bytes.find(marker); at != std::string::npos;
         at = bytes.find(marker, at + 1))
        ++count;
    return count;
}

// The items of both trashes of a file system listed by "Shred the Trash..."
// and wiped with their info files. The shared trash is emptied, so its
// cache of folder sizes is shredded whole; the user's own gets an item
// after the list is made, so its cache is rewritten without the lines of
// the items wiped. Neither leaves the folder item's line on the disk.
TEST_F(TrashOnItsOwnDisk, ItemsAreListedAndWipedWithTheirInfoFilesAndSizeLines) {
    const std::string uid = std::to_string(getuid());
    // The mount table: this mount's line only.
    std::ifstream table("/proc/self/mountinfo");
    std::string line, ours;
    while (std::getline(table, line))
        if (line.find(" " + top + " ") != std::string::npos)
            ours = line + "\n";
    ASSERT_FALSE(ours.empty()) << "the mount of " << top << " is not in /proc/self/mountinfo";
    writeFile(dir / "mountinfo", ours);

    fs::create_directories(top + "/.Trash");
    ASSERT_EQ(chmod((top + "/.Trash").c_str(), 01777), 0);
    const std::string shared = top + "/.Trash/" + uid, own = top + "/.Trash-" + uid;
    // The line of the folder item "sized folder" names it percent-encoded:
    // those bytes are in the cache and nowhere else on the image.
    const std::string sizeMarker = "sized%20folder";
    for (const std::string& trash : {shared, own}) {
        fs::create_directories(trash + "/files/sized folder");
        fs::create_directories(trash + "/info");
        writeFile(trash + "/files/item", std::string(20000, 'm'));
        writeFile(trash + "/info/item.trashinfo", "[Trash Info]\nPath=dir/item\n");
        writeFile(trash + "/files/sized folder/inside", std::string(5000, 's'));
        writeFile(trash + "/info/sized folder.trashinfo", "[Trash Info]\nPath=dir/sized\n");
        writeFile(trash + "/directorysizes",
                  "4096 1 item\n5000 1 " + sizeMarker + "\n4096 1 other\n");
    }
    fs::create_directories(dir / "data");
    sync();
    // The image shows the marker once it is on the disk: the look below
    // would see one left behind.
    EXPECT_EQ(countOf(readFile(image), sizeMarker), 2u);

    quarn::test::FakeWindow w;
    quarn::platform::LinuxFileSystem files;
    quarn::platform::LinuxClock clock;
    quarn::Shredder shredder(files, clock);
    quarn::WipeRun wipe(w.list, shredder, w.controls);
    quarn::platform::LinuxTrashLook trashes({dir / "data", dir / "mountinfo", getuid()});
    w.list.lookInTrashes(trashes);
    wipe.lookInTrashes(trashes);

    w.list.listTrash();
    Names listed = w.list.entries();
    std::sort(listed.begin(), listed.end());
    // "-" before "/"
    EXPECT_EQ(listed, (Names{own + "/files/item", own + "/files/sized folder/",
                             shared + "/files/item", shared + "/files/sized folder/"}));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const bool folder = w.list.entries()[i].back() == '/';
        EXPECT_EQ(w.list.origin(static_cast<int>(i)), top + (folder ? "/dir/sized" : "/dir/item"))
            << w.list.entries()[i];
    }
    EXPECT_TRUE(w.boxes.shown.empty());

    writeFile(own + "/files/later", "trashed after the list was made");
    wipe.nagygombClick();
    EXPECT_TRUE(w.list.entries().empty());
    EXPECT_EQ(listFolder(shared + "/files"), Names{});
    EXPECT_EQ(listFolder(shared), (Names{"files", "info"}));
    EXPECT_EQ(listFolder(own + "/files"), Names{"later"});
    EXPECT_EQ(readFile(own + "/directorysizes"), "4096 1 other\n");
    EXPECT_EQ(listFolder(own), (Names{"directorysizes", "files", "info"}));
    for (const std::string& trash : {shared, own})
        EXPECT_EQ(listFolder(trash + "/info"), Names{}) << trash;
    EXPECT_EQ(countOf(imageBytes(), sizeMarker), 0u);
}

// Items of the Trash that bait of the same file system is bound over, a
// folder and a file, each wiped alone: neither is entered or opened, the
// trouble box says so, the item stays listed and keeps its info file, and
// the bait keeps its bytes on the image.
TEST_F(TrashOnItsOwnDisk, AMountedItemIsNotEnteredAndKeepsItsInfoFile) {
    const std::string uid = std::to_string(getuid());
    const std::string own = top + "/.Trash-" + uid;
    fs::create_directories(own + "/info");
    fs::create_directories(top + "/bait/dir");
    const std::string marker = "bait-" + std::string(40, 'b');
    writeFile(top + "/bait/dir/secret", marker);
    writeFile(top + "/bait/file", marker);
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case& c : {Case{"bounddir", true}, Case{"boundfile", false}}) {
        SCOPED_TRACE(c.name);
        const std::string item = own + "/files/" + c.name;
        const std::string info = own + "/info/" + c.name + ".trashinfo";
        fs::create_directories(own + "/files");
        if (c.folder)
            fs::create_directories(item);
        else
            writeFile(item, "");
        writeFile(info, "[Trash Info]\nPath=dir/" + std::string(c.name) + "\n");
        const std::string source = top + (c.folder ? "/bait/dir" : "/bait/file");
        ASSERT_EQ(mount(source.c_str(), item.c_str(), nullptr, MS_BIND, nullptr), 0) << item;

        quarn::test::FakeWindow w;
        quarn::platform::LinuxFileSystem files;
        quarn::platform::LinuxClock clock;
        quarn::Shredder shredder(files, clock);
        quarn::WipeRun wipe(w.list, shredder, w.controls);
        // The mount table: the image's line only, so that only its trashes
        // are seen.
        std::ifstream table("/proc/self/mountinfo");
        std::string line, ours;
        while (std::getline(table, line))
            if (line.find(" " + top + " ") != std::string::npos)
                ours = line + "\n";
        writeFile(dir / "mountinfo", ours);
        fs::create_directories(dir / "data");
        quarn::platform::LinuxTrashLook trashes({dir / "data", dir / "mountinfo", getuid()});
        w.list.lookInTrashes(trashes);
        wipe.lookInTrashes(trashes);
        w.list.listTrash();
        ASSERT_EQ(w.list.entries(), Names{item + (c.folder ? "/" : "")});

        wipe.nagygombClick();
        EXPECT_EQ(w.list.entries(), Names{item + (c.folder ? "/" : "")});
        ASSERT_EQ(w.boxes.shown.size(), 1u);
        EXPECT_NE(w.boxes.shown[0].text.find(quarn::kMountedEntryText), std::string::npos)
            << w.boxes.shown[0].text;
        EXPECT_TRUE(fs::exists(info));
        EXPECT_EQ(readFile(top + "/bait/dir/secret"), marker);
        EXPECT_EQ(readFile(top + "/bait/file"), marker);
        ASSERT_EQ(umount2(item.c_str(), 0), 0);
        fs::remove_all(own + "/files");
        fs::remove(info);
    }
    sync();
    EXPECT_EQ(countOf(imageBytes(), marker), 2u);
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::cout << "SKIP: this test needs root: not running as root\n";
        return 77;
    }
    if (access("/dev/loop-control", F_OK) != 0 || !run("command -v losetup mkfs.ext4 >/dev/null")) {
        std::cout << "SKIP: loop devices cannot be had here (no /dev/loop-control, losetup or "
                     "mkfs.ext4)\n";
        return 77;
    }
    // A mount namespace of this test's own: whatever happens, the mount
    // goes with the process, and nothing of it shows outside.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::cout << "SKIP: no mount namespace of its own can be had here\n";
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
