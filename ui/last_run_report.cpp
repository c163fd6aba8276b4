#include "last_run_report.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quarn::ui {

LastRunReport::LastRunReport(std::string path) : path_(std::move(path)) {}

LastRunReport::~LastRunReport() = default;

std::string LastRunReport::defaultPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path folder;
    if (state && *state == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home && *home ? home : "/") / ".local" / "state";
    }
    return (folder / "quarn" / "last-run-report.json").string();
}

report::RunReport* LastRunReport::begin() {
    report_.reset();
    if (file_.is_open())
        file_.close();
    trouble_.clear();
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::path(path_).parent_path();
    if (fs::create_directories(folder, error))
        fs::permissions(folder, fs::perms::owner_all, error);
    // The report holds the names of the files: made empty and for this
    // user alone before a byte of it is written.
    file_.open(path_, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file_.is_open()) {
        trouble_ = path_ + ": cannot be written";
        return nullptr;
    }
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write, error);
    if (error) {
        file_.close();
        fs::remove(path_, error);
        trouble_ = path_ + ": cannot be kept private";
        return nullptr;
    }
    report::RunFacts facts = platform::runFacts("quarn");
    facts.options = {
        {"action", "window"},     {"passes", kRunPasses},  {"patterns", report::kPatternsText},
        {"renames", kRenames},    {"verify", "last"},      {"links", "ask"},
        {"reportFormat", "json"}, {"reportNames", "plain"}};
    report_ = std::make_unique<report::RunReport>(file_, report::Format::json,
                                                  report::NameForm(report::Names::plain, {}),
                                                  clock_, fileSystems_, std::move(facts));
    report_->begin();
    return report_.get();
}

void LastRunReport::end(const std::string& stoppedBy, std::size_t notBegun) {
    if (!report_)
        return;
    report_->notBegun(notBegun);
    const bool whole = report_->finish(stoppedBy);
    file_.close();
    if (!whole || file_.fail())
        trouble_ = path_ + ": could not be written whole";
}

}  // namespace quarn::ui
