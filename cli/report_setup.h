// The report of a quarn-shred run (--report): where it goes, and what its
// head says of the machine, the user and the options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "quarn/platform/private_file.h"
#include "quarn/platform/report_facts.h"
#include "quarn/report/run_report.h"

namespace quarn::cli {

class ReportSetup {
public:
    ReportSetup();
    // Opens the report of `options` and writes its head; `output` then
    // sends -v to standard error when the report goes to standard output.
    // The report is none of `files` and lies in none of `folders` (what the
    // run shreds). Empty, or why the report could not be begun; refused()
    // then tells whether it was refused (a usage error) rather than failed.
    std::string begin(const Options& options, Output& output,
                      const std::vector<platform::Shredded>& files,
                      const std::vector<platform::Shredded>& folders);
    bool refused() const { return refused_; }
    // The report, or null when none was asked for.
    report::RunReport* report() { return report_.get(); }
    // Ends it: completed, or interrupted by the signal `signal` (0: none).
    // Empty, or why the report could not be written whole.
    std::string finish(int signal);

private:
    platform::ReportClock clock_;
    platform::ReportFileSystems fileSystems_;
    platform::PrivateFile file_;
    bool refused_ = false;
    std::ostream* out_ = nullptr;
    std::string where_;
    std::unique_ptr<report::RunReport> report_;
};

}  // namespace quarn::cli
