/*
 * Keeps the latest run's report in one file that each run replaces. begin drops the previous
 * report and trouble, makes the folder private, opens the file and returns a JSON RunReport
 * writing to its stream; end records the files never begun and finishes it. A failure is kept as
 * text in trouble_, and begin then returns null, so end does nothing.
 */
#include "last_run_report.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace quarn::ui {

LastRunReport::LastRunReport(std::string path) : path_(std::move(path)) {}

LastRunReport::~LastRunReport() = default;

std::string LastRunReport::defaultPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path folder;
    // Only an absolute XDG_STATE_HOME counts: "state" gives $HOME/.local/state, and an unset or
    // empty HOME gives /.local/state.
    if (state && *state == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home && *home ? home : "/") / ".local" / "state";
    }
    return (folder / "quarn" / "last-run-report.json").string();
}

report::RunReport* LastRunReport::begin() {
    // The report goes before the file closes, since it writes to the file's stream.
    report_.reset();
    file_.close();
    trouble_.clear();
    // The report holds the names of the files: for this user alone from
    // its first byte, in a folder of the user's alone.
    const std::size_t slash = path_.rfind('/');
    // A path like "/r.json" leaves the root alone; one without a slash is opened as it stands.
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path_.substr(0, slash);
        if (const std::string why = platform::makePrivateFolder(folder); !why.empty()) {
            trouble_ = folder + ": cannot be kept private: " + why;
            return nullptr;
        }
    }
    if (!file_.open(path_)) {
        trouble_ = path_ + ": cannot be written: " + file_.why();
        return nullptr;
    }
    report::RunFacts facts = platform::runFacts("quarn");
    facts.options = {
        {"action", "window"},     {"passes", kRunPasses},  {"patterns", report::kPatternsText},
        {"renames", kRenames},    {"verify", "last"},      {"links", "ask"},
        {"reportFormat", "json"}, {"reportNames", "plain"}};
    report_ = std::make_unique<report::RunReport>(file_.stream(), report::Format::json,
                                                  report::NameForm(report::Names::plain, {}),
                                                  clock_, fileSystems_, std::move(facts));
    report_->begin();
    return report_.get();
}

void LastRunReport::end(const std::string& stoppedBy, std::size_t notBegun, bool known) {
    if (!report_)
        return;
    report_->notBegun(notBegun, known);
    const bool whole = report_->finish(stoppedBy);
    // close runs first, so the file is closed even when the report came out short.
    if (!file_.close() || !whole)
        trouble_ = path_ + ": could not be written whole";
}

}  // namespace quarn::ui
