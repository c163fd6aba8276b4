// The drive beneath as the kernel lays it out for real: a loop device on a
// file of a temporary folder, and a device-mapper mapping on it. Needs root
// and loop devices; says why and exits 77 when it cannot run.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "quarn/platform/drive_stack.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"

namespace {

using quarn::DriveLayer;
using quarn::DriveStack;
using quarn::Known;
using quarn::platform::FileSystemPlace;
using quarn::platform::placeOf;
using quarn::platform::SysfsDrives;
using quarn::test::firstLine;
using quarn::test::run;
using quarn::test::TempDir;

// The kinds and names of a stack's layers, for comparing two stacks.
std::string names(const std::vector<DriveLayer>& layers) {
    std::string text;
    for (const DriveLayer& layer : layers)
        text += layer.name + "(" + std::to_string(static_cast<int>(layer.kind)) + ")[" +
                names(layer.below) + "]";
    return text;
}

// A loop device on a file of a temporary folder, detached at the end.
struct LoopOnFile : ::testing::Test {
    TempDir dir;
    std::string image = dir / "disk.img";
    std::string loop;
    std::string mapping;

    void SetUp() override {
        ASSERT_TRUE(run("truncate -s 16M '" + image + "'"));
        loop = firstLine("losetup -f --show '" + image + "'");
        ASSERT_FALSE(loop.empty()) << "losetup could not attach " << image;
    }
    void TearDown() override {
        if (!mapping.empty())
            run("dmsetup remove '" + mapping + "' >/dev/null 2>&1");
        if (!loop.empty())
            run("losetup -d '" + loop + "'");
    }
};

TEST_F(LoopOnFile, ALoopLiesOnItsBackingFilesFileSystem) {
    const FileSystemPlace place = placeOf(loop);
    ASSERT_EQ(place.on, FileSystemPlace::On::blockDevice);
    const SysfsDrives drives;
    const DriveStack stack = drives.stackOf(place);
    ASSERT_TRUE(stack.known);
    ASSERT_EQ(stack.top.size(), 1u);
    const DriveLayer& layer = stack.top[0];
    EXPECT_EQ(layer.kind, DriveLayer::Kind::loop);
    EXPECT_EQ("/dev/" + layer.name, loop);
    EXPECT_EQ(layer.detail, std::filesystem::canonical(image).string());
    EXPECT_EQ(names(layer.below), names(drives.stackOf(placeOf(dir.path().string())).top));
    std::cout << "the loop lies on: " << names(layer.below) << "\n";
}

// Once its backing file is deleted, nothing is told below the loop.
TEST_F(LoopOnFile, ADeletedBackingFileLeavesNothingBelow) {
    ASSERT_TRUE(std::filesystem::remove(image));
    const DriveStack stack = SysfsDrives().stackOf(placeOf(loop));
    ASSERT_EQ(stack.top.size(), 1u);
    EXPECT_EQ(stack.top[0].kind, DriveLayer::Kind::loop);
    EXPECT_TRUE(stack.top[0].below.empty());
    EXPECT_TRUE(quarn::summarize(stack).unknown);
}

TEST_F(LoopOnFile, AMappingThatDoesNotSayWhatItDoesIsNotTakenForPlain) {
    if (!run("command -v dmsetup >/dev/null"))
        GTEST_SKIP() << "dmsetup is missing";
    mapping = "quarn-test-" + std::to_string(getpid());
    if (!run("dmsetup create '" + mapping + "' --table '0 32768 linear " + loop +
             " 0' >/dev/null 2>&1")) {
        mapping.clear();
        GTEST_SKIP() << "no device-mapper mapping could be made here";
    }
    const DriveStack stack = SysfsDrives().stackOf(placeOf("/dev/mapper/" + mapping));
    ASSERT_EQ(stack.top.size(), 1u);
    const DriveLayer& layer = stack.top[0];
    EXPECT_EQ(layer.kind, DriveLayer::Kind::deviceMapper);
    EXPECT_EQ(layer.detail, mapping);
    EXPECT_EQ(layer.encrypts, Known::unknown);
    ASSERT_EQ(layer.below.size(), 1u);
    EXPECT_EQ("/dev/" + layer.below[0].name, loop);
    EXPECT_EQ(layer.below[0].kind, DriveLayer::Kind::loop);
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::cout << "SKIP: this test needs root: not running as root\n";
        return 77;
    }
    if (access("/dev/loop-control", F_OK) != 0 || !run("command -v losetup >/dev/null")) {
        std::cout << "SKIP: loop devices cannot be had here (no /dev/loop-control or losetup)\n";
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
