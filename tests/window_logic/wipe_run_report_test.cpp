// The report of a wipe run: one document per run, through the keeper the
// window gives, for a run that emptied the list, one that stopped at a
// failure, one the user stopped, and a file with other names the user
// kept or wiped. Every document is checked against the schema.
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/shredder.h"
#include "quarn/report/run_report.h"
#include "quarn/test/fake_window.h"
#include "quarn/test/memory_file_system.h"
#include "quarn/test/report_check.h"
#include "quarn/window/wipe_run.h"

namespace quarn {
namespace {

using Names = std::vector<std::string>;
using test::MemoryFileSystem;

// Each read advances the time by 1000 microseconds before returning it, so no two stamps in a
// report are equal; the first read returns 1'800'000'000'001'000.
class StepClock final : public report::WallClock {
public:
    std::int64_t nowMicros() override { return now_ += 1000; }

private:
    std::int64_t now_ = 1'800'000'000'000'000;
};

// Gives every path the same facts, with only the reason text set, so no real mount table is read.
class NoMounts final : public report::FileSystemLook {
public:
    report::FileSystemFacts about(const std::string&) override {
        report::FileSystemFacts facts;
        facts.why = "not looked at in memory";
        return facts;
    }
};

// Keeps each run's document in memory; `documents` holds one per run
// begun, ended or not.
class MemoryKeeper final : public RunReportKeeper {
public:
    // Pushes an empty placeholder first, so `documents` counts a run as soon as it begins, even if
    // end() is never called. Each run gets a fresh stream and report, so documents never share
    // text.
    report::RunReport* begin() override {
        documents.emplace_back();
        out_ = std::make_unique<std::ostringstream>();
        report::RunFacts facts;
        facts.program = "quarn";
        facts.version = "1.0.0.0";
        facts.host = {{"name", "h"}, {"system", "Linux"}, {"release", "6"}, {"machine", "x"}};
        facts.user = {{"uid", 1}, {"effectiveUid", 1}, {"name", "u"}};
        facts.options = {{"action", "window"},
                         {"passes", 3},
                         {"verify", "last"},
                         {"links", "ask"},
                         {"reportNames", "plain"}};
        // The report writes JSON into this run's stream, with names in plain form and the fixed
        // clock, mount look and run facts above.
        report_ = std::make_unique<report::RunReport>(*out_, report::Format::json,
                                                      report::NameForm(report::Names::plain, {}),
                                                      clock_, mounts_, std::move(facts));
        report_->begin();
        return report_.get();
    }
    // The not-begun count is recorded before finish() closes the report. The placeholder is
    // replaced by the stream's text only here, so a run that began but never ended leaves its
    // entry empty.
    void end(const std::string& stoppedBy, std::size_t notBegun, bool known) override {
        report_->notBegun(notBegun, known);
        report_->finish(stoppedBy);
        documents.back() = out_->str();
    }
    // Parses the latest run's text; only meaningful once end() has filled it.
    report::Json last() const { return report::Json::parse(documents.back()); }

    std::vector<std::string> documents;

private:
    StepClock clock_;
    NoMounts mounts_;
    std::unique_ptr<std::ostringstream> out_;
    std::unique_ptr<report::RunReport> report_;
};

// Members are built in declaration order, so the file system and clock exist before the shredder,
// and the window and shredder exist before the run that binds them.
struct ReportStand {
    test::FakeWindow w;
    MemoryFileSystem files;
    test::FixedClock clock{1, 0};
    Shredder shredder{files, clock};
    WipeRun run{w.list, shredder, w.controls};
    MemoryKeeper keeper;

    // Set in the constructor, so every press on this stand reports to `keeper`.
    ReportStand() { run.keepReports(keeper); }
    void dropFiles(const Names& names) {
        Names paths;
        for (const auto& name : names) {
            files.addFile("/d/" + name, "secret " + name);
            paths.push_back("/d/" + name);
        }
        w.list.FilesDropped(paths);
    }
};

TEST(WipeRunReport, EachRunIsReportedAsItEnded) {
    struct Case {
        const char* what;
        std::function<void(ReportStand&)> arm;
        std::vector<std::string> steps;  // of the files reported, in order
        bool completed;
        const char* stoppedBy;  // null: nothing stopped it
        int notBegun;
    };
    // Traces over a, b, c. "Failed at the second": a gives "none", erased b gives "missing", and c
    // is not begun (1). "Stopped": the stop comes at a's first "Rename... OK", so a is
    // "interrupted" and b and c are not begun (2). "Kept": the other-names question is answered
    // No, so a gives "hardLinks" and b and c are not begun (2).
    const Case cases[] = {
        {"emptied", [](ReportStand&) {}, {"none", "none", "none"}, true, nullptr, 0},
        {"failed at the second",
         [](ReportStand& t) { t.files.erase("/d/b"); },
         {"none", "missing"},
         false,
         nullptr,
         1},
        {"stopped by the user",
         [](ReportStand& t) {
             // The script runs at every pump and captures the stand by reference; the stand
             // outlives the press that calls it.
             t.w.pump.script = [&t](int) {
                 if (t.w.status.text() == "Rename... OK")
                     t.run.stop();
             };
         },
         {"interrupted"},
         false,
         "the user's stop",
         2},
        {"kept for its other names",
         [](ReportStand& t) {
             t.files.addLink("/d/a", "/e/second");
             t.w.boxes.answer = false;
         },
         {"hardLinks"},
         false,
         nullptr,
         2},
        {"wiped with its other names",
         [](ReportStand& t) {
             t.files.addLink("/d/a", "/e/second");
             t.w.boxes.answer = true;
         },
         {"none", "none", "none"},
         true,
         nullptr,
         0},
    };
    // Collects every case's document under its name; refused() lists those failing the schema, and
    // none may fail.
    test::ReportChecks checks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stand per case keeps files, list and keeper state from leaking between cases.
        ReportStand t;
        t.dropFiles({"a", "b", "c"});
        c.arm(t);
        t.run.nagygombClick();
        // One press must produce exactly one document, whatever ended the run.
        ASSERT_EQ(t.keeper.documents.size(), 1u);
        checks.add(c.what, t.keeper.documents[0]);
        const report::Json doc = t.keeper.last();
        std::vector<std::string> steps;
        for (const report::Json& file : doc["files"])
            steps.push_back(file["outcome"]["step"]);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(doc["completed"], c.completed);
        EXPECT_EQ(doc["interrupted"], c.stoppedBy != nullptr);
        // "signal" holds the stop's reason text when stopped, and JSON null otherwise.
        EXPECT_EQ(doc["signal"], c.stoppedBy ? report::Json(c.stoppedBy) : report::Json());
        EXPECT_EQ(doc["summary"]["notBegun"], c.notBegun);
    }
    EXPECT_EQ(checks.refused(), std::vector<std::string>{});
}

// A folder entry's report holds what its walk removed by name, beside the
// files it shredded: a link (never followed), an emptied folder and the
// folder itself.
TEST(WipeRunReport, AFolderEntryReportsWhatItRemovedByName) {
    ReportStand t;
    t.files.add("/f", MemoryFileSystem::Kind::Folder);
    t.files.add("/f/sub", MemoryFileSystem::Kind::Folder);
    t.files.addFile("/f/sub/x", "secret");
    t.files.add("/f/link", MemoryFileSystem::Kind::Symlink);
    t.w.list.addFolders({"/f"});
    t.run.nagygombClick();
    ASSERT_EQ(t.w.list.count(), 0);
    ASSERT_EQ(t.keeper.documents.size(), 1u);
    EXPECT_TRUE(test::reportIsValid(t.keeper.documents[0])) << t.keeper.documents[0];
    const report::Json doc = t.keeper.last();
    std::map<std::string, std::string> results;
    for (const report::Json& file : doc["files"])
        results[file["name"]["text"]] = file["outcome"]["result"];
    EXPECT_EQ(results, (std::map<std::string, std::string>{{"/f", "removed"},
                                                           {"/f/link", "removed"},
                                                           {"/f/sub", "removed"},
                                                           {"/f/sub/x", "destroyed"}}));
    // Only /f/sub/x is shredded and counted as destroyed; the link, /f/sub and /f are removed by
    // name, which makes three.
    EXPECT_EQ(doc["summary"]["destroyed"], 1);
    EXPECT_EQ(doc["summary"]["removed"], 3);
    EXPECT_EQ(doc["completed"], true);
}

// A folder entry stopped within counts the files its walk had not begun,
// from its count ahead, beside the entries left listed.
TEST(WipeRunReport, AFolderEntryStoppedWithinCountsWhatItDidNotBegin) {
    ReportStand t;
    t.files.add("/f", MemoryFileSystem::Kind::Folder);
    for (const char* name : {"/f/a", "/f/b", "/f/c"})
        t.files.addFile(name, "secret");
    t.w.list.addFolders({"/f"});
    t.dropFiles({"later"});
    // The first "Rename... OK" comes during the shred of the walk's first file, so the report
    // holds that one file and the stop falls inside the folder entry.
    t.w.pump.script = [&t](int) {
        if (t.w.status.text() == "Rename... OK")
            t.run.stop();
    };
    t.run.nagygombClick();
    ASSERT_EQ(t.keeper.documents.size(), 1u);
    EXPECT_TRUE(test::reportIsValid(t.keeper.documents[0])) << t.keeper.documents[0];
    const report::Json doc = t.keeper.last();
    EXPECT_EQ(doc["files"].size(), 1u);
    EXPECT_EQ(doc["summary"]["notBegun"], 3);  // two files of /f, and /d/later
    EXPECT_EQ(doc["completed"], false);
}

TEST(WipeRunReport, ARefusedOpenStillEndsTheReport) {
    ReportStand t;
    t.dropFiles({"a", "b"});
    // Every open is refused, so /d/a ends at step "open" and /d/b is never begun (1). Not a user
    // stop, so "interrupted" stays false.
    t.files.refuseOpen = Error{Error::Code::failed, "Permission denied"};
    t.run.nagygombClick();
    ASSERT_EQ(t.keeper.documents.size(), 1u);
    EXPECT_TRUE(test::reportIsValid(t.keeper.documents[0])) << t.keeper.documents[0];
    const report::Json doc = t.keeper.last();
    EXPECT_EQ(doc["files"][0]["outcome"]["step"], "open");
    EXPECT_EQ(doc["interrupted"], false);
    EXPECT_EQ(doc["completed"], false);
    EXPECT_EQ(doc["summary"]["notBegun"], 1);
}

}  // namespace
}  // namespace quarn
