// The shredder on real files in a temporary folder, through the Linux file
// layer.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/test/fakes.h"
#include "quarn/test/temp_dir.h"

namespace quarn {
namespace {

using test::listFolder;
using test::readFile;
using test::TempDir;
using test::writeFile;

// The Linux file layer, watched: after every flush the file is read back by
// its name, and a test may act just before the open.
class WatchedFileSystem : public FileSystem {
public:
    Probe probe(const std::string& name) override { return real.probe(name); }
    bool rename(const std::string& from, const std::string& to) override {
        return real.rename(from, to);
    }
    OpenResult open(const std::string& name, const FileIdentity& id) override {
        if (beforeOpen)
            beforeOpen(name);
        openName = name;
        return real.open(name, id);
    }
    LengthResult length(int h) override { return real.length(h); }
    WriteResult write(int h, std::uint64_t offset, const unsigned char* data, std::size_t size) override {
        return real.write(h, offset, data, size);
    }
    std::string flush(int h) override {
        std::string result = real.flush(h);
        afterFlush.push_back(readFile(openName));
        return result;
    }
    void close(int h) override { real.close(h); }
    std::string remove(const std::string& name) override { return real.remove(name); }
    std::string fullPath(const std::string& name) override { return real.fullPath(name); }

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
    const timespec times[2] = {{315532800 - 86400 * 2, 0}, {315532800 - 86400 * 2, 0}};  // 1979-12-30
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
    writeFile(dir / "held", "secret");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open((dir / "held").c_str(), O_RDONLY);
        (void)!write(ready[1], "x", 1);
        (void)fd;
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_THROW(shred(dir / "held"), OpenRefused);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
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
