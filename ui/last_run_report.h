// The report of the window's last run, kept in a file of its own (mode
// 0600 in a folder of mode 0700) and replaced by each run: what "Save
// report..." saves.
#pragma once

#include <memory>
#include <string>

#include "quarn/platform/private_file.h"
#include "quarn/platform/report_facts.h"
#include "quarn/report/run_report.h"
#include "quarn/window/wipe_run.h"

namespace quarn::ui {

class LastRunReport final : public RunReportKeeper {
public:
    // `path`: the file that keeps the report. Its folder is made for this
    // user alone (0700) when missing, and narrowed to 0700 when it is the
    // user's; the file is opened as PrivateFile does, no link followed.
    explicit LastRunReport(std::string path);
    ~LastRunReport() override;

    report::RunReport* begin() override;
    void end(const std::string& stoppedBy, std::size_t notBegun, bool known) override;

    const std::string& path() const { return path_; }
    // Empty, or why the last run's report could not be kept.
    const std::string& trouble() const { return trouble_; }

    // $XDG_STATE_HOME/quarn/last-run-report.json, or under
    // ~/.local/state when XDG_STATE_HOME is not set or not absolute.
    static std::string defaultPath();

private:
    std::string path_;
    std::string trouble_;
    platform::ReportClock clock_;
    platform::ReportFileSystems fileSystems_;
    platform::PrivateFile file_;
    std::unique_ptr<report::RunReport> report_;
};

}  // namespace quarn::ui
