// The report of a run, written from the shredder's events on the in-memory
// file system: what each file's record says for each way a shred ends, the
// names as text, bytes and hashes, a document ended by a signal, and many
// workers writing at once. Every document is checked against the schema.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/shell_quote.h"
#include "quarn/engine/shredder.h"
#include "quarn/report/json_stream.h"
#include "quarn/report/observer_pair.h"
#include "quarn/report/run_report.h"
#include "quarn/test/fakes.h"
#include "quarn/test/memory_file_system.h"
#include "quarn/test/report_check.h"
#include "quarn/test/temp_dir.h"

namespace quarn::report {
namespace {

using test::MemoryFileSystem;

// A wall clock that goes one second forward at every look.
class SteppingClock final : public WallClock {
public:
    // Each call moves the clock on by one second, 1000000 microseconds, and returns the new time,
    // so no two looks share a stamp; the atomic add keeps that so when many workers look at once.
    std::int64_t nowMicros() override { return now_ += 1000000; }

private:
    std::atomic<std::int64_t> now_{1'800'000'000'000'000};
};

// Every folder gets the same facts: an ext4 root on partition sda2 of the flash drive sda. Layers
// form a tree read from the top, each holding the layers beneath it in below.
class FixedFileSystems final : public FileSystemLook {
public:
    FileSystemFacts about(const std::string&) override {
        ++looks;
        FileSystemFacts facts;
        facts.mountKnown = true;
        facts.type = "ext4";
        facts.mountPoint = "/";
        facts.source = "/dev/sda2";
        facts.device = "8:2";
        facts.options = "rw,relatime";
        facts.drives.known = true;
        DriveLayer partition;
        partition.kind = DriveLayer::Kind::partition;
        partition.name = "sda2";
        DriveLayer drive;
        drive.name = "sda";
        drive.medium = Medium::flash;
        partition.below.push_back(drive);
        facts.drives.top.push_back(partition);
        return facts;
    }
    std::atomic<int> looks{0};
};

struct ReportFixture : ::testing::Test {
    MemoryFileSystem files;
    test::FixedClock clock{0x12345678, 0};
    // Members are built in the order declared, so files and clock exist before the shredder is
    // built from them.
    Shredder shredder{files, clock};
    SteppingClock wall;
    FixedFileSystems fileSystems;
    // The report writes its document here; the tests empty it between cases with str("").
    std::ostringstream out;

    // Names are hashed under a key of 32 bytes, each 7. begin() is called before the report is
    // handed out, so every record added later follows the head of the document.
    std::unique_ptr<RunReport> makeReport(Names names = Names::plain,
                                          Format format = Format::json) {
        RunFacts facts;
        facts.program = "quarn-shred";
        facts.version = "1.0.0.0";
        facts.host = {
            {"name", "host"}, {"system", "Linux"}, {"release", "6.1"}, {"machine", "x86_64"}};
        facts.user = {{"uid", 1000}, {"effectiveUid", 1000}, {"name", "user"}};
        facts.options = {{"passes", 1}, {"verify", "last"}, {"reportNames", "plain"}};
        auto report = std::make_unique<RunReport>(
            out, format, NameForm(names, std::vector<unsigned char>(32, 7)), wall, fileSystems,
            std::move(facts));
        report->begin();
        return report;
    }

    // The record watches the shred through an ObserverPair beside an observer that does nothing,
    // and is added with the outcome only once the shred has returned.
    Outcome shredInto(RunReport& report, const std::string& name, const ShredOptions& options) {
        ShredObserver none;
        FileRecord record(report, name, {}, options);
        ObserverPair both(none, record);
        const Outcome outcome = shredder.shred(name, options, both);
        report.add(record, outcome);
        return outcome;
    }

    // Parses the whole output, so it is meaningful only after finish has closed the document.
    Json document() { return Json::parse(out.str()); }
};

TEST_F(ReportFixture, EachWayAShredEndsIsRecorded) {
    struct Case {
        const char* what;
        std::function<void(MemoryFileSystem&)> setUp;
        const char* step;
        const char* lastFlush;     // of the last pattern recorded
        const char* lastReadBack;  // of the last pattern recorded
        std::size_t patterns;
        std::size_t renamesDone;
        // Cases that name no result expect notDestroyed.
        const char* result = "notDestroyed";
    };
    // With one pass a shred records three patterns and, when nothing refuses, 13 renames done;
    // refusing the rename to one name leaves 12 done and the file still destroyed. A write failing
    // at failWriteAt 2 leaves 2 patterns, the last neither flushed nor read back.
    const Case cases[] = {
        {"destroyed", [](MemoryFileSystem&) {}, "none", "done", "matched", 3, 13, "destroyed"},
        {"missing", [](MemoryFileSystem& f) { f.erase("dir/file"); }, "missing", nullptr, nullptr,
         0, 0},
        {"refused renames", [](MemoryFileSystem& f) { f.refuseRenameTo = {"dir/XOMADRUL.$B$"}; },
         "none", "done", "matched", 3, 12, "destroyed"},
        // Overwritten and deleted, but not reached, or not known to be:
        // deleted, not destroyed.
        {"not reached", [](MemoryFileSystem& f) { f.facts.type = "zfs"; }, "none", "done",
         "matched", 3, 13, "deleted"},
        {"not known to be reached", [](MemoryFileSystem& f) { f.facts.type = "fuse"; }, "none",
         "done", "matched", 3, 13, "deleted"},
        {"write fails", [](MemoryFileSystem& f) { f.failWriteAt = 2; }, "write", "notReached",
         "notAsked", 2, 13},
        {"flush fails", [](MemoryFileSystem& f) { f.failFlushAt = 3; }, "flush", "failed", "asked",
         3, 13},
        {"read back differs", [](MemoryFileSystem& f) { f.dropWrites = true; }, "verify", "done",
         "differed", 3, 13},
        {"grew after the last pattern",
         [](MemoryFileSystem& f) {
             // The hook runs before each call the shredder makes; just before the third flush it
             // appends four bytes to the node named here and updates its length, so the shred ends
             // at step grew though the last pattern read back matched.
             f.before = [&f](const std::string& call) {
                 if (call == "flush" && f.flushes == 3) {
                     auto& grown = f.node("dir/XOMADRUL.$$$");
                     grown.contents += "more";
                     grown.length = grown.contents.size();
                 }
             };
         },
         "grew", "done", "matched", 3, 13},
    };
    // Collects each case's document; refused() names those that fail the schema check.
    test::ReportChecks checks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh file system per case, so a failure set up by one case does not reach the next.
        files = MemoryFileSystem();
        out.str("");
        files.add("dir", MemoryFileSystem::Kind::Folder);
        files.addFile("dir/file", "secret contents");
        // setUp runs after the file is added, so it can erase it or change how the file system
        // answers.
        c.setUp(files);
        auto report = makeReport();
        ShredOptions options;
        options.passes = 1;
        shredInto(*report, "dir/file", options);
        ASSERT_TRUE(report->finish(""));
        checks.add(c.what, out.str());
        const Json doc = document();
        ASSERT_EQ(doc["files"].size(), 1u);
        const Json& file = doc["files"][0];
        EXPECT_EQ(file["outcome"]["step"], c.step);
        EXPECT_EQ(file["outcome"]["result"], c.result);
        // The summary follows the result: destroyed counts 1 under destroyed, deleted 1 under
        // oldContentsMayRemain, any other result neither.
        EXPECT_EQ(doc["summary"]["destroyed"], std::string(c.result) == "destroyed" ? 1 : 0);
        EXPECT_EQ(doc["summary"]["oldContentsMayRemain"],
                  std::string(c.result) == "deleted" ? 1 : 0);
        EXPECT_EQ(file["patterns"].size(), c.patterns);
        if (c.lastFlush) {
            EXPECT_EQ(file["patterns"].back()["flush"], c.lastFlush);
            EXPECT_EQ(file["patterns"].back()["readBack"], c.lastReadBack);
        }
        // Each rename's done flag adds 1 when true and 0 when false.
        std::size_t done = 0;
        for (const Json& rename : file["renames"])
            done += rename["done"].get<bool>();
        EXPECT_EQ(done, c.renamesDone);
        // However the shred ends, the file's contents never reach the report.
        EXPECT_EQ(out.str().find("secret contents"), std::string::npos);
    }
    EXPECT_EQ(checks.refused(), std::vector<std::string>{});
}

TEST_F(ReportFixture, TheFirstRenameNamesTheFileAndTheExtentsAreKept) {
    files.add("dir", MemoryFileSystem::Kind::Folder);
    files.addFile("dir/file", "secret");
    auto report = makeReport();
    ShredOptions options;
    options.passes = 2;
    shredInto(*report, "dir/file", options);
    report->finish("");
    const Json file = document()["files"][0];
    // The first rename is named by the file's last part alone, without its folder; the second
    // starts from the name the first one gave.
    EXPECT_EQ(file["renames"][0]["from"]["text"], "file");
    EXPECT_EQ(file["renames"][1]["from"]["text"], "XOMADRUL.$A$");
    EXPECT_EQ(file["extentsBeforeFirstPattern"].size(), 1u);
    EXPECT_EQ(file["extentsAfterLastFlush"].size(), 1u);
    // Two passes give at least six patterns, so index 5 exists; it writes all 6 bytes of "secret",
    // the size recorded.
    EXPECT_EQ(file["patterns"][5]["kind"], "random");
    EXPECT_EQ(file["patterns"][5]["bytesWritten"], 6);
    EXPECT_EQ(file["size"], 6);
}

TEST(NameForm, TextBytesAndHashes) {
    const std::vector<unsigned char> key(32, 1);
    // Plain names need no key; hashed ones are keyed with 32 bytes of 1.
    const NameForm plain(Names::plain, {});
    const NameForm hashed(Names::hash, key);
    struct Case {
        std::string name;
        const char* text;
        const char* base64;  // null when the name is UTF-8
    };
    // Valid UTF-8 is written as text only. Otherwise each byte outside valid UTF-8 becomes one
    // replacement character, so the two-byte overlong form gives two and the three-byte surrogate
    // three, and the exact bytes are kept in base64.
    const Case cases[] = {
        {"plain.txt", "plain.txt", nullptr},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", nullptr},
        {"odd\xffname", "odd\xef\xbf\xbdname", "b2Rk/25hbWU="},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", "wK8="},                  // an overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "7aCA"},  // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Json form = plain.of(c.name);
        EXPECT_EQ(form["text"], c.text);
        // base64 is present exactly when the name is not UTF-8.
        EXPECT_EQ(form.contains("base64"), c.base64 != nullptr);
        if (c.base64) {
            EXPECT_EQ(form["base64"], c.base64);
        }
        const Json hash = hashed.of(c.name);
        // A hashed name keeps no text, only the HMAC as 64 hex digits, the 32 bytes of a SHA-256
        // result.
        EXPECT_FALSE(hash.contains("text"));
        EXPECT_EQ(hash["hmacSha256"].get<std::string>().size(), 64u);
    }
    // The same name, the same hash under one key; another under another.
    EXPECT_EQ(hashed.of("a"), hashed.of("a"));
    EXPECT_NE(hashed.of("a"), hashed.of("b"));
    // Another key of the same length gives another hash for the same name.
    EXPECT_NE(hashed.of("a"), NameForm(Names::hash, std::vector<unsigned char>(32, 2)).of("a"));
    // HMAC-SHA-256 of "The quick brown fox jumps over the lazy dog" under "key".
    const std::string keyText = "key";
    // A three-byte key, far shorter than the 32 bytes used above, is taken as well.
    EXPECT_EQ(NameForm(Names::hash, {keyText.begin(), keyText.end()})
                  .of("The quick brown fox jumps over the lazy dog")["hmacSha256"],
              "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

TEST_F(ReportFixture, HashedNamesLeaveNoNameInTheReasons) {
    files.add("dir", MemoryFileSystem::Kind::Folder);
    files.addFile("dir/hidden-name", "x");
    // The refusal's reason holds the file's name, so the check below covers reasons as well as
    // names.
    files.refuseOpen = Error{Error::Code::failed, "cannot open dir/hidden-name"};
    auto report = makeReport(Names::hash);
    ShredOptions options;
    shredInto(*report, "dir/hidden-name", options);
    report->finish("");
    EXPECT_TRUE(test::reportIsValid(out.str())) << out.str();
    EXPECT_EQ(out.str().find("hidden-name"), std::string::npos) << out.str();
}

// The places of the run and the machine, each holding "secret".
class SecretPlaces final : public FileSystemLook {
public:
    // Every place the report could show carries "secret" in some form, so a leak of any one of
    // them shows in the search below.
    FileSystemFacts about(const std::string&) override {
        FileSystemFacts facts;
        facts.mountKnown = true;
        facts.type = "ext4";
        facts.mountPoint = "/mnt/secret-mount";
        facts.source = "/dev/mapper/secret-vg-home";
        facts.device = "254:1";
        facts.options = "rw,subvol=/secret-subvolume";
        facts.drives.known = true;
        facts.drives.btrfsId = "secret-uuid";
        // The layers nest from the top: an LVM volume over a loop device over the drive sda, each
        // in the below of the one above.
        DriveLayer mapped;
        mapped.kind = DriveLayer::Kind::lvm;
        mapped.name = "dm-1";
        mapped.detail = "secret-vg-home";
        DriveLayer loop;
        loop.kind = DriveLayer::Kind::loop;
        loop.name = "loop0";
        loop.detail = "/srv/secret-image.img";
        DriveLayer drive;
        drive.name = "sda";
        drive.model = "SecretModel 2000";
        drive.serial = "SECRET-SERIAL";
        loop.below.push_back(drive);
        mapped.below.push_back(loop);
        facts.drives.top.push_back(mapped);
        return facts;
    }
};

// Hashed names leave out every place of the run and the machine too: the
// host, the user, the mount, the drives beneath. In both forms.
TEST(ReportNames, HashedPlacesLeaveNoPlaceInTheReport) {
    test::ReportChecks checks;
    // Both forms with both kinds of name: four documents, each built from nothing.
    for (const Format format : {Format::json, Format::text}) {
        for (const Names names : {Names::plain, Names::hash}) {
            SCOPED_TRACE(std::to_string(int(format)) + " " + std::to_string(int(names)));
            MemoryFileSystem files;
            files.add("dir", MemoryFileSystem::Kind::Folder);
            files.addFile("dir/file", "x");
            test::FixedClock clock{0x12345678, 0};
            Shredder shredder{files, clock};
            SteppingClock wall;
            SecretPlaces places;
            std::ostringstream out;
            RunFacts facts;
            facts.program = "quarn-shred";
            facts.version = "1.0.0.0";
            facts.host = {{"name", "secret-host"},
                          {"system", "Linux"},
                          {"release", "6.1"},
                          {"machine", "x86_64"}};
            facts.user = {{"uid", 1000}, {"effectiveUid", 1000}, {"name", "secret-user"}};
            facts.options = {{"passes", 1}, {"verify", "last"}, {"reportNames", "hash"}};
            RunReport report(out, format, NameForm(names, std::vector<unsigned char>(32, 7)), wall,
                             places, std::move(facts));
            report.begin();
            ShredOptions options;
            options.passes = 1;
            ShredObserver none;
            FileRecord record(report, "dir/file", {}, options);
            ObserverPair both(none, record);
            report.add(record, shredder.shred("dir/file", options, both));
            ASSERT_TRUE(report.finish(""));
            // Only the JSON documents go to the schema check.
            if (format == Format::json)
                checks.add(names == Names::plain ? "plain names" : "hashed names", out.str());
            // The text form shows no btrfs id, drive model or serial.
            const std::pair<const char*, bool> secrets[] = {
                {"secret-host", true},   {"secret-user", true},       {"secret-mount", true},
                {"secret-vg", true},     {"secret-subvolume", true},  {"secret-uuid", false},
                {"secret-image", false}, {"SecretModel 2000", false}, {"SECRET-SERIAL", false}};
            for (const auto& [secret, inText] : secrets) {
                // In the text form the secrets marked false never appear, so plain names cannot
                // expect them there; with hashed names every secret must be missing in both forms.
                if (format == Format::text && !inText && names == Names::plain)
                    continue;
                // Each secret is in the output exactly when names are plain.
                EXPECT_EQ(out.str().find(secret) != std::string::npos, names == Names::plain)
                    << secret << "\n"
                    << out.str();
            }
        }
    }
    EXPECT_EQ(checks.refused(), std::vector<std::string>{});
}

TEST_F(ReportFixture, AReportEndedBySignalSaysSo) {
    files.add("dir", MemoryFileSystem::Kind::Folder);
    files.addFile("dir/file", "x");
    auto report = makeReport();
    // The stop flag is set before the shred begins, so it ends at once with step interrupted.
    std::atomic<bool> stop{true};
    ShredOptions options;
    options.stop = &stop;
    shredInto(*report, "dir/file", options);
    report->addInternalError("dir/other", "out of memory");
    // The count of 4 is known, but the second call says its count is not, so the summary gives
    // notBegun as unknown.
    report->notBegun(4);
    report->notBegun(2, false);  // a folder stopped before its count ahead reached its end
    ASSERT_TRUE(report->finish("SIGINT"));
    // A second finish still returns true; the checks below read the output after both calls.
    EXPECT_TRUE(report->finish("SIGINT"));  // once only
    EXPECT_TRUE(test::reportIsValid(out.str())) << out.str();
    const Json doc = document();
    EXPECT_EQ(doc["interrupted"], true);
    EXPECT_EQ(doc["completed"], false);
    EXPECT_EQ(doc["signal"], "SIGINT");
    EXPECT_EQ(doc["summary"]["notBegun"], "unknown");
    // The interrupted file and the one with the internal error make the 2.
    EXPECT_EQ(doc["summary"]["notDestroyed"], 2);
    EXPECT_EQ(doc["files"][0]["outcome"]["step"], "interrupted");
    EXPECT_EQ(doc["files"][1]["outcome"]["step"], "internalError");
}

TEST_F(ReportFixture, ManyWorkersWriteOneDocument) {
    files.add("dir", MemoryFileSystem::Kind::Folder);
    auto report = makeReport();
    // More records than wait for the writer at once.
    constexpr int kWorkers = 4, kEach = 100;
    // Each record is a file found missing after a pattern began: 4 workers times 100 records, 400
    // in all.
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "dir/file" + std::to_string(w) + "-" + std::to_string(i);
                FileRecord record(*report, name, {}, ShredOptions{});
                record.patternBegun({1, kPattern50, 1, 3});
                Outcome outcome;
                outcome.step = Step::missing;
                outcome.reason = "no such file";
                report->add(record, outcome);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_TRUE(report->finish(""));
    // A valid document holding all 400 records shows no two records mixed their text.
    EXPECT_TRUE(test::reportIsValid(out.str())) << out.str();
    EXPECT_EQ(document()["files"].size(), std::size_t(kWorkers * kEach));
}

TEST_F(ReportFixture, TheTextFormSaysTheSame) {
    files.add("dir", MemoryFileSystem::Kind::Folder);
    files.addFile("dir/file", "secret");
    auto report = makeReport(Names::plain, Format::text);
    ShredOptions options;
    options.passes = 1;
    shredInto(*report, "dir/file", options);
    // Finished as by SIGTERM, so the text must say it was interrupted.
    report->finish("SIGTERM");
    const std::string text = out.str();
    // Pieces are searched as substrings; those without a newline are followed by more on the same
    // line.
    for (const char* line :
         {"Report of a run of quarn-shred 1.0.0.0\n", "File dir/file\n", "  outcome: destroyed\n",
          "  verification: matched", "File system 0: ext4 on /dev/sda2 at / (rw,relatime)\n",
          "interrupted by SIGTERM\n", "1 destroyed",
          "Options: passes 1; read back last; names in the report plain\n", "read back not asked"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // For people: no JSON, none of the schema's internal words.
    for (const char* word : {"{", "notAsked", "pastCache", "notReached", "notRead", "onDevice",
                             "reportNames", "verify"})
        EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
}

// Each file is named by its absolute name as well as by the name given,
// relative names from the working folder the head records.
TEST_F(ReportFixture, NamesAreMadeAbsoluteFromTheWorkingFolder) {
    struct Case {
        const char* given;
        const char* workingFolder;
        const char* absolute;  // null: not recorded
    };
    // A relative name is joined to the working folder, an absolute one stays as given with or
    // without a folder, and a relative one with no working folder gets no absolute name.
    const Case cases[] = {
        {"dir/file", "/home/u", "/home/u/dir/file"},
        {"/dir/file", "/home/u", "/dir/file"},
        {"/dir/file", "", "/dir/file"},
        {"dir/file", "", nullptr},
    };
    test::ReportChecks checks;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + " in " + c.workingFolder);
        out.str("");
        RunFacts facts;
        facts.program = "quarn-shred";
        facts.version = "1.0.0.0";
        facts.options = {{"passes", 1}, {"verify", "last"}, {"reportNames", "plain"}};
        facts.host = {
            {"name", "h"}, {"system", "Linux"}, {"release", "6.1"}, {"machine", "x86_64"}};
        facts.user = {{"uid", 1000}, {"effectiveUid", 1000}, {"name", "u"}};
        facts.workingFolder = c.workingFolder;
        RunReport report(out, Format::json, NameForm(Names::plain, {}), wall, fileSystems,
                         std::move(facts));
        report.begin();
        // An internal error is enough to make a record with both names, with no shred at all.
        report.addInternalError(c.given, "out of memory");
        ASSERT_TRUE(report.finish(""));
        checks.add(std::string(c.given) + " in " + c.workingFolder, out.str());
        const Json doc = document();
        const Json& file = doc["files"][0];
        if (c.absolute) {
            EXPECT_EQ(file["absoluteName"]["text"], c.absolute);
        } else {
            EXPECT_FALSE(file.contains("absoluteName"));
        }
        // A working folder is written as a name object; with an empty one the document holds null.
        const Json folder = *c.workingFolder ? Json{{"text", c.workingFolder}} : Json();
        EXPECT_EQ(doc["workingFolder"], folder);
    }
    EXPECT_EQ(checks.refused(), std::vector<std::string>{});
}

// A name can hold a newline that would forge a record of its own, an
// escape sequence for the terminal, bytes that are not UTF-8: the text form
// writes it as the shell would read it back, on its one line.
TEST_F(ReportFixture, TheTextFormQuotesNames) {
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"newline", "dir/a\n  outcome: destroyed\nFile dir/forged\nFiles:   9 reported"},
        {"escape sequence", "dir/\033]0;title\a\033[2Jb"},
        {"not UTF-8", "dir/\xff\xfe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files = MemoryFileSystem();
        out.str("");
        files.add("dir", MemoryFileSystem::Kind::Folder);
        // The odd name is added as a file in dir, so the shred runs on it like any other.
        files.addFile(c.name, "secret");
        auto report = makeReport(Names::plain, Format::text);
        ShredOptions options;
        options.passes = 1;
        shredInto(*report, c.name, options);
        report->finish("");
        const std::string text = out.str();
        // The record's line holds the name as quoteName writes it, ending on that same line.
        EXPECT_NE(text.find("File " + quoteName(c.name) + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find('\033'), std::string::npos) << text;
        EXPECT_EQ(text.find('\xff'), std::string::npos) << text;
        std::size_t records = 0, outcomes = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // File-system lines also begin with "File ", so they are not counted as records.
            records += line.starts_with("File ") && !line.starts_with("File system");
            outcomes += line.starts_with("  outcome:");
        }
        // One record and one outcome: the lines inside the first name forged nothing.
        EXPECT_EQ(records, 1u) << text;
        EXPECT_EQ(outcomes, 1u) << text;
    }
}

// A record that cannot be put into words (here a value no name is known
// for) is not written as "unknown": the report says it is not whole, and
// the document around it, with the records after it, stays JSON.
TEST_F(ReportFixture, ARecordWithoutWordsLeavesTheReportNotWhole) {
    struct Case {
        const char* what;
        int step, kind;
    };
    // Step 99 and pattern kind 99 have no names; the second is met only when the record's patterns
    // are written.
    const Case cases[] = {
        {"a step of no name", 99, kPattern50},
        {"a pattern of no name, met while the record is written", 0, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        out.str("");
        auto report = makeReport();
        FileRecord record(*report, "dir/a", {}, ShredOptions{});
        record.patternBegun({1, c.kind, 1, 3});
        Outcome outcome;
        outcome.step = static_cast<Step>(c.step);
        report->add(record, outcome);
        // A record added after the bad one must still reach the document.
        report->addInternalError("dir/b", "out of memory");
        // finish returns false, saying the report is not whole, yet the output still parses and
        // ends with the later record.
        EXPECT_FALSE(report->finish(""));
        ASSERT_TRUE(Json::accept(out.str())) << out.str();
        const Json doc = document();
        EXPECT_EQ(doc["files"].back()["outcome"]["step"], "internalError");
        EXPECT_EQ(out.str().find("unknown"), std::string::npos) << out.str();
    }
}

// The writer of the streamed document puts the punctuation between the
// pieces where it is in the document, and a piece cut short still leaves
// JSON behind.
TEST(JsonStream, WritesWhereItIs) {
    using detail::JsonStream;
    struct Case {
        const char* what;
        std::function<void(JsonStream&)> write;
        const char* text;
    };
    // In the lines layout each element starts on a line of its own and the array closes on a new
    // line; arrays opened without a layout stay on one line; the top value ends with a newline.
    const Case cases[] = {
        {"no files",
         [](JsonStream& json) {
             json.openObject();
             json.members({{"a", 1}, {"b", "x"}});
             json.key("files");
             json.openArray(JsonStream::Layout::lines);
             json.close();
             // A member written after the closed array gets its comma first, because members came
             // before it.
             json.members({{"c", nullptr}});
             json.close();
         },
         "{\"a\":1,\"b\":\"x\",\"files\":[\n],\"c\":null}\n"},
        {"two records, a list inside each",
         [](JsonStream& json) {
             json.openArray(JsonStream::Layout::lines);
             for (int i = 0; i < 2; ++i) {
                 json.openObject();
                 json.key("p");
                 json.openArray();
                 json.value(i);
                 json.value({{"k", "\"q\""}});
                 json.close();
                 json.key("z");
                 json.value(Json::array());
                 json.close();
             }
             json.close();
         },
         "[\n{\"p\":[0,{\"k\":\"\\\"q\\\"\"}],\"z\":[]},\n{\"p\":[1,{\"k\":\"\\\"q\\\"\"}],\"z\":[]"
         "}\n]\n"},
        {"a record cut short after a key",
         [](JsonStream& json) {
             json.openArray(JsonStream::Layout::lines);
             // The depth with only the outer array open, to close back to later.
             const std::size_t depth = json.depth();
             json.openObject();
             json.key("p");
             json.openArray();
             json.value(1);
             json.close();
             json.key("q");
             // q has no value yet, so closing down to the saved depth writes null for it and
             // closes the record, leaving the outer array for close().
             json.closeTo(depth);
             json.close();
         },
         "[\n{\"p\":[1],\"q\":null}\n]\n"},
        {"bytes that are not UTF-8",
         [](JsonStream& json) {
             json.openObject();
             // Bytes outside UTF-8 become the replacement character in keys and values alike.
             json.key("n\xff");
             // The literal is split because a C++ hex escape takes every hex digit after it, and
             // "\xffb" would be read as one escape.
             json.value("a\xff"
                        "b");
             json.close();
         },
         "{\"n\xef\xbf\xbd\":\"a\xef\xbf\xbd"
         "b\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        JsonStream json(out);
        c.write(json);
        EXPECT_EQ(out.str(), c.text);
        // Besides matching the text exactly, every output must parse as JSON.
        EXPECT_TRUE(Json::accept(out.str()));
    }
}

}  // namespace
}  // namespace quarn::report
