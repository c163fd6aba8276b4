#include "report_setup.h"

#include <signal.h>
#include <string.h>

#include <iostream>
#include <utility>

#include "process.h"
#include "quarn/platform/run_facts.h"

namespace quarn::cli {

ReportSetup::ReportSetup() : fileSystems_(platform::mountTableFromEnvironment()) {}

std::string ReportSetup::begin(const Options& options, Output& output,
                               const std::vector<platform::Shredded>& files,
                               const std::vector<platform::Shredded>& folders) {
    if (options.report.empty())
        return {};
    where_ = options.report;
    if (where_ == "-") {
        out_ = &std::cout;
        output.outToError();
    } else {
        // The report holds the files' names: for this user's eyes only.
        if (!file_.open(where_, files, folders)) {
            using platform::PrivateRefusal;
            if (file_.refusal() == PrivateRefusal::failed)
                return "cannot open the report " + where_ + ": " + file_.why();
            refused_ = true;
            std::string why = "will not write the report " + where_ + ": " + file_.why();
            if (file_.refusal() == PrivateRefusal::link)
                why += "; use --report - to write to standard output";
            return why;
        }
        out_ = &file_.stream();
    }
    std::vector<unsigned char> key;
    if (options.reportHashed) {
        key.resize(32);
        if (const int error = platform::randomBytes(key.data(), key.size()))
            return std::string("cannot make the key of the names' hashes: ") + strerror(error);
    }
    report::RunFacts facts = platform::runFacts(kProgram);
    facts.options = {{"action", options.action == Options::Action::trash ? "trash" : "files"},
                     {"passes", options.passes},
                     {"patterns", report::kPatternsText},
                     {"renames", kRenames},
                     {"verify", report::verifyName(options.verify)},
                     {"links", options.links},
                     {"jobs", options.jobs},
                     {"files", options.files.size()},
                     {"reportFormat", options.reportText ? "text" : "json"},
                     {"reportNames", options.reportHashed ? "hash" : "plain"}};
    report_ = std::make_unique<report::RunReport>(
        *out_, options.reportText ? report::Format::text : report::Format::json,
        report::NameForm(options.reportHashed ? report::Names::hash : report::Names::plain,
                         std::move(key)),
        clock_, fileSystems_, std::move(facts));
    report_->begin();
    return {};
}

std::string ReportSetup::finish(int signal) {
    if (!report_)
        return {};
    std::string name;
    if (signal != 0) {
        const char* abbreviation = sigabbrev_np(signal);
        name =
            abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
    }
    bool whole = report_->finish(name);
    if (file_.isOpen())
        whole = file_.close() && whole;
    if (!whole)
        return "cannot write the report " + (where_ == "-" ? "to standard output" : where_);
    return {};
}

}  // namespace quarn::cli
