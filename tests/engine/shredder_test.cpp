// The shredder against the in-memory file system: the events and calls of a
// whole shred, what every pattern covers, the outcome of every failure, and
// names swapped by another process at every step.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/paths.h"
#include "quarn/engine/shredder.h"
#include "quarn/test/fakes.h"
#include "quarn/test/memory_file_system.h"

namespace quarn {
namespace {

using test::MemoryFileSystem;

// Logs every event into the transcript.
class RecordingObserver : public ShredObserver {
public:
    // Holds the transcript by reference, so the transcript must outlive the observer. The fixture
    // declares log before events, so the members are built and destroyed in that order.
    explicit RecordingObserver(test::Transcript& log) : log_(log) {}
    void started(const std::string& name) override { log_.add("started " + name); }
    void opened(std::uint64_t length) override { log_.add("opened " + std::to_string(length)); }
    // A refused rename appends " no: " and the reason, as in "renamed 2 XOMADRUL.$C$ no: File
    // exists". A rename that went through logs just the index and the bare temporary name.
    void renamed(int index, const std::string& to, bool done, const std::string& why) override {
        log_.add("renamed " + std::to_string(index) + " " + to + (done ? "" : " no: " + why));
    }
    void patternBegun(const PatternStep& s) override { log_.add("begun " + text(s)); }
    // Every written event is counted. One whose done is below total is the event sent before a
    // piece, so a one-byte file gives "written 0/1" (counted) then "written 1/1" (not counted):
    // one piece, one count.
    void written(std::uint64_t done, std::uint64_t total) override {
        ++writtenEvents;
        if (done < total)
            ++beforePieces;
        // Counting goes on whether or not lines are logged, so tests with many pieces turn logging
        // off and still check the counts.
        if (logWritten)
            log_.add("written " + std::to_string(done) + "/" + std::to_string(total));
    }
    void patternFlushed(const PatternStep& s) override { log_.add("flushed " + text(s)); }
    void deleted() override { log_.add("deleted"); }

    // Set false where a shred makes too many pieces to log line by line.
    bool logWritten = true;
    // Counts written events over every shred this observer sees; nothing here resets it.
    int writtenEvents = 0;
    // Events sent before a piece; tests that measure them reset this before each shred.
    int beforePieces = 0;

private:
    // Renders a step as index/count, pass and kind, so the third of nine steps reads "3/9 pass 1
    // kind 2" in the full-shred transcript.
    static std::string text(const PatternStep& s) {
        return std::to_string(s.index) + "/" + std::to_string(s.count) + " pass " +
               std::to_string(s.pass) + " kind " + std::to_string(s.kind);
    }
    test::Transcript& log_;
};

// Members are built in declaration order: first the transcript, which the file system and the
// observer log into, then the file system and clock that the shredder is built over. A file system
// made inside a test without &log logs no call lines, so only observer events show.
struct ShredFixture : ::testing::Test {
    test::Transcript log;
    MemoryFileSystem files{&log};
    test::FixedClock clock{0x12345678, 0};
    Shredder shredder{files, clock};
    RecordingObserver events{log};

    // Only passes, allowLinks and stop are set; every other option keeps its default. The default
    // of three passes yields nine patterns, three kinds a pass.
    Outcome shred(const std::string& name, int passes = 3, bool allowLinks = false,
                  const std::atomic<bool>* stop = nullptr) {
        ShredOptions options;
        options.passes = passes;
        options.allowLinks = allowLinks;
        options.stop = stop;
        return shredder.shred(name, options, events);
    }
    // The lines of the log that start with `prefix`.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind at position 0 matches only at the start, so this is a starts-with test. "renamed"
        // also takes the observer's lines, while "rename " with its space takes only the file
        // system's call lines.
        for (const auto& line : log.lines)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

// A one-byte file with default options: the whole transcript, file system calls interleaved with
// observer events, must match line for line.
TEST_F(ShredFixture, CompleteShredInOrder) {
    files.addFile("/d/f", "x");
    const Outcome outcome = shred("/d/f");

    // The folder is opened before the file, and the file's length is reported right after the file
    // is opened.
    std::vector<std::string> want = {"started /d/f", "openFolder /d/", "openFile /d/f", "opened 1"};
    std::string from = "/d/f";
    // Each rename starts from the name the previous one gave, chaining through every temporary
    // name. The observer gets the index and the bare name, the file system the full paths.
    for (int i = 0; i < kRenames; ++i) {
        const std::string to = std::string("/d/") + kTemporaryNames[i];
        want.push_back("rename " + from + " -> " + to);
        want.push_back("renamed " + std::to_string(i) + " " + kTemporaryNames[i]);
        from = to;
    }
    // The folder is flushed once the renames are done and before any pattern is written.
    want.push_back("flushFolder /d/");
    // Three passes of three kinds give steps numbered 1 to 9. With one byte each step is a single
    // piece: the event before it, the write at offset 0 of length 1, the event after it, then the
    // file flush.
    int index = 0;
    for (int pass = 1; pass <= 3; ++pass)
        for (int kind = 0; kind < 3; ++kind) {
            const std::string step = std::to_string(++index) + "/9 pass " + std::to_string(pass) +
                                     " kind " + std::to_string(kind);
            want.insert(want.end(),
                        {"begun " + step, "written 0/1", "write 0 1", "written 1/1", "flush"});
            if (index == 9)  // the last pattern is read back
                want.insert(want.end(), {"openDevice", "readBack 0 1"});
            want.push_back("flushed " + step);
        }
    // The file is removed under the last name the chain reached, then the folder is flushed again
    // and the file closed.
    want.insert(want.end(), {"remove /d/XOMADRUL.$$$", "deleted", "flushFolder /d/", "close"});
    EXPECT_EQ(log.lines, want);
    // A destroyed outcome carries no reason and no leftover name, and the file system holds no
    // names at all.
    EXPECT_TRUE(outcome.destroyed());
    EXPECT_TRUE(outcome.reason.empty());
    EXPECT_TRUE(outcome.leftAs.empty());
    EXPECT_TRUE(files.names().empty());
}

// Every pattern starts at byte 0 and covers exactly the file's length, with
// an event before every piece and a flush after every pattern.
TEST_F(ShredFixture, EveryPatternCoversTheWholeFile) {
    const std::uint64_t big = (std::uint64_t{1} << 31) + 5;  // past a signed 32-bit count
    // The longest length makes a great many pieces, so only counts are kept, not log lines.
    events.logWritten = false;
    // Lengths of zero and one, lengths around a 4096-byte block, a few MiB, and one past 2^31 that
    // goes through addLargeFile.
    for (const std::uint64_t length :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4095}, std::uint64_t{4096},
          std::uint64_t{4097}, std::uint64_t{10000}, std::uint64_t{3 << 20}, big}) {
        SCOPED_TRACE("length " + std::to_string(length));
        // The fixture's file system and observer serve every length, so their per-shred records
        // are cleared each round. Each shred removes /d/f, which frees the name for the next
        // addFile.
        files.patterns.clear();
        files.writeSizes.clear();
        files.writeBehinds = 0;
        events.beforePieces = 0;
        files.logWrites = false;
        // Past 64 MiB the file is added through addLargeFile, and its bytes are not compared
        // below.
        if (length > (64u << 20))
            files.addLargeFile("/d/f", length);
        else
            files.addFile("/d/f", std::string(static_cast<std::size_t>(length), 'q'));

        Patterns shadow;  // the generator as the shred will use it
        // The shredder's generator moves on with every shred, so its state is copied afresh each
        // round. Filling the shadow in the same order as the shred then yields the same random
        // bytes.
        shadow.generator().setState(shredder.patterns().generator().state());
        const Outcome outcome = shred("/d/f");

        ASSERT_TRUE(outcome.destroyed()) << outcome.reason;
        ASSERT_EQ(files.patterns.size(), 9u);
        // Rounded-up division. Length 0 gives 0 pieces, and a length one past a multiple of
        // kWriteChunk gives one piece more than that multiple.
        const std::uint64_t piecesPerPattern = (length + kWriteChunk - 1) / kWriteChunk;
        for (std::size_t k = 0; k < 9; ++k) {
            const auto& p = files.patterns[k];
            EXPECT_EQ(p.length, length);
            EXPECT_TRUE(p.tiled) << "pattern " << k;
            EXPECT_EQ(p.writes, piecesPerPattern);
            if (length > (64u << 20))
                continue;
            // Pattern k is of kind k % 3, matching kinds 0, 1 and 2 within each pass. Filling
            // every kind, random included, keeps the shadow's generator in step with the shred's.
            shadow.fill(static_cast<int>(k % 3));
            // The file's byte i must equal the pattern buffer's byte at i modulo kPatternSize: the
            // buffer repeated from byte 0.
            for (std::size_t i = 0; i < p.contents.size(); ++i)
                if (static_cast<unsigned char>(p.contents[i]) !=
                    shadow.buffer()[i % kPatternSize]) {
                    ADD_FAILURE() << "pattern " << k << " byte " << i;
                    break;
                }
        }
        // Files of more than one piece have each piece sent on its way.
        EXPECT_EQ(static_cast<std::uint64_t>(files.writeBehinds),
                  length > kWriteChunk ? 9 * piecesPerPattern : 0);
        // No single write may exceed a piece.
        EXPECT_TRUE(std::all_of(files.writeSizes.begin(), files.writeSizes.end(),
                                [](std::size_t s) { return s <= kWriteChunk; }));
        // One event comes before each piece of all nine patterns. For length 0 there are no
        // pieces, so none are counted.
        EXPECT_EQ(static_cast<std::uint64_t>(events.beforePieces), 9 * piecesPerPattern);
        EXPECT_TRUE(files.names().empty());
    }
}

// writeLimit caps each write at 1000 bytes, so a 5000-byte piece needs several calls, and each
// pattern must still reach all 5000 bytes.
TEST_F(ShredFixture, ShortWritesAreContinued) {
    files.writeLimit = 1000;
    files.addFile("/d/f", std::string(5000, 'q'));
    ASSERT_TRUE(shred("/d/f").destroyed());
    ASSERT_EQ(files.patterns.size(), 9u);
    // The first and eighth patterns are of fixed kinds, so their whole contents are compared. The
    // ninth is random: only its tiling and its five write calls of 1000 are checked.
    EXPECT_EQ(files.patterns[0].contents, std::string(5000, '\x50'));
    EXPECT_EQ(files.patterns[7].contents, std::string(5000, '\xAF'));
    EXPECT_TRUE(files.patterns[8].tiled);
    EXPECT_EQ(files.patterns[8].writes, 5u);
}

// One pass gives three patterns, the last numbered 3/3.
TEST_F(ShredFixture, PassesSetThePatterns) {
    files.addFile("/d/f", "abc");
    EXPECT_TRUE(shred("/d/f", 1).destroyed());
    EXPECT_EQ(files.patterns.size(), 3u);
    EXPECT_EQ(only("flushed").back(), "flushed 3/3 pass 1 kind 2");

    files.addFile("/d/g", "abc");
    // Zero passes is rejected with an exception, and /d/g keeps its name and its bytes.
    EXPECT_THROW(shred("/d/g", 0), std::invalid_argument);
    EXPECT_EQ(files.node("/d/g").contents, "abc");
    EXPECT_EQ(files.names(), std::vector<std::string>{"/d/g"});
}

// Whatever will be refused is refused before anything is changed: no
// rename, no write, the file under its own name with its bytes.
TEST_F(ShredFixture, RefusalsComeBeforeAnyChange) {
    // Each case arranges a fresh file system and expects its own step and exact reason, with the
    // same untouched state for all.
    struct Case {
        const char* what;
        // A plain function pointer; the captureless lambdas in the table convert to it.
        void (*arrange)(MemoryFileSystem&);
        Step step;
        const char* reason;
    };
    // The missing case adds nothing, so no node exists under /d/f.
    const Case cases[] = {
        {"missing", [](MemoryFileSystem&) {}, Step::missing, "no such file"},
        {"folder", [](MemoryFileSystem& fs) { fs.add("/d/f", MemoryFileSystem::Kind::Folder); },
         Step::notRegular, "is a folder"},
        {"symbolic link",
         [](MemoryFileSystem& fs) { fs.add("/d/f", MemoryFileSystem::Kind::Symlink); },
         Step::notRegular, "is a symbolic link"},
        {"fifo", [](MemoryFileSystem& fs) { fs.add("/d/f", MemoryFileSystem::Kind::Fifo); },
         Step::notRegular, "not a regular file"},
        {"open elsewhere",
         [](MemoryFileSystem& fs) {
             fs.addFile("/d/f", "data");
             // The open fails with this failure, and its text becomes the reason unchanged.
             fs.refuseOpen =
                 failure("the file is open in another program", Error::Code::openElsewhere);
         },
         Step::open, "the file is open in another program"},
        {"read-only",
         [](MemoryFileSystem& fs) {
             fs.addFile("/d/f", "data");
             fs.refuseOpen = failure("Operation not permitted");
         },
         Step::open, "Operation not permitted"},
        {"hard links",
         [](MemoryFileSystem& fs) {
             fs.addFile("/d/f", "data");
             // Two more names for the same file. Without allowLinks the shred refuses, and the
             // reason gives the count of other names.
             fs.addLink("/d/f", "/e/g");
             fs.addLink("/d/f", "/e/h");
         },
         Step::hardLinks, "it has 2 other names, whose contents would be destroyed too"},
        {"name not removable",
         [](MemoryFileSystem& fs) {
             fs.addFile("/d/f", "data");
             fs.refuseRemoval = "Permission denied";
         },
         Step::cannotRemove, "cannot remove it from its folder: Permission denied"},
        {"copy-on-write, too little space",
         [](MemoryFileSystem& fs) {
             fs.addFile("/d/f", "data");
             // btrfs is treated as copy-on-write: overwriting 4 bytes needs 4 free, and only 3 are
             // there.
             fs.facts.type = "btrfs";
             fs.freeBytes = 3;
         },
         Step::noSpace,
         "not enough free space to overwrite it on a copy-on-write file system: needs 4 bytes, "
         "has 3 bytes"},
        {"shared blocks, too little space",
         [](MemoryFileSystem& fs) {
             fs.addFile("/d/f", "data");
             // Shared extents need the same room as copy-on-write, with a reason that names the
             // sharing instead.
             fs.extentFlags = Extent::kShared;
             fs.freeBytes = 3;
         },
         Step::noSpace,
         "not enough free space to overwrite it where its blocks are shared: needs 4 bytes, has "
         "3 bytes"},
        {"a file mounted over its name",
         [](MemoryFileSystem& fs) { fs.addFile("/d/f", "data").mount = 2; }, Step::mounted,
         "a file is mounted over this name: not shredded"},
        {"data ranges unknown",
         [](MemoryFileSystem& fs) {
             fs.addFile("/d/f", "data");
             // The first data-ranges call fails. It comes while opening, so the step is open and
             // nothing has changed yet.
             fs.failRangesAt = 1;
         },
         Step::open, "cannot tell where the file holds data: Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built without the transcript, so the only lines logged are the observer's.
        MemoryFileSystem fs;
        c.arrange(fs);
        const std::vector<std::string> before = fs.names();
        Shredder s{fs, clock};
        // The shared transcript still holds earlier lines, so it is cleared per case; only
        // "started /d/f" may follow.
        log.lines.clear();
        // Default options: links not allowed, three passes.
        const Outcome outcome = s.shred("/d/f", {}, events);
        EXPECT_EQ(log.lines, std::vector<std::string>{"started /d/f"});
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_FALSE(outcome.touched);
        EXPECT_EQ(outcome.leftAs, "/d/f");
        // Names and write count are compared against the state recorded before the shred.
        EXPECT_EQ(fs.names(), before);
        EXPECT_EQ(fs.writes, 0);
        // Only a regular node has contents to compare; the missing, folder, link and fifo cases
        // skip this.
        if (fs.has("/d/f") && fs.node("/d/f").kind == MemoryFileSystem::Kind::Regular) {
            EXPECT_EQ(fs.node("/d/f").contents, "data");
        }
    }
}

// Where every overwrite takes new blocks, enough free space for one pattern
// is enough: the file is shredded.
TEST_F(ShredFixture, CopyOnWriteWithSpaceForOnePatternIsShredded) {
    // Four free bytes for a four-byte file: enough for one pattern at a time.
    files.facts.type = "btrfs";
    files.freeBytes = 4;
    files.addFile("/d/f", "data");
    EXPECT_TRUE(shred("/d/f").destroyed());
    // With noCopyOnWrite the overwrite lands in place, so even zero free bytes pass.
    files.facts.noCopyOnWrite = true;  // overwritten in place: no space needed
    files.freeBytes = 0;
    files.addFile("/d/g", "data");
    EXPECT_TRUE(shred("/d/g").destroyed());
}

// A sparse file: only its runs of data are written, each byte with the
// pattern's byte for its offset; the holes stay holes, and the counts
// are of data bytes.
TEST_F(ShredFixture, OnlyTheRangesThatHoldDataAreOverwritten) {
    // Two runs of data, the second at 2 MiB + 100 for 5000 bytes. Everything else in the 3 MiB +
    // 10 file is zero and a hole.
    const std::vector<DataRange> data = {{4096, 4096}, {(2u << 20) + 100, 5000}};
    std::string contents((3u << 20) + 10, '\0');
    for (const DataRange& range : data)
        std::fill_n(contents.begin() + static_cast<std::ptrdiff_t>(range.offset), range.length,
                    'q');
    // addFile returns the node, so its data ranges are set straight on it.
    files.addFile("/d/f", contents).data = data;
    files.logWrites = false;
    events.logWritten = false;
    const Outcome outcome = shred("/d/f");
    ASSERT_TRUE(outcome.destroyed()) << outcome.reason;
    // The length reported counts data bytes only: 4096 + 5000 = 9096, not the file's 3145738.
    EXPECT_EQ(only("opened"), std::vector<std::string>{"opened 9096"});
    ASSERT_EQ(files.patterns.size(), 9u);
    // No generator state is copied. The random kind is skipped below, so only the fixed kinds are
    // compared.
    Patterns shadow;
    for (std::size_t k = 0; k < 9; ++k) {
        SCOPED_TRACE("pattern " + std::to_string(k));
        const auto& p = files.patterns[k];
        EXPECT_TRUE(p.tiled);
        // The pattern record spans the whole file length even though only the data runs are
        // written.
        EXPECT_EQ(p.length, contents.size());
        shadow.fill(static_cast<int>(k % 3));
        if (k % 3 == 2)
            continue;  // random: its bytes are checked elsewhere
        for (std::size_t i = 0; i < p.contents.size(); ++i) {
            // A byte is data when it lies in any run: byte 4096 is, byte 8192 is not.
            const bool inData = std::any_of(data.begin(), data.end(), [&](const DataRange& r) {
                return i >= r.offset && i < r.offset + r.length;
            });
            // Data bytes take the tiled pattern byte; hole bytes must still be the zero they
            // started as.
            const auto want = inData ? shadow.buffer()[i % kPatternSize] : 0;
            if (static_cast<unsigned char>(p.contents[i]) != want) {
                ADD_FAILURE() << "byte " << i << (inData ? " of data" : " of a hole");
                break;
            }
        }
    }
}

// Unwritten extents within the file's length are overwritten as data: on
// ext4 a range zeroed in place keeps its old bytes there. True holes and
// what lies past the length stay untouched.
TEST_F(ShredFixture, UnwrittenExtentsWithinTheLengthAreOverwritten) {
    // Per case: the extent flags reported, whether the extent lookup fails, the opened line
    // expected, and how many old bytes remain.
    struct Case {
        const char* what;
        std::uint32_t flags;
        bool extentsFail;
        const char* opened;
        long untouched;  // bytes that still hold the old contents
    };
    // With the unwritten flag all 12288 bytes count as data and no 'q' remains. For a true hole,
    // or when the extents cannot be told, only the 4096 bytes of the data ranges are written,
    // leaving 8192 bytes of 'q'.
    const Case cases[] = {
        {"unwritten", Extent::kUnwritten, false, "opened 12288", 0},
        {"a true hole", 0, false, "opened 4096", 8192},
        {"the extents cannot be told", Extent::kUnwritten, true, "opened 4096", 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        // Every byte starts as 'q', but the data ranges name only the first 4096. What lies past
        // them counts as an unwritten extent or a hole, by the flags.
        fs.addFile("/d/f", std::string(12288, 'q')).data = std::vector<DataRange>{{0, 4096}};
        fs.extentFlags = c.flags;
        fs.extentsFail = c.extentsFail;
        Shredder s{fs, clock};
        log.lines.clear();
        ASSERT_TRUE(s.shred("/d/f", {}, events).destroyed());
        // The opened line shows how many bytes the shred counted as data.
        EXPECT_EQ(only("opened"), std::vector<std::string>{c.opened});
        ASSERT_EQ(fs.patterns.size(), 9u);
        const std::string& after = fs.patterns[0].contents;  // 0x50 throughout
        EXPECT_EQ(std::count(after.begin(), after.end(), 'q'), c.untouched);
    }
}

// The runs of data are taken again after every pattern: the next pattern
// covers the data as it lies then.
TEST_F(ShredFixture, TheDataRangesAreTakenAgainAfterEveryPattern) {
    // Only the second 4096 bytes start out as data.
    auto& node = files.addFile("/d/f", std::string(8192, 'q'));
    node.data = std::vector<DataRange>{{4096, 4096}};
    int looks = 0;
    // The second data-ranges call comes after pattern 1. By then the file bears its last temporary
    // name, so that node is the one widened to all 8192 bytes.
    files.before = [&](const std::string& call) {
        if (call == "dataRanges" && ++looks == 2)  // the look after pattern 1
            files.node("/d/XOMADRUL.$$$").data = std::vector<DataRange>{{0, 8192}};
    };
    ASSERT_TRUE(shred("/d/f").destroyed());
    ASSERT_EQ(files.patterns.size(), 9u);
    // Pattern 1 wrote its one range in one write and left the first 4096 bytes as 'q'. Pattern 2
    // covers all 8192 bytes from the widened ranges.
    EXPECT_EQ(files.patterns[0].writes, 1u);
    EXPECT_EQ(files.patterns[0].contents.substr(0, 4096), std::string(4096, 'q'));
    EXPECT_TRUE(files.patterns[1].tiled);
    EXPECT_EQ(files.patterns[1].contents, std::string(8192, '\xAF'));
}

// The folder is flushed after the renames and after the delete; with the
// renames last, once after the delete, with the folder's lock let go. A
// failed flush fails the shred and says what it means.
TEST_F(ShredFixture, TheFolderIsFlushedAndItsFailuresReachTheOutcome) {
    // failAt picks which folder flush fails; leftAs and touched tell where the file is left and
    // whether it was written.
    struct Case {
        const char* what;
        bool renamesLast;
        int failAt;
        const char* reason;
        const char* leftAs;
        bool touched;
    };
    // Without renamesLast there are two folder flushes, after the renames and after the delete.
    // With renamesLast there is only the one after the delete, so failing the first flush fails
    // the post-delete flush.
    const Case cases[] = {
        {"after the renames", false, 1,
         "its folder could not be flushed after the renames: Input/output error", "/d/XOMADRUL.$$$",
         false},
        {"after the delete", false, 2,
         "deleted, but its folder could not be flushed: Input/output error; the name may come "
         "back after a crash",
         "", true},
        {"renames last, after the delete", true, 1,
         "deleted, but its folder could not be flushed: Input/output error; the name may come "
         "back after a crash",
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        fs.addFile("/d/f", "data");
        fs.failFolderFlushAt = c.failAt;
        std::mutex folder;
        ShredOptions options;
        options.renamesLast = c.renamesLast;
        options.renameLock = &folder;
        Shredder s{fs, clock};
        const Outcome outcome = s.shred("/d/f", options, events);
        EXPECT_EQ(outcome.step, Step::flush);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.leftAs, c.leftAs);
        EXPECT_EQ(outcome.touched, c.touched);
        // The count of folder flushes equals failAt: none is tried after the one that fails.
        EXPECT_EQ(fs.folderFlushes, c.failAt);
    }

    // A shred that goes through: one flush after the delete, made with the
    // folder's lock free, so the folder's other files can flush with it.
    files.addFile("/d/f", "data");
    // A separate mutex for the passing shred; here the fixture's file system logs its calls.
    std::mutex folder;
    bool lockFree = false;
    // At the folder flush, a successful try_lock shows the lock is free. It is released at once so
    // the shred can go on.
    files.before = [&](const std::string& call) {
        if (call == "flushFolder /d/" && folder.try_lock()) {
            lockFree = true;
            folder.unlock();
        }
    };
    ShredOptions options;
    options.renamesLast = true;
    options.renameLock = &folder;
    ASSERT_TRUE(shredder.shred("/d/f", options, events).destroyed());
    EXPECT_EQ(only("flushFolder"), std::vector<std::string>{"flushFolder /d/"});
    // The folder flush is the second-to-last line, right before the close.
    EXPECT_EQ(log.lines[log.lines.size() - 2], "flushFolder /d/");  // then the close
    EXPECT_TRUE(lockFree);
}

TEST_F(ShredFixture, AFileLongerThanTheCallerMayWriteIsRefusedUntouched) {
    files.addFile("/d/f", "12345");
    ShredOptions options;
    // A limit one byte short of the file's five bytes refuses it before any rename.
    options.maxLength = 4;
    const Outcome outcome = shredder.shred("/d/f", options, events);
    EXPECT_EQ(outcome.step, Step::tooLarge);
    EXPECT_FALSE(outcome.touched);
    EXPECT_EQ(files.names(), std::vector<std::string>{"/d/f"});
    EXPECT_TRUE(only("rename ").empty());
    // A limit equal to the length is accepted, so the bound is inclusive.
    options.maxLength = 5;
    EXPECT_TRUE(shredder.shred("/d/f", options, events).destroyed());
}

// Renames last: the patterns first, then the renames and the delete with
// the folder's lock held, so two files of one folder never rename at once.
TEST_F(ShredFixture, RenamesLastComeRightBeforeTheDeleteUnderTheLock) {
    files.addFile("/d/f", "x");
    std::mutex folder;
    bool heldDuringRenames = true;
    // Before each rename and remove, try_lock must fail. A single success clears heldDuringRenames
    // for good.
    files.before = [&](const std::string& call) {
        if (call.rfind("rename ", 0) == 0 || call.rfind("remove ", 0) == 0) {
            const bool free = folder.try_lock();
            if (free)
                folder.unlock();
            heldDuringRenames = heldDuringRenames && !free;
        }
    };
    ShredOptions options;
    options.renamesLast = true;
    options.renameLock = &folder;
    EXPECT_TRUE(shredder.shred("/d/f", options, events).destroyed());
    EXPECT_TRUE(heldDuringRenames);
    // The first rename of the chain, from the given name to $A$.
    const auto firstRename =
        std::find(log.lines.begin(), log.lines.end(), "rename /d/f -> /d/XOMADRUL.$A$");
    const auto lastFlush =
        std::find(log.lines.begin(), log.lines.end(), "flushed 9/9 pass 3 kind 2");
    ASSERT_NE(firstRename, log.lines.end());
    // Every pattern is flushed before the first rename.
    EXPECT_LT(lastFlush, firstRename);
    EXPECT_EQ(only("remove"), std::vector<std::string>{"remove /d/XOMADRUL.$$$"});
    // The lock has been released by the time the shred returns.
    EXPECT_TRUE(folder.try_lock());  // given back
    folder.unlock();
}

TEST_F(ShredFixture, HardLinksAllowedAreShreddedAndTheOtherNamesRemain) {
    files.addFile("/d/f", "secret");
    files.addLink("/d/f", "/e/g");
    // allowLinks lets a file with another name be shredded. That name survives, and reading it
    // shows the last pattern's bytes, since both names lead to one set of contents.
    const Outcome outcome = shred("/d/f", 3, true);
    EXPECT_TRUE(outcome.destroyed());
    EXPECT_EQ(outcome.otherNames, 1u);
    EXPECT_EQ(files.names(), std::vector<std::string>{"/e/g"});
    EXPECT_EQ(files.node("/e/g").contents, files.patterns.back().contents);
    EXPECT_NE(files.node("/e/g").contents, "secret");
}

// Every name of the file that was given is removed, each through its own
// thirteen renames in its own folder; a name not given remains and is
// counted.
TEST_F(ShredFixture, EveryGivenNameOfTheFileIsRemoved) {
    files.addFile("/d/f", "secret");
    files.addLink("/d/f", "/e/g");
    files.addLink("/d/f", "/d/h");
    ShredOptions options;
    options.allowLinks = true;
    // /e/g is given besides /d/f, but /d/h is not, so /d/h stays and is the one other name
    // counted. The entry's second member is left null.
    options.givenNames = {{"/e/g", nullptr}};
    const Outcome outcome = shredder.shred("/d/f", options, events);
    ASSERT_TRUE(outcome.destroyed()) << outcome.reason;
    EXPECT_EQ(outcome.otherNames, 1u);
    EXPECT_EQ(files.names(), std::vector<std::string>{"/d/h"});
    // The chain in /e/ runs to 13 renames, the same count as a single name in its own folder.
    EXPECT_EQ(only("rename /e/").size(), 13u);
    // Each name is removed under the last temporary name in its own folder, /d/ first.
    EXPECT_EQ(only("remove"),
              (std::vector<std::string>{"remove /d/XOMADRUL.$$$", "remove /e/XOMADRUL.$$$"}));
    // /d/ is flushed after its renames and again after its delete; /e/ is flushed once.
    EXPECT_EQ(only("flushFolder"),
              (std::vector<std::string>{"flushFolder /d/", "flushFolder /d/", "flushFolder /e/"}));
    // One deleted event per removed name.
    EXPECT_EQ(only("deleted").size(), 2u);
}

// A given name that is no longer this file, or whose folder would not let
// it go, is found before anything is changed.
TEST_F(ShredFixture, GivenNamesAreCheckedBeforeAnyChange) {
    struct Case {
        const char* what;
        void (*arrange)(MemoryFileSystem&);
        Step step;
        const char* reason;
    };
    const Case cases[] = {
        {"another file",
         [](MemoryFileSystem& fs) {
             // /e/g is a separate file, while /e/x is a second name of /d/f, so the given name
             // leads to a different file.
             fs.addFile("/e/g", "other");
             fs.addLink("/d/f", "/e/x");
         },
         Step::open, "its other name /e/g is not this file"},
        {"folder not removable",
         [](MemoryFileSystem& fs) {
             fs.addLink("/d/f", "/e/g");
             // Removal is refused only once the shred asks about /e/, so /d/ passes its check and
             // the refusal names the other name. The hook captures fs by reference and is stored
             // in fs itself, so both live for the loop iteration.
             fs.before = [&fs](const std::string& call) {
                 if (call == "mayRemove /e/")
                     fs.refuseRemoval = "Permission denied";
             };
         },
         Step::cannotRemove,
         "cannot remove its other name /e/g from its folder: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        fs.addFile("/d/f", "data");
        c.arrange(fs);
        const std::vector<std::string> before = fs.names();
        Shredder s{fs, clock};
        ShredOptions options;
        options.allowLinks = true;
        options.givenNames = {{"/e/g", nullptr}};
        const Outcome outcome = s.shred("/d/f", options, events);
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_TRUE(outcome.untouched());
        EXPECT_EQ(fs.names(), before);
        EXPECT_EQ(fs.writes, 0);
    }
}

TEST_F(ShredFixture, TakenTemporaryNamesAreSkippedAndLeftUntouched) {
    files.addFile("/d/f", "secret");
    // Two temporary names are already held by other files before the shred starts.
    files.addFile("/d/XOMADRUL.$C$", "keep C");
    files.addFile("/d/XOMADRUL.$$$", "keep $");
    EXPECT_TRUE(shred("/d/f").destroyed());
    EXPECT_EQ(files.names(), (std::vector<std::string>{"/d/XOMADRUL.$$$", "/d/XOMADRUL.$C$"}));
    EXPECT_EQ(files.node("/d/XOMADRUL.$C$").contents, "keep C");
    EXPECT_EQ(files.node("/d/XOMADRUL.$$$").contents, "keep $");
    // With $$$ held by another file, the chain ends at $L$, which is the name removed.
    EXPECT_EQ(only("remove"), std::vector<std::string>{"remove /d/XOMADRUL.$L$"});
    const auto renames = only("rename ");
    // The third rename, to $C$, is refused. The file stays at $B$, and the next rename goes from
    // $B$ to $D$.
    EXPECT_EQ(renames[2], "rename /d/XOMADRUL.$B$ -> /d/XOMADRUL.$C$ refused");
    EXPECT_EQ(renames[3], "rename /d/XOMADRUL.$B$ -> /d/XOMADRUL.$D$");
    EXPECT_EQ(only("renamed 2"),
              std::vector<std::string>{"renamed 2 XOMADRUL.$C$ no: File exists"});
}

TEST_F(ShredFixture, TemporaryNamesLieInTheFilesOwnFolder) {
    struct Case {
        const char* given;
        const char* folder;
        const char* last;
        const char* holder;  // the folder as a path of its own, as messages name it
    };
    // Cases: a given name already equal to the last temporary name, a file at the root, a bare
    // name with no folder, and a relative path.
    for (const Case c : {Case{"/d/XOMADRUL.$$$", "/d/", "/d/XOMADRUL.$$$", "/d"},
                         Case{"/f", "/", "/XOMADRUL.$$$", "/"}, Case{"f", "", "XOMADRUL.$$$", "."},
                         Case{"a/b/c", "a/b/", "a/b/XOMADRUL.$$$", "a/b"}}) {
        SCOPED_TRACE(c.given);
        // folderOf gives the folder as a path of its own ("/d", "/", ".", "a/b"). The temporary
        // names instead take the given name's prefix up to its last slash, which is empty for a
        // bare name.
        EXPECT_EQ(folderOf(c.given), c.holder);
        log.lines.clear();
        files.addFile(c.given, "data");
        // The fixture's file system is reused, so each shred must leave it empty again.
        EXPECT_TRUE(shred(c.given).destroyed());
        EXPECT_EQ(only("openFolder"),
                  std::vector<std::string>{std::string("openFolder ") + c.folder});
        EXPECT_EQ(only("remove"), std::vector<std::string>{std::string("remove ") + c.last});
        EXPECT_EQ(only("rename ").size(), 13u);
        EXPECT_TRUE(files.names().empty());
    }
}

// Another process swaps names at a chosen call. Nothing but the given file
// may change, and "destroyed" only when its bytes are gone.
TEST_F(ShredFixture, NamesSwappedByAnotherProcess) {
    struct Case {
        const char* what;
        const char* at;    // the call before which the names are swapped
        int nth;           // at its nth occurrence
        const char* name;  // the name swapped with /d/other
        Step step;
        bool touched;
        bool otherDeleted;  // the swap slipped between the check and the delete
    };
    // The last temporary name's status is asked for several times: the second time follows the
    // renames, the third is the delete's own check.
    const char* last = "statusAt /d/XOMADRUL.$$$";
    const Case cases[] = {
        {"before the first rename", "rename /d/f -> /d/XOMADRUL.$A$", 1, "/d/f", Step::replaced,
         false, false},
        {"before a later rename", "rename /d/XOMADRUL.$E$ -> /d/XOMADRUL.$F$", 1, "/d/XOMADRUL.$E$",
         Step::replaced, false, false},
        {"between a rename and its check", "statusAt /d/XOMADRUL.$G$", 1, "/d/XOMADRUL.$G$",
         Step::replaced, false, false},
        {"after the renames", last, 2, "/d/XOMADRUL.$$$", Step::replaced, false, false},
        {"before the delete's check", last, 3, "/d/XOMADRUL.$$$", Step::remove, true, false},
        {"between the check and the delete", "remove /d/XOMADRUL.$$$", 1, "/d/XOMADRUL.$$$",
         Step::remove, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        fs.addFile("/d/f", "given");
        fs.addFile("/d/other", "not given");
        // The other file is tracked by identity, since a swap moves its name.
        const FileIdentity other = fs.node("/d/other").identity;
        int seen = 0;
        bool swapped = false;
        // Before the nth call matching c.at, the given name and /d/other trade places, once.
        fs.before = [&](const std::string& line) {
            if (line == c.at && ++seen == c.nth) {
                swapped = true;
                fs.swap(c.name, "/d/other");
            }
        };
        Shredder s{fs, clock};
        const Outcome outcome = s.shred("/d/f", {}, events);
        // A case whose swap point was never reached would prove nothing.
        ASSERT_TRUE(swapped);
        EXPECT_EQ(outcome.step, c.step) << outcome.reason;
        EXPECT_EQ(outcome.touched, c.touched);
        // The other file keeps its bytes and a name.
        const auto names = fs.names();
        // Search every remaining name for the other file's identity.
        const auto kept = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return fs.node(n).identity == other;
        });
        // Only a swap between the check and the remove costs the other file its name, and the
        // reason must say so.
        if (c.otherDeleted) {
            // The other file lost its name, and the outcome says so.
            EXPECT_EQ(kept, names.end());
            EXPECT_NE(outcome.reason.find("deleted in its place"), std::string::npos);
        } else {
            ASSERT_NE(kept, names.end());
            EXPECT_EQ(fs.node(*kept).contents, "not given");
        }
        // Writes happened exactly in the cases that count as touched.
        EXPECT_EQ(fs.writes > 0, c.touched);
    }
}

// A failure during the overwrite or the delete ends the shred: the file is
// closed, not deleted, and stays under its temporary name.
TEST_F(ShredFixture, FailuresAfterTheRenames) {
    // Per case: how the failure is armed, the step and reason, how many patterns were recorded,
    // whether bytes were written, and the last line the observer logged.
    struct Case {
        const char* what;
        void (*arm)(MemoryFileSystem&);
        Step step;
        const char* reason;
        std::size_t patternsDone;
        bool touched;
        const char* lastEvent;
    };
    // A 3 MiB file takes three pieces a pattern. With failWriteAt 10, nine writes make three whole
    // patterns, so three are recorded, and the last event is the one before the fourth pattern's
    // first piece, "written 0/3145728".
    const Case cases[] = {
        {"write", [](MemoryFileSystem& fs) { fs.failWriteAt = 10; }, Step::write,
         "write failed: No space left on device", 3, true, "written 0/3145728"},
        {"write-behind", [](MemoryFileSystem& fs) { fs.failWriteBehindAt = 2; }, Step::write,
         "writeback failed: Input/output error", 0, true, "written 1048576/3145728"},
        {"flush", [](MemoryFileSystem& fs) { fs.failFlushAt = 8; }, Step::flush,
         "flush failed: Input/output error", 7, true, "written 3145728/3145728"},
        {"data ranges after a pattern", [](MemoryFileSystem& fs) { fs.failRangesAt = 2; },
         Step::write, "cannot tell where the file holds data: Bad file descriptor", 1, true,
         "written 3145728/3145728"},
        {"delete", [](MemoryFileSystem& fs) { fs.refuseRemove = "Device or resource busy"; },
         Step::remove, "delete failed: Device or resource busy", 9, true,
         "flushed 9/9 pass 3 kind 2"},
        // Data gained after the last pattern, found after its flush and
        // before the delete: longer, or for a sparse file, a hole filled.
        {"grew after the last pattern",
         [](MemoryFileSystem& fs) {
             // Before the ninth file flush the file gains 4096 bytes past its 3145728. The check
             // after that flush reports 4.0 KiB from byte 3145728.
             fs.before = [&fs](const std::string& call) {
                 if (call == "flush" && fs.flushes == 9) {
                     auto& node = fs.node("/d/XOMADRUL.$$$");
                     node.length += 4096;
                     node.contents.append(4096, 'n');
                 }
             };
         },
         Step::grew,
         "it gained data after its last pattern: 4.0 KiB from byte 3145728 were never overwritten",
         9, true, "flushed 9/9 pass 3 kind 2"},
        {"a hole filled after the last pattern",
         [](MemoryFileSystem& fs) {
             // Data lies at 0 and at 2 MiB, 1 MiB each, with a hole between. Before the ninth
             // flush the ranges grow to all 3 MiB, so the MiB from byte 1048576 was never
             // overwritten.
             fs.node("/d/f").data = std::vector<DataRange>{{0, 1 << 20}, {2 << 20, 1 << 20}};
             fs.before = [&fs](const std::string& call) {
                 if (call == "flush" && fs.flushes == 9)
                     fs.node("/d/XOMADRUL.$$$").data = std::vector<DataRange>{{0, 3 << 20}};
             };
         },
         Step::grew,
         "it gained data after its last pattern: 1.0 MiB from byte 1048576 were never overwritten",
         9, true, "flushed 9/9 pass 3 kind 2"},
        {"writes lost below", [](MemoryFileSystem& fs) { fs.dropWrites = true; }, Step::verify,
         "verification failed at byte 0 (read past the cache)", 9, true, "written 3145728/3145728"},
        {"read back", [](MemoryFileSystem& fs) { fs.failReadBackAt = 2; }, Step::verify,
         "reading back failed: Input/output error (read past the cache)", 9, true,
         "written 3145728/3145728"},
        {"read back through the cache",
         [](MemoryFileSystem& fs) {
             // Reads come through the cache while writes are dropped, so the comparison fails and
             // the reason names the cache.
             fs.readBackFromDisk = false;
             fs.dropWrites = true;
         },
         Step::verify, "verification failed at byte 0 (read through the cache)", 9, true,
         "written 3145728/3145728"},
        // The first file of a fresh file system lies at inode 100 << 30.
        {"device differs",
         [](MemoryFileSystem& fs) {
             // The file's extent starts at 100 << 30 on the device. Corrupting at that plus
             // 2097152 + 5 hits file byte 2097157, the byte the reason names.
             fs.device = BlockDevice{-1, 512, "/dev/mem0"};
             fs.corruptDeviceAt = (std::uint64_t{100} << 30) + 2097152 + 5;
         },
         Step::verify, "verification failed at byte 2097157 (read on the device /dev/mem0)", 9,
         true, "written 3145728/3145728"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        fs.addFile("/d/f", std::string(3 << 20, 'q'));  // three pieces a pattern
        c.arm(fs);
        Shredder s{fs, clock};
        log.lines.clear();
        const Outcome outcome = s.shred("/d/f", {}, events);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), c.lastEvent);
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.touched, c.touched);
        EXPECT_EQ(outcome.leftAs, "/d/XOMADRUL.$$$");
        EXPECT_EQ(fs.patterns.size(), c.patternsDone);
        // Each failure closes the file exactly once.
        EXPECT_EQ(fs.closes, 1);
        // Only the last temporary name remains, with no other name created along the way.
        EXPECT_EQ(fs.names(), std::vector<std::string>{"/d/XOMADRUL.$$$"});
    }
}

// Which patterns are read back, how, and what the outcome says of it: only
// the bytes that hold data are read, from the device at the file's own
// blocks where it can be had, else from the file.
TEST_F(ShredFixture, ReadBackAfterTheFlush) {
    const std::uint64_t at = std::uint64_t{100} << 30;  // the first file's one extent
    struct Case {
        const char* what;
        Verify verify;
        std::function<void(MemoryFileSystem&)> arm;
        // Reads made through the file, as counted by the file system.
        int readBacks;
        std::vector<DataRange> deviceReads;
        ReadCheck::Way way;
        const char* why;
    };
    // A device with 4096-byte blocks, for the cases read on the device.
    const auto device = [](MemoryFileSystem& fs) { fs.device = BlockDevice{-1, 4096, "/dev/m"}; };
    // Reading through the file takes one read per data range, three here, so the last pattern
    // alone gives 3 and every pattern gives 9 × 3 = 27. On the device, each range is read at the
    // extent's start plus its offset, and no read goes through the file.
    const Case cases[] = {
        {"none", Verify::none, nullptr, 0, {}, ReadCheck::Way::notAsked, ""},
        {"the last pattern, not root",
         Verify::last,
         nullptr,
         3,
         {},
         ReadCheck::Way::pastCache,
         "the device is read only as root"},
        {"every pattern",
         Verify::all,
         nullptr,
         27,
         {},
         ReadCheck::Way::pastCache,
         "the device is read only as root"},
        {"the cache kept them",
         Verify::last,
         [](MemoryFileSystem& fs) { fs.readBackFromDisk = false; },
         3,
         {},
         ReadCheck::Way::notChecked,
         "the page cache kept the bytes read back"},
        {"on the device, data ranges only",
         Verify::last,
         device,
         0,
         {{at, 4096}, {at + 2 * 4096, 1 << 20}, {at + (2 << 20), 4096}},
         ReadCheck::Way::onDevice,
         "/dev/m"},
        {"data journalled",
         Verify::last,
         [&](MemoryFileSystem& fs) {
             // Data journalling rules out the device even though one is there, so the bytes are
             // read past the cache.
             device(fs);
             fs.facts.journalData = true;
         },
         3,
         {},
         ReadCheck::Way::pastCache,
         "data journalling"},
        {"unwritten extent",
         Verify::last,
         [&](MemoryFileSystem& fs) {
             // Unwritten extents rule out the device too, with the flag named in the reason.
             device(fs);
             fs.extentFlags = Extent::kUnwritten;
         },
         3,
         {},
         ReadCheck::Way::pastCache,
         "some of it does not lie on the device as written (unwritten)"},
        {"not a file system on one device",
         Verify::last,
         [&](MemoryFileSystem& fs) {
             // btrfs is not mapped straight onto one device, even with copy-on-write off.
             device(fs);
             fs.facts.type = "btrfs";
             fs.facts.noCopyOnWrite = true;
         },
         3,
         {},
         ReadCheck::Way::pastCache,
         "the file system (btrfs) does not map files straight onto one device"},
        {"nothing but holes",
         Verify::last,
         [](MemoryFileSystem& fs) { fs.node("/d/f").data = std::vector<DataRange>{}; },
         0,
         {},
         ReadCheck::Way::notChecked,
         "it holds no data"},
        {"kept in memory",
         Verify::last,
         [](MemoryFileSystem& fs) { fs.facts.type = "tmpfs"; },
         3,
         {},
         ReadCheck::Way::notChecked,
         "the file system keeps its files in memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs;
        // Data at 0, a hole, a MiB of data, a hole, a last block of 100
        // bytes; the rest past the length.
        MemoryFileSystem::Node& node = fs.addFile("/d/f", std::string((2 << 20) + 100, 'q'));
        // Three data ranges with holes between. The third starts at 2 MiB and runs past the file's
        // end at 2 MiB + 100, so the device read of it is a whole 4096-byte block.
        node.data = std::vector<DataRange>{{0, 4096}, {2 * 4096, 1 << 20}, {2 << 20, 4096}};
        // Cases without an arm keep this layout with no device.
        if (c.arm)
            c.arm(fs);
        Shredder s{fs, clock};
        ShredOptions options;
        options.verify = c.verify;
        const Outcome outcome = s.shred("/d/f", options, events);
        ASSERT_TRUE(outcome.destroyed()) << outcome.reason;
        EXPECT_EQ(fs.readBacks, c.readBacks);
        EXPECT_EQ(fs.deviceReads, c.deviceReads);
        EXPECT_EQ(outcome.check.way, c.way);
        EXPECT_EQ(outcome.check.why, c.why);
    }
}

// With the renames after the patterns, a file whose read back differs is
// still renamed, under its folder's lock, and left under the last name.
TEST_F(ShredFixture, AFileKeptByItsReadBackIsRenamedAllTheSame) {
    files.addFile("/d/f", "data");
    // Dropped writes leave the old bytes in place, so the read back fails.
    files.dropWrites = true;
    std::mutex lock;
    ShredOptions options;
    options.renamesLast = true;
    options.renameLock = &lock;
    const Outcome outcome = shredder.shred("/d/f", options, events);
    EXPECT_EQ(outcome.step, Step::verify);
    EXPECT_EQ(outcome.leftAs, "/d/XOMADRUL.$$$");
    // The failed verify still lets the renames run: the file sits at the last temporary name with
    // its old bytes.
    EXPECT_EQ(files.names(), std::vector<std::string>{"/d/XOMADRUL.$$$"});
    EXPECT_EQ(files.node("/d/XOMADRUL.$$$").contents, "data");
    // The lock was given back.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST_F(ShredFixture, AStopRequestEndsTheShredWhereItIs) {
    struct Case {
        const char* at;  // the call during which the stop is asked for
        bool touched;
        const char* leftAs;
    };
    // A stop asked during a rename lets that rename finish, so the file is left unwritten at $D$.
    // A stop asked during the first pattern's second piece leaves the file written, under the last
    // temporary name.
    for (const Case c :
         {Case{"rename /d/XOMADRUL.$C$ -> /d/XOMADRUL.$D$", false, "/d/XOMADRUL.$D$"},
          Case{"write 1048576 1048576", true, "/d/XOMADRUL.$$$"}}) {
        SCOPED_TRACE(c.at);
        MemoryFileSystem fs;
        std::atomic<bool> stop{false};
        fs.addFile("/d/f", std::string(2 << 20, 'q'));
        // The hook sets stop just before the matching call runs.
        fs.before = [&](const std::string& line) {
            if (line == c.at)
                stop = true;
        };
        Shredder s{fs, clock};
        ShredOptions options;
        options.stop = &stop;
        const Outcome outcome = s.shred("/d/f", options, events);
        EXPECT_EQ(outcome.step, Step::interrupted);
        EXPECT_EQ(outcome.touched, c.touched);
        EXPECT_EQ(outcome.leftAs, c.leftAs);
        // The file stays under the one name where the stop found it.
        EXPECT_EQ(fs.names(), std::vector<std::string>{c.leftAs});
        EXPECT_EQ(fs.closes, 1);
    }
}

}  // namespace
}  // namespace quarn
