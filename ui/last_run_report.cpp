#include "last_run_report.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "quarn/platform/drive_stack.h"
#include "quarn/platform/run_facts.h"

namespace quarn::ui {

class LastRunReport::Clock final : public report::WallClock {
public:
    std::int64_t nowMicros() override { return platform::wallClockMicros(); }
};

class LastRunReport::FileSystems final : public report::FileSystemLook {
public:
    report::FileSystemFacts about(const std::string& folder) override {
        report::FileSystemFacts facts;
        const platform::MountFacts mount = platform::mountOf(folder);
        facts.mountKnown = mount.known;
        facts.why = mount.why;
        facts.type = mount.type;
        facts.mountPoint = mount.point;
        facts.source = mount.source;
        facts.device = mount.device;
        facts.options = mount.options;
        facts.drives = drives_.beneath(folder);
        return facts;
    }

private:
    platform::LinuxDriveLook drives_{platform::sysfsRoot()};
};

LastRunReport::LastRunReport(std::string path)
    : path_(std::move(path)), clock_(std::make_unique<Clock>()),
      fileSystems_(std::make_unique<FileSystems>()) {}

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
    report::RunFacts facts;
    facts.program = "quarn";
    facts.version = QUARN_VERSION;
    const platform::HostFacts host = platform::hostFacts();
    facts.host = {{"name", host.name},
                  {"system", host.system},
                  {"release", host.release},
                  {"machine", host.machine}};
    const platform::UserFacts user = platform::userFacts();
    facts.user = {{"uid", user.uid}, {"effectiveUid", user.effectiveUid}, {"name", user.name}};
    facts.options = {{"action", "window"},
                     {"passes", kRunPasses},
                     {"patterns", "each pass: 0x50, 0xAF, random bytes; each flushed"},
                     {"renames", kRenames},
                     {"verify", "last"},
                     {"links", "ask"},
                     {"reportFormat", "json"},
                     {"reportNames", "plain"}};
    report_ = std::make_unique<report::RunReport>(file_, report::Format::json,
                                                  report::NameForm(report::Names::plain, {}),
                                                  *clock_, *fileSystems_, std::move(facts));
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
