// The shredder on real files in a temporary folder, through the Linux file
// layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quarn/engine/forwarding_file_system.h"
#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/test/fakes.h"
#include "quarn/test/held_open.h"
#include "quarn/test/temp_dir.h"

namespace quarn {
namespace {

using test::listFolder;
using test::readFile;
using test::TempDir;
using test::writeFile;

// The Linux file layer, watched: after every flush the file is read back by
// its name, and a test may act just before the open.
class WatchedFileSystem : public ForwardingFileSystem {
public:
    WatchedFileSystem() : ForwardingFileSystem(real) {}
    OpenResult open(const std::string& name, const FileIdentity& id) override {
        if (beforeOpen)
            beforeOpen(name);
        openName = name;
        return ForwardingFileSystem::open(name, id);
    }
    std::string flush(int h) override {
        std::string result = ForwardingFileSystem::flush(h);
        afterFlush.push_back(readFile(openName));
        return result;
    }

    platform::LinuxFileSystem real;
    std::function<void(const std::string&)> beforeOpen;
    std::string openName;
    std::vector<std::string> afterFlush;
};

struct RealShred : ::testing::Test {
    TempDir dir;
    WatchedFileSystem files;
    Patterns patterns;
    test::FakeStatusLine status;
    test::FakeProgressBar bar;
    test::ScriptedPump pump;
    Shredder shredder{files, patterns, status, bar, pump};

    void shred(const std::string& name) {
        shredder.setRunSuccess(true);
        shredder.SecureDelete(3, name);
    }

    // Names and contents of everything in the folder.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> all;
        for (const auto& name : listFolder(dir.path())) {
            const auto path = dir.path() / name;
            all[name] = std::filesystem::is_regular_file(std::filesystem::symlink_status(path))
                            ? readFile(path.string())
                            : "(" + name + ")";
        }
        return all;
    }
};

TEST_F(RealShred, EveryPatternReachesEveryByte) {
    for (const std::size_t length : {std::size_t{10000}, (std::size_t{3} << 20) + 5}) {
        SCOPED_TRACE(length);
        files.afterFlush.clear();
        writeFile(dir / "victim", std::string(length, 'v'));
        writeFile(dir / "neighbour", "stays");
        Patterns shadow;
        shadow.generator().setState(patterns.generator().state());
        shred(dir / "victim");
        ASSERT_TRUE(shredder.runSuccess()) << shredder.lastFailure();
        ASSERT_EQ(files.afterFlush.size(), 9u);
        for (std::size_t k = 0; k < 9; ++k) {
            shadow.fill(static_cast<int>(k % 3));
            const std::string& got = files.afterFlush[k];
            ASSERT_EQ(got.size(), length);
            for (std::size_t i = 0; i < length; ++i)
                if (static_cast<unsigned char>(got[i]) != shadow.buffer()[i % kPatternSize]) {
                    ADD_FAILURE() << "pattern " << k << " byte " << i;
                    break;
                }
        }
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"neighbour"});
        EXPECT_EQ(readFile(dir / "neighbour"), "stays");
    }
}

TEST_F(RealShred, TakenTemporaryNamesKeepTheirFiles) {
    writeFile(dir / "victim", "secret");
    writeFile(dir / "XOMADRUL.$D$", "D stays");
    writeFile(dir / "XOMADRUL.$$$", "$ stays");
    shred(dir / "victim");
    EXPECT_TRUE(shredder.runSuccess()) << shredder.lastFailure();
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"XOMADRUL.$$$", "$ stays"},
                                                              {"XOMADRUL.$D$", "D stays"}}));
}

TEST_F(RealShred, NamesThatAreNotPlainFilesAreNotTouched) {
    writeFile(dir / "target", "target stays");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeFile(dir / "old", "old stays");
    const timespec times[2] = {{315532800 - 86400 * 2, 0},
                               {315532800 - 86400 * 2, 0}};  // 1979-12-30
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old").c_str(), times, 0), 0);
    const auto before = snapshot();
    for (const char* name : {"link", "folder", "fifo", "missing", "old"}) {
        SCOPED_TRACE(name);
        shred(dir / name);
        EXPECT_FALSE(shredder.runSuccess());
        EXPECT_EQ(status.text(), "Rename...");
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(RealShred, NameWithoutFolderPartUsesTheCurrentFolder) {
    writeFile(dir / "victim", "secret");
    writeFile(dir / "other", "stays");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    shred("victim");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(shredder.runSuccess()) << shredder.lastFailure();
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"other", "stays"}}));
}

TEST_F(RealShred, FileHeldOpenByAnotherProcessIsRefused) {
    if (!test::leasesWork(dir.path().string()))
        GTEST_SKIP() << "the file system grants no leases";
    writeFile(dir / "held", "secret");
    test::HeldOpen holder(dir / "held");
    ASSERT_TRUE(holder.holding());
    EXPECT_THROW(shred(dir / "held"), OpenRefused);
    EXPECT_TRUE(shredder.runSuccess());
    EXPECT_EQ(status.text(), "Rename... OK");
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"XOMADRUL.$$$", "secret"}}));
}

TEST_F(RealShred, FileSwappedBeforeTheOpenIsNotWritten) {
    writeFile(dir / "victim", "secret");
    writeFile(dir / "decoy", "decoy stays");
    files.beforeOpen = [&](const std::string& name) {
        std::filesystem::rename(name, dir / "aside");
        std::filesystem::rename(dir / "decoy", name);
    };
    try {
        shred(dir / "victim");
        FAIL() << "the open went ahead";
    } catch (const OpenRefused& refused) {
        EXPECT_NE(refused.reason().find("replaced"), std::string::npos) << refused.reason();
    }
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"XOMADRUL.$$$", "decoy stays"},
                                                              {"aside", "secret"}}));
}

}  // namespace
}  // namespace quarn
