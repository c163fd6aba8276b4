// The folder of the window's kept report, made for the user alone: missing
// folders made 0700, the last one narrowed to 0700 when it is the user's
// own folder, and refused when it is a link or another user's; the folders
// above it are never changed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "as_nobody.h"
#include "quarn/platform/private_file.h"
#include "quarn/test/temp_dir.h"

namespace quarn::platform {
namespace {

using quarn::test::TempDir;
namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivateFolder, MadeOrNarrowedNeverFollowed) {
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string& state)> lay;  // under the state folder
        std::string why;
        mode_t mode;  // of state/quarn afterwards (of what the link leads to for a link)
    };
    const Case cases[] = {
        {"missing", false, [](const std::string&) {}, "", 0700},
        {"the user's own, open to all", false,
         [](const std::string& state) {
             fs::create_directory(state + "/quarn");
             ASSERT_EQ(chmod((state + "/quarn").c_str(), 0755), 0);
         },
         "", 0700},
        {"a symbolic link", false,
         [](const std::string& state) {
             fs::create_directory(state + "/elsewhere");
             ASSERT_EQ(chmod((state + "/elsewhere").c_str(), 0755), 0);
             fs::create_directory_symlink("elsewhere", state + "/quarn");
         },
         "it is a symbolic link", 0755},
        {"another user's", true,
         [](const std::string& state) {
             fs::create_directory(state + "/quarn");
             ASSERT_EQ(chmod((state + "/quarn").c_str(), 0755), 0);
             ASSERT_EQ(chown((state + "/quarn").c_str(), test::kNobodyUser, test::kNobodyUser), 0);
         },
         "it belongs to another user (user 65534)", 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (quarn::test::leftOutWithoutRoot(c.needsRoot, c.what))
            continue;
        TempDir dir;
        const std::string state = dir / "state";
        fs::create_directory(state);
        ASSERT_EQ(chmod(state.c_str(), 0755), 0);
        c.lay(state);
        EXPECT_EQ(makePrivateFolder(state + "/quarn"), c.why);
        EXPECT_EQ(modeOf(fs::canonical(state + "/quarn")), c.mode);
        EXPECT_EQ(modeOf(state), mode_t{0755});
    }
    // Missing folders on the way are made for the user alone too.
    TempDir dir;
    EXPECT_EQ(makePrivateFolder(dir / "a/b/quarn"), "");
    for (const char* made : {"a", "a/b", "a/b/quarn"})
        EXPECT_EQ(modeOf(dir / made), mode_t{0700}) << made;
}

}  // namespace
}  // namespace quarn::platform
