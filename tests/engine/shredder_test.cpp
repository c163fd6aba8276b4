// The shredder against the in-memory stand-ins: the whole order of a shred,
// what every pattern covers, and how each refusal ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarn/engine/shredder.h"
#include "quarn/test/fakes.h"
#include "quarn/test/memory_file_system.h"

namespace quarn {
namespace {

using test::MemoryFileSystem;

struct ShredFixture : ::testing::Test {
    test::Transcript log;
    MemoryFileSystem files{&log};
    Patterns patterns;
    test::FakeStatusLine status{&log};
    test::FakeProgressBar bar{&log, "bar"};
    test::ScriptedPump pump{&log};
    Shredder shredder{files, patterns, status, bar, pump};

    void shred(const std::string& name, int passes = 3) {
        shredder.setRunSuccess(true);
        shredder.SecureDelete(passes, name);
    }
    // The lines of the log that start with `prefix`.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : log.lines)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(ShredFixture, CompleteShredInOrder) {
    files.addFile("/d/f", "x");
    shred("/d/f");

    std::vector<std::string> want = {"bar position 0", "status Rename...", "pump", "probe /d/f"};
    std::string from = "/d/f";
    for (int i = 0; i < 13; ++i) {
        const std::string to = std::string("/d/") + kTemporaryNames[i];
        want.push_back("rename " + from + " -> " + to);
        if (i < 12)
            want.push_back("pump");
        from = to;
    }
    const std::vector<std::string> pattern = {"pump", "write 0 1", "flush"};
    auto add = [&](std::vector<std::string> lines) {
        want.insert(want.end(), lines.begin(), lines.end());
    };
    add({"status Rename... OK", "pump", "probe /d/XOMADRUL.$$$", "open /d/XOMADRUL.$$$",
         "bar maximum 9"});
    int position = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        add({"status " + std::to_string(pass) + ". pass: Fill...", "pump"});
        add(pattern);
        add({"bar position " + std::to_string(++position), "pump"});
        add(pattern);
        add({"bar position " + std::to_string(++position), "pump"});
        add(pattern);
    }
    add({"close", "bar position 7", "pump", "status 3. pass: Fill... OK", "pump", "status Erase...",
         "pump", "remove /d/XOMADRUL.$$$", "status Erase... OK", "pump"});
    EXPECT_EQ(log.lines, want);
    EXPECT_TRUE(shredder.runSuccess());
    EXPECT_TRUE(shredder.lastFailure().empty());
    EXPECT_TRUE(files.names().empty());
}

// Every pattern starts at byte 0 and covers exactly the file's length, with a
// pump before every write and a flush after every pattern.
TEST_F(ShredFixture, EveryPatternCoversTheWholeFile) {
    const std::uint64_t big = (std::uint64_t{1} << 31) + 5;  // past a signed 32-bit count
    for (const std::uint64_t length :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4095}, std::uint64_t{4096},
          std::uint64_t{4097}, std::uint64_t{10000}, std::uint64_t{3 << 20}, big}) {
        SCOPED_TRACE("length " + std::to_string(length));
        log.lines.clear();
        files.patterns.clear();
        files.writeSizes.clear();
        files.writeBehinds = 0;
        pump.calls = 0;
        files.logWrites = length < (1u << 20);
        if (length > (64u << 20))
            files.addLargeFile("/d/f", length);
        else
            files.addFile("/d/f", std::string(static_cast<std::size_t>(length), 'q'));

        Patterns shadow;  // the generator as the shred will use it
        shadow.generator().setState(patterns.generator().state());
        shred("/d/f");

        ASSERT_TRUE(shredder.runSuccess()) << shredder.lastFailure();
        EXPECT_EQ(status.text(), "Erase... OK");
        EXPECT_EQ(bar.position(), 7);
        EXPECT_EQ(bar.maximum(), 9);
        ASSERT_EQ(files.patterns.size(), 9u);
        const std::uint64_t writesPerPattern = (length + kWriteChunk - 1) / kWriteChunk;
        for (std::size_t k = 0; k < 9; ++k) {
            const auto& p = files.patterns[k];
            EXPECT_EQ(p.length, length);
            EXPECT_TRUE(p.tiled) << "pattern " << k;
            EXPECT_EQ(p.writes, writesPerPattern);
            if (length > (64u << 20))
                continue;
            const int kind = static_cast<int>(k % 3);
            shadow.fill(kind);
            for (std::size_t i = 0; i < p.contents.size(); ++i)
                if (static_cast<unsigned char>(p.contents[i]) !=
                    shadow.buffer()[i % kPatternSize]) {
                    ADD_FAILURE() << "pattern " << k << " byte " << i;
                    break;
                }
        }
        // Files of more than one piece have each piece sent on its way.
        EXPECT_EQ(static_cast<std::uint64_t>(files.writeBehinds),
                  length > kWriteChunk ? 9 * writesPerPattern : 0);
        EXPECT_TRUE(std::all_of(files.writeSizes.begin(), files.writeSizes.end(),
                                [](std::size_t s) { return s <= kWriteChunk; }));
        // Rename..., 12 renames, " OK"; per pass its text and two bar steps; the
        // close, " OK", "Erase...", the last " OK"; and one before every write.
        EXPECT_EQ(static_cast<std::uint64_t>(pump.calls),
                  1 + 12 + 1 + 3 * 3 + 4 + 9 * writesPerPattern);
        EXPECT_FALSE(files.has("/d/f"));
        EXPECT_FALSE(files.has("/d/XOMADRUL.$$$"));
    }
}

TEST_F(ShredFixture, ShortWritesAreContinued) {
    files.writeLimit = 1000;
    files.addFile("/d/f", std::string(5000, 'q'));
    shred("/d/f");
    ASSERT_TRUE(shredder.runSuccess());
    ASSERT_EQ(files.patterns.size(), 9u);
    EXPECT_EQ(files.patterns[0].contents, std::string(5000, '\x50'));
    EXPECT_EQ(files.patterns[7].contents, std::string(5000, '\xAF'));
    EXPECT_TRUE(files.patterns[8].tiled);
    EXPECT_EQ(files.patterns[8].writes, 5u);
}

TEST_F(ShredFixture, OnePassEndsTheBarFull) {
    files.addFile("/d/f", "abc");
    shred("/d/f", 1);
    EXPECT_TRUE(shredder.runSuccess());
    EXPECT_EQ(bar.maximum(), 3);
    EXPECT_EQ(bar.position(), 3);
    EXPECT_EQ(files.patterns.size(), 3u);
}

TEST_F(ShredFixture, NoPassesTouchNothing) {
    files.addFile("/d/f", "abc");
    shred("/d/f", 0);
    EXPECT_FALSE(shredder.runSuccess());
    EXPECT_EQ(files.node("/d/f").contents, "abc");
    EXPECT_TRUE(only("rename").empty());
}

// Names that fail the existence test are left alone: no rename, no write.
TEST_F(ShredFixture, NamesThatAreNotUsableFilesAreLeftAlone) {
    struct Case {
        const char* what;
        MemoryFileSystem::Kind kind;
        int year;
        bool present;
    };
    const Case cases[] = {
        {"missing", MemoryFileSystem::Kind::Regular, 2024, false},
        {"folder", MemoryFileSystem::Kind::Folder, 2024, true},
        {"symlink", MemoryFileSystem::Kind::Symlink, 2024, true},
        {"fifo", MemoryFileSystem::Kind::Fifo, 2024, true},
        {"before 1980", MemoryFileSystem::Kind::Regular, 1979, true},
        {"after 2107", MemoryFileSystem::Kind::Regular, 2108, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        if (c.present)
            fs.add("/d/f", c.kind).year = c.year;
        Shredder s{fs, patterns, status, bar, pump};
        s.setRunSuccess(true);
        s.SecureDelete(3, "/d/f");
        EXPECT_FALSE(s.runSuccess());
        EXPECT_FALSE(s.lastFailure().empty());
        EXPECT_EQ(status.text(), "Rename...");
        EXPECT_EQ(fs.names(),
                  c.present ? std::vector<std::string>{"/d/f"} : std::vector<std::string>{});
        EXPECT_EQ(fs.writes + fs.opens, 0);
    }
}

TEST_F(ShredFixture, TakenTemporaryNamesAreSkippedAndLeftUntouched) {
    files.addFile("/d/f", "secret");
    files.addFile("/d/XOMADRUL.$C$", "keep C");
    files.addFile("/d/XOMADRUL.$$$", "keep $");
    shred("/d/f");
    EXPECT_TRUE(shredder.runSuccess());
    EXPECT_EQ(files.names(), (std::vector<std::string>{"/d/XOMADRUL.$$$", "/d/XOMADRUL.$C$"}));
    EXPECT_EQ(files.node("/d/XOMADRUL.$C$").contents, "keep C");
    EXPECT_EQ(files.node("/d/XOMADRUL.$$$").contents, "keep $");
    EXPECT_EQ(only("remove"), std::vector<std::string>{"remove /d/XOMADRUL.$L$"});
    const auto renames = only("rename");
    EXPECT_EQ(renames[2], "rename /d/XOMADRUL.$B$ -> /d/XOMADRUL.$C$ refused");
    EXPECT_EQ(renames[3], "rename /d/XOMADRUL.$B$ -> /d/XOMADRUL.$D$");
}

TEST_F(ShredFixture, TemporaryNamesLieInTheFilesOwnFolder) {
    struct Case {
        const char* given;
        const char* last;
    };
    for (const Case c : {Case{"/d/XOMADRUL.$$$", "/d/XOMADRUL.$$$"}, Case{"/f", "/XOMADRUL.$$$"},
                         Case{"f", "XOMADRUL.$$$"}, Case{"a/b/c", "a/b/XOMADRUL.$$$"}}) {
        SCOPED_TRACE(c.given);
        log.lines.clear();
        files.addFile(c.given, "data");
        shred(c.given);
        EXPECT_TRUE(shredder.runSuccess());
        EXPECT_EQ(only("remove"), std::vector<std::string>{std::string("remove ") + c.last});
        EXPECT_EQ(only("rename").size(), 13u);
        EXPECT_TRUE(files.names().empty());
    }
}

TEST_F(ShredFixture, FileGoneAfterTheRenames) {
    files.addFile("/d/f", "data");
    pump.script = [&](int call) {
        if (call == 14)  // the pump behind "Rename... OK"
            files.remove("/d/XOMADRUL.$$$");
    };
    shred("/d/f");
    EXPECT_FALSE(shredder.runSuccess());
    EXPECT_EQ(status.text(), "Can't open file :( Fatal");
    EXPECT_EQ(files.opens, 0);
}

TEST_F(ShredFixture, RefusedOpenRaisesWithTheFullPathAndLeavesTheFlag) {
    files.addFile("d/g", "data");
    files.refuseOpen = "Permission denied";
    shredder.setRunSuccess(true);
    try {
        shredder.SecureDelete(3, "d/g");
        FAIL() << "no error";
    } catch (const OpenRefused& error) {
        EXPECT_STREQ(error.what(), "Cannot open file \"/cwd/d/XOMADRUL.$$$\". Permission denied");
        EXPECT_EQ(error.reason(), "Permission denied");
    }
    EXPECT_TRUE(shredder.runSuccess());
    EXPECT_EQ(status.text(), "Rename... OK");
    EXPECT_EQ(bar.position(), 0);
    EXPECT_EQ(files.node("d/XOMADRUL.$$$").contents, "data");
    EXPECT_EQ(files.writes, 0);
}

// A refused write, flush, length or delete fails the shred: the file is
// closed, not deleted, and stays under its temporary name.
TEST_F(ShredFixture, RefusalsDuringTheOverwriteFailTheShred) {
    struct Case {
        const char* what;
        void (*arm)(MemoryFileSystem&);
        const char* status;
        const char* failure;
        std::size_t patternsDone;
    };
    const Case cases[] = {
        {"write", [](MemoryFileSystem& fs) { fs.failWriteAt = 4; }, "2. pass: Fill...",
         "write failed: No space left on device", 3},
        {"flush", [](MemoryFileSystem& fs) { fs.failFlushAt = 8; }, "3. pass: Fill...",
         "flush failed: Input/output error", 7},
        {"length", [](MemoryFileSystem& fs) { fs.failLength = "Bad file descriptor"; },
         "1. pass: Fill...", "could not read the length: Bad file descriptor", 0},
        {"delete", [](MemoryFileSystem& fs) { fs.refuseRemove = "Device or resource busy"; },
         "Erase...", "delete failed: Device or resource busy", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        fs.addFile("/d/f", "data");
        c.arm(fs);
        Shredder s{fs, patterns, status, bar, pump};
        s.setRunSuccess(true);
        s.SecureDelete(3, "/d/f");
        EXPECT_FALSE(s.runSuccess());
        EXPECT_EQ(status.text(), c.status);
        EXPECT_EQ(s.lastFailure(), c.failure);
        EXPECT_EQ(fs.patterns.size(), c.patternsDone);
        EXPECT_EQ(fs.closes, 1);
        EXPECT_EQ(fs.names(), std::vector<std::string>{"/d/XOMADRUL.$$$"});
        EXPECT_EQ(s.currentName(), "/d/XOMADRUL.$$$");
    }
}

}  // namespace
}  // namespace quarn
