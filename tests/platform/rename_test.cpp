// Renaming that never replaces: through renameat2 and through the
// link-then-unlink way of file systems without RENAME_NOREPLACE.

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "file_calls.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"

namespace quarn::platform::detail {
// Names the way in test output.
void PrintTo(RenameWay way, std::ostream* out) {
    *out << (way == RenameWay::noReplaceFlag ? "renameat2" : "link then unlink");
}
}  // namespace quarn::platform::detail

namespace {

using quarn::platform::detail::renameNoReplace;
using quarn::platform::detail::RenameWay;
using quarn::test::InodeFlag;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::writeFile;

struct stat statOf(const std::string& name) {
    struct stat st {};
    lstat(name.c_str(), &st);
    return st;
}

bool nameExists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

std::string linkText(const std::string& name) {
    char text[4096];
    ssize_t size = readlink(name.c_str(), text, sizeof text);
    return size < 0 ? std::string() : std::string(text, static_cast<std::size_t>(size));
}

// The names are entries of a path-only descriptor of the temporary folder,
// as the file layer passes them.
class RenameTest : public ::testing::TestWithParam<RenameWay> {
protected:
    void SetUp() override {
        folder_ = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_, 0);
    }
    void TearDown() override {
        if (folder_ >= 0)
            close(folder_);
    }
    int rename(const std::string& from, const std::string& to) {
        return renameNoReplace(folder_, from.c_str(), to.c_str(), GetParam());
    }
    TempDir dir;

private:
    int folder_ = -1;
};

TEST_P(RenameTest, MovesTheFileToAFreeName) {
    writeFile(dir / "a", "alpha");
    ino_t inode = statOf(dir / "a").st_ino;
    EXPECT_EQ(rename("a", "b"), 0);
    EXPECT_FALSE(nameExists(dir / "a"));
    EXPECT_EQ(readFile(dir / "b"), "alpha");
    EXPECT_EQ(statOf(dir / "b").st_ino, inode);
    EXPECT_EQ(statOf(dir / "b").st_nlink, 1u);
}

// A dangling link is a name too: a check that follows it would see a free
// name and replace it.
TEST_P(RenameTest, RefusesAnExistingNameAndTouchesNeitherFile) {
    writeFile(dir / "a", "alpha");
    writeFile(dir / "file", "beta, longer");
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    ino_t inode = statOf(dir / "a").st_ino;
    for (const char* target : {"file", "dangling"}) {
        SCOPED_TRACE(target);
        ino_t targetInode = statOf(dir / target).st_ino;
        EXPECT_EQ(rename("a", target), EEXIST);
        EXPECT_EQ(readFile(dir / "a"), "alpha");
        EXPECT_EQ(statOf(dir / "a").st_ino, inode);
        EXPECT_EQ(statOf(dir / "a").st_nlink, 1u);
        EXPECT_EQ(statOf(dir / target).st_ino, targetInode);
    }
    EXPECT_EQ(readFile(dir / "file"), "beta, longer");
    EXPECT_EQ(linkText(dir / "dangling"), "nowhere");
}

TEST_P(RenameTest, AMissingFileLeavesNoNewName) {
    EXPECT_EQ(rename("missing", "b"), ENOENT);
    EXPECT_FALSE(nameExists(dir / "b"));
}

INSTANTIATE_TEST_SUITE_P(BothWays, RenameTest,
                         ::testing::Values(RenameWay::noReplaceFlag, RenameWay::linkThenUnlink),
                         [](const ::testing::TestParamInfo<RenameWay>& way) {
                             return way.param == RenameWay::noReplaceFlag ? "NoReplaceFlag"
                                                                          : "LinkThenUnlink";
                         });

// When the old name cannot be removed, the new one made for it goes again,
// so the file is not left with two names. The new name lies in another
// folder, which can lose it again: both are paths from the current folder.
TEST(RenameByLinkTest, TakesTheNewNameBackWhenTheOldOneCannotGo) {
    TempDir dir;
    const std::string locked = dir / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    writeFile(locked + "/a", "alpha");
    // Names can be added to the folder but not removed, not even by root.
    InodeFlag appendOnly(locked, FS_APPEND_FL);
    if (!appendOnly.set())
        GTEST_SKIP() << "cannot make a folder append-only here (needs root and ext4 or alike)";

    int error = renameNoReplace(AT_FDCWD, (locked + "/a").c_str(), (dir / "b").c_str(),
                                RenameWay::linkThenUnlink);
    bool reset = appendOnly.clear();

    EXPECT_EQ(error, EPERM);
    EXPECT_FALSE(nameExists(dir / "b"));
    EXPECT_EQ(readFile(locked + "/a"), "alpha");
    EXPECT_EQ(statOf(locked + "/a").st_nlink, 1u);
    ASSERT_TRUE(reset) << locked << " is still append-only";
}

}  // namespace
