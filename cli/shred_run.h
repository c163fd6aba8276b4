// One run of the workers over a list of names: the schedule made, the
// workers started and waited for while the main thread takes the signals,
// and what became of each file. The loose FILEs are one such run; the
// Trash takes two, its items before their info files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "quarn/engine/drive_stack.h"
#include "quarn/report/run_report.h"

namespace quarn::cli {

// What every run of a process shares.
struct RunSetting {
    const Options* options = nullptr;
    std::uint64_t limit = 0;  // the open-file limit, less what is held for the whole run
    int most = 1;             // files in flight at most under that limit
    int signals = -1, wake = -1;
    DriveLook* drives = nullptr;       // what lies beneath each folder
    DriveNotes* driveNotes = nullptr;  // said once, at the end of the process
    // The report of the run (--report), or null. Ended here when a signal
    // stops the run, since the process then ends by that signal.
    report::RunReport* report = nullptr;
    std::function<void(int signal)> endReport;
    // The names are a trash's items, found there, not named by the user:
    // one that something is mounted on is not entered and is kept, said as
    // a walk says it, where a folder named is walked and a file named is
    // refused.
    bool found = false;
};

// Shreds `names`; `shown` gives the name messages give some of them (the
// rest are shown as they are). The names of the files destroyed go into
// `destroyed` when it is set. 0 when each was destroyed and its old blocks
// reached, 3 when some old contents may remain, 1 when a file was not
// destroyed or the run could not go on. A stop signal ends the process.
int shredNames(const std::vector<std::string>& names,
               const std::map<std::string, std::string>& shown, const RunSetting& setting,
               Output& output, std::set<std::string>* destroyed);

// The worse of two exit statuses: 1 over 3 over 0.
int worseStatus(int a, int b);

}  // namespace quarn::cli
