// The shredder on real files in a temporary folder, through the Linux file
// layer: every byte of every pattern, refusals that leave everything as it
// was, names and folders swapped during a shred, hard links, and two
// shredders on two threads.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/shredder.h"
#include "quarn/platform/linux_file_system.h"
#include "quarn/test/fakes.h"
#include "quarn/test/forwarding_file_system.h"
#include "quarn/test/held_open.h"
#include "quarn/test/real_files.h"
#include "quarn/test/temp_dir.h"

namespace quarn {
namespace {

using test::ForwardingFileSystem;

using test::listFolder;
using test::readFile;
using test::TempDir;
using test::writeFile;

// The whole content of the open file `fd`, read through the handle.
std::string readHandle(int fd) {
    std::string all;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0)
            return all;
        all.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

// The Linux file layer, watched: after every flush the file is read back
// through its handle, and a test may act just before any rename or delete,
// as another process would.
class WatchedFileSystem : public ForwardingFileSystem {
public:
    WatchedFileSystem() : ForwardingFileSystem(real) {}
    Result<void> rename(int folder, const std::string& from, const std::string& to) override {
        if (beforeRename)
            beforeRename(from, to);
        return ForwardingFileSystem::rename(folder, from, to);
    }
    Result<void> remove(int folder, const std::string& name) override {
        if (beforeRemove)
            beforeRemove(name);
        return ForwardingFileSystem::remove(folder, name);
    }
    Result<std::size_t> write(int handle, std::uint64_t offset, const unsigned char* data,
                              std::size_t size) override {
        if (loseWrites)  // taken, as a disk that loses them says
            return size;
        return ForwardingFileSystem::write(handle, offset, data, size);
    }
    Result<void> flush(int handle) override {
        Result<void> result = ForwardingFileSystem::flush(handle);
        afterFlush.push_back(readHandle(handle));
        return result;
    }

    platform::LinuxFileSystem real;
    std::function<void(const std::string&, const std::string&)> beforeRename;
    std::function<void(const std::string&)> beforeRemove;
    std::vector<std::string> afterFlush;
    bool loseWrites = false;
};

// Exchanges the two names, as another process can at any moment.
void exchange(const std::string& a, const std::string& b) {
    ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a;
}

// Names and contents of everything in `folder`.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> all;
    for (const auto& name : listFolder(folder)) {
        const auto path = folder / name;
        all[name] = std::filesystem::is_regular_file(std::filesystem::symlink_status(path))
                        ? readFile(path.string())
                        : "(" + name + ")";
    }
    return all;
}

// True when every pattern of `afterFlush` is what a generator that starts
// at `seed` gives, over `length` bytes.
::testing::AssertionResult patternsMatch(const std::vector<std::string>& afterFlush,
                                         std::uint32_t seed, std::size_t length,
                                         std::size_t files = 1) {
    Patterns shadow;
    shadow.generator().setState(seed);
    if (afterFlush.size() != 9 * files)
        return ::testing::AssertionFailure() << afterFlush.size() << " patterns";
    for (std::size_t k = 0; k < afterFlush.size(); ++k) {
        shadow.fill(static_cast<int>(k % 3));
        const std::string& got = afterFlush[k];
        if (got.size() != length)
            return ::testing::AssertionFailure() << "pattern " << k << " of " << got.size();
        for (std::size_t i = 0; i < length; ++i)
            if (static_cast<unsigned char>(got[i]) != shadow.buffer()[i % kPatternSize])
                return ::testing::AssertionFailure() << "pattern " << k << " byte " << i;
    }
    return ::testing::AssertionSuccess();
}

struct RealShred : ::testing::Test {
    TempDir dir;
    WatchedFileSystem files;
    test::FixedClock clock{0x2468ace, 0};
    Shredder shredder{files, clock};
    ShredObserver quiet;

    Outcome shred(const std::string& name, bool allowLinks = false) {
        ShredOptions options;
        options.allowLinks = allowLinks;
        return shredder.shred(name, options, quiet);
    }
    std::map<std::string, std::string> snapshot() const { return quarn::snapshot(dir.path()); }
};

TEST_F(RealShred, EveryPatternReachesEveryByte) {
    for (const std::size_t length : {std::size_t{10000}, (std::size_t{3} << 20) + 5}) {
        SCOPED_TRACE(length);
        files.afterFlush.clear();
        writeFile(dir / "victim", std::string(length, 'v'));
        writeFile(dir / "neighbour", "stays");
        const std::uint32_t seed = shredder.patterns().generator().state();
        const Outcome outcome = shred(dir / "victim");
        ASSERT_TRUE(outcome.destroyed()) << outcome.reason;
        EXPECT_TRUE(patternsMatch(files.afterFlush, seed, length));
        EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"neighbour", "stays"}}));
    }
}

// Writes that never reach the file are found when it is read back: the
// shred fails at the first byte, and the file is kept, holding its bytes,
// under its temporary name. Whole pages, a tail and more than one piece.
TEST_F(RealShred, WritesLostBelowFailTheReadBackAndKeepTheFile) {
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{3 * 4096 + 100}, std::size_t{kWriteChunk + 5}}) {
        SCOPED_TRACE(length);
        std::string contents(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
            contents[i] = static_cast<char>(i * 7 + 1);
        writeFile(dir / "f", contents);
        files.loseWrites = true;
        const Outcome lost = shred(dir / "f");
        EXPECT_EQ(lost.step, Step::verify);
        EXPECT_EQ(lost.reason.rfind("verification failed at byte 0 (", 0), 0u) << lost.reason;
        EXPECT_EQ(lost.leftAs, dir / "XOMADRUL.$$$");
        EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"XOMADRUL.$$$", contents}}));

        files.loseWrites = false;
        const Outcome kept = shred(dir / "XOMADRUL.$$$");
        EXPECT_TRUE(kept.destroyed()) << kept.reason;
        EXPECT_NE(kept.check.way, ReadCheck::Way::notAsked);
        EXPECT_TRUE(snapshot().empty());
    }
}

TEST_F(RealShred, AnyModificationTimeIsShredded) {
    for (const time_t when : {time_t{0}, time_t{315532800 - 86400 * 2}, time_t{4354819200}}) {
        SCOPED_TRACE(when);
        writeFile(dir / "dated", "secret");
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "dated").c_str(), times, 0), 0);
        EXPECT_TRUE(shred(dir / "dated").destroyed());
        EXPECT_TRUE(snapshot().empty());
    }
}

TEST_F(RealShred, TakenTemporaryNamesKeepTheirFiles) {
    writeFile(dir / "victim", "secret");
    writeFile(dir / "XOMADRUL.$D$", "D stays");
    writeFile(dir / "XOMADRUL.$$$", "$ stays");
    const Outcome outcome = shred(dir / "victim");
    EXPECT_TRUE(outcome.destroyed()) << outcome.reason;
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"XOMADRUL.$$$", "$ stays"},
                                                              {"XOMADRUL.$D$", "D stays"}}));
}

// Everything that will be refused is refused before anything is changed.
TEST_F(RealShred, RefusalsLeaveTheFolderAsItWas) {
    writeFile(dir / "target", "target stays");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeFile(dir / "held", "held stays");
    writeFile(dir / "linked", "linked stays");
    std::filesystem::create_hard_link(dir / "linked", dir / "second");
    test::HeldOpen holder(dir / "held");
    ASSERT_TRUE(holder.holding());
    const bool leases = test::leasesWork(dir.path().string());

    struct Case {
        std::string name;
        Step step;
        std::string reason;
    };
    const Case cases[] = {
        {"link", Step::notRegular, "is a symbolic link"},
        {"folder", Step::notRegular, "is a folder"},
        {"folder/", Step::notRegular, "is a folder"},
        {"fifo", Step::notRegular, "not a regular file"},
        {"missing", Step::missing, "no such file"},
        {"nowhere/missing", Step::missing, "no such file"},
        {"held", Step::open, holder.reason()},
        {"linked", Step::hardLinks, "it has 1 other name, whose contents would be destroyed too"},
    };
    const auto before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == "held" && !leases)
            continue;
        const Outcome outcome = shred(dir / c.name);
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_FALSE(outcome.touched);
        EXPECT_EQ(snapshot(), before);
    }
}

// A file the system will not open for writing, root or not, keeps its name
// and its bytes; the outcome names where it is.
TEST_F(RealShred, AnImmutableFileKeepsItsName) {
    writeFile(dir / "fixed", "fixed stays");
    test::InodeFlag immutable(dir / "fixed", FS_IMMUTABLE_FL);
    if (!immutable.set())
        GTEST_SKIP() << "the temporary folder's file system cannot make a file immutable here";
    const Outcome outcome = shred(dir / "fixed");
    EXPECT_EQ(outcome.step, Step::open);
    EXPECT_EQ(outcome.reason, "Operation not permitted");
    EXPECT_EQ(outcome.leftAs, dir.path().string() + "/fixed");
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"fixed", "fixed stays"}}));
}

TEST_F(RealShred, NameWithoutFolderPartUsesTheCurrentFolder) {
    writeFile(dir / "victim", "secret");
    writeFile(dir / "other", "stays");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const Outcome outcome = shred("victim");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(outcome.destroyed()) << outcome.reason;
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"other", "stays"}}));
}

TEST_F(RealShred, HardLinksAllowedLeaveTheOtherNameHoldingRandomBytes) {
    writeFile(dir / "victim", std::string(5000, 's'));
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_hard_link(dir / "victim", dir / "elsewhere/second");
    const Outcome outcome = shred(dir / "victim", true);
    EXPECT_TRUE(outcome.destroyed()) << outcome.reason;
    EXPECT_EQ(outcome.otherNames, 1u);
    EXPECT_EQ(readFile(dir / "elsewhere/second"), files.afterFlush.back());
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"elsewhere"});
}

// Another process exchanges a name with another file of the folder at a
// chosen moment: nothing but the given file may change.
TEST_F(RealShred, ANameExchangedDuringTheRenamesIsPutBack) {
    writeFile(dir / "victim", "secret");
    writeFile(dir / "other", "not given");
    files.beforeRename = [&](const std::string& from, const std::string& to) {
        if (to == "XOMADRUL.$E$")
            exchange(dir / from, dir / "other");
    };
    const Outcome outcome = shred(dir / "victim");
    EXPECT_EQ(outcome.step, Step::replaced);
    EXPECT_FALSE(outcome.touched);
    EXPECT_NE(outcome.reason.find("that file is back under its name"), std::string::npos)
        << outcome.reason;
    // The exchange gave "other" the shredded file and XOMADRUL.$D$ the
    // other one; the shred put that back where it found it.
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"XOMADRUL.$D$", "not given"},
                                                              {"other", "secret"}}));
}

TEST_F(RealShred, ANameExchangedBeforeTheDeleteIsReported) {
    writeFile(dir / "victim", "secret");
    writeFile(dir / "other", "not given");
    files.beforeRemove = [&](const std::string& name) { exchange(dir / name, dir / "other"); };
    const Outcome outcome = shred(dir / "victim");
    EXPECT_EQ(outcome.step, Step::remove);
    EXPECT_TRUE(outcome.touched);
    EXPECT_NE(outcome.reason.find("deleted in its place"), std::string::npos) << outcome.reason;
    // The shredded file, fully overwritten, is left under the other name.
    const auto left = snapshot();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first, "other");
    EXPECT_EQ(left.begin()->second, files.afterFlush.back());
}

// The folder is replaced by a link to another folder in the middle of the
// renames: the shred goes on in the folder it opened.
TEST_F(RealShred, AFolderReplacedByALinkIsNotFollowed) {
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / "bait");
    writeFile(dir / "sub/victim", "secret");
    writeFile(dir / "bait/XOMADRUL.$C$", "bait stays");
    files.beforeRename = [&](const std::string&, const std::string& to) {
        if (to == "XOMADRUL.$D$") {
            std::filesystem::rename(dir / "sub", dir / "moved");
            std::filesystem::create_directory_symlink(dir / "bait", dir / "sub");
        }
    };
    const Outcome outcome = shred(dir / "sub/victim");
    EXPECT_TRUE(outcome.destroyed()) << outcome.reason;
    EXPECT_TRUE(listFolder(dir / "moved").empty());
    EXPECT_EQ(quarn::snapshot(dir / "bait"),
              (std::map<std::string, std::string>{{"XOMADRUL.$C$", "bait stays"}}));
}

TEST_F(RealShred, AFailureSaysWhereTheFileIsNow) {
    std::filesystem::create_directory(dir / "sub");
    writeFile(dir / "sub/victim", "secret");
    class NoDelete : public WatchedFileSystem {
    public:
        Result<void> remove(int, const std::string&) override {
            return failure("Device or resource busy");
        }
    } refusing;
    // The folder is moved during the shred: the message follows it.
    refusing.beforeRename = [&](const std::string&, const std::string& to) {
        if (to == "XOMADRUL.$$$")
            std::filesystem::rename(dir / "sub", dir / "moved");
    };
    Shredder s{refusing, clock};
    const Outcome outcome = s.shred(dir / "sub/victim", {}, quiet);
    EXPECT_EQ(outcome.step, Step::remove);
    EXPECT_EQ(outcome.leftAs, dir / "moved/XOMADRUL.$$$");
}

// Two shredders on two threads, each with its own buffers and generator,
// write exactly their own patterns.
TEST(RealShredThreads, TwoShreddersOnTwoThreads) {
    constexpr std::size_t kLength = (std::size_t{2} << 20) + 777;
    constexpr std::size_t kFiles = 3;
    TempDir dir;
    struct Worker {
        WatchedFileSystem files;
        test::FixedClock clock;
        std::string folder;
        std::uint32_t seed = 0;
        Outcome outcomes[kFiles];
    };
    Worker workers[2] = {{{}, {0x1111, 0}, dir / "a", 0, {}}, {{}, {0x2222, 0}, dir / "b", 0, {}}};
    for (Worker& w : workers) {
        std::filesystem::create_directory(w.folder);
        for (std::size_t i = 0; i < kFiles; ++i)
            writeFile(w.folder + "/f" + std::to_string(i), std::string(kLength, 'x'));
    }
    std::vector<std::thread> threads;
    for (Worker& w : workers)
        threads.emplace_back([&w] {
            Shredder shredder(w.files, w.clock);
            w.seed = shredder.patterns().generator().state();
            ShredObserver quiet;
            for (std::size_t i = 0; i < kFiles; ++i)
                w.outcomes[i] = shredder.shred(w.folder + "/f" + std::to_string(i), {}, quiet);
        });
    for (auto& t : threads)
        t.join();
    for (const Worker& w : workers) {
        SCOPED_TRACE(w.folder);
        for (const Outcome& o : w.outcomes)
            EXPECT_TRUE(o.destroyed()) << o.reason;
        EXPECT_TRUE(patternsMatch(w.files.afterFlush, w.seed, kLength, kFiles));
        EXPECT_TRUE(listFolder(w.folder).empty());
    }
}

}  // namespace
}  // namespace quarn
