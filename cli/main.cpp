// quarn-shred: renames each FILE thirteen times in its folder, overwrites it
// with N passes of 0x50, 0xAF and random bytes, flushing after every
// pattern, and deletes it; several files at a time.
//
// This file wires the parts together: the options are read, the signals
// and the output set up, the files gathered and given to the workers, and
// the main thread waits for them, then says how the run went; or the
// Trash is found and shredded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fill.h"
#include "options.h"
#include "output.h"
#include "process.h"
#include "quarn/engine/drive_stack.h"
#include "quarn/engine/handle_budget.h"
#include "quarn/platform/drive_stack.h"
#include "quarn/platform/private_file.h"
#include "report_setup.h"
#include "shred_run.h"
#include "texts.h"
#include "trash.h"

namespace quarn::cli {
namespace {

int run(int argc, char** argv) {
    holdStandardStreams();
    const std::uint64_t limit = openFileLimit();
    const int most = filesInFlight(limit);
    const Options options = parseOptions(argc, argv, limit);
    Output output(standardErrorIsTerminal());
    switch (options.action) {
    case Options::Action::help:
        output.text(helpText(most));
        return output.finish(0);
    case Options::Action::version:
        output.out(std::string(kProgram) + " " + QUARN_VERSION);
        return output.finish(0);
    case Options::Action::usageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     options.error.c_str(), kProgram);
        return 2;
    case Options::Action::shred:
    case Options::Action::freeSpace:
    case Options::Action::trash:
        break;
    }

    int signals = -1, wake = -1;
    if (const std::string failure = takeSignals(&signals, &wake); !failure.empty()) {
        output.err(std::string(kProgram) + ": cannot " + failure);
        return output.finish(1);
    }
    if (options.action == Options::Action::freeSpace)
        return output.finish(wipeFreeSpace(options.folder, signals, wake, output));

    // What the run shreds, found before the report is opened: the report
    // may be none of it.
    UserTrashes trashes;
    std::vector<platform::Shredded> files, folders;
    if (options.action == Options::Action::trash) {
        trashes = findUserTrashes();
        for (const platform::TrashFolder& trash : trashes.search.found)
            folders.push_back({trash.path, trash.identity});
    } else {
        for (const std::string& name : options.files)
            if (const auto identity = platform::identityOf(name)) {
                files.push_back({name, *identity});
                if (options.recursive)
                    folders.push_back({name, *identity});
            }
    }
    // A stop signal while the trashes or names were looked at: nothing is
    // begun, not even the report.
    if (const int signal = pendingStopSignal(signals))
        dieBy(signal);
    ReportSetup report;
    if (const std::string failure = report.begin(options, output, files, folders);
        !failure.empty()) {
        output.err(std::string(kProgram) + ": " + failure);
        return output.finish(report.refused() ? 2 : 1);
    }
    RunSetting setting;
    setting.report = report.report();
    setting.endReport = [&](int signal) {
        if (const std::string failure = report.finish(signal); !failure.empty())
            output.err(std::string(kProgram) + ": " + failure);
    };
    setting.options = &options;
    setting.limit = limit;
    setting.most = most;
    setting.signals = signals;
    setting.wake = wake;
    platform::LinuxDriveLook drives(platform::sysfsRoot());
    DriveNotes driveNotes;
    setting.drives = &drives;
    setting.driveNotes = &driveNotes;
    int status = options.action == Options::Action::trash
                     ? shredTrash(std::move(trashes), setting, output)
                     : shredNames(options.files, {}, setting, output, nullptr);
    // Said once for the process, and no part of its status.
    for (const std::string& note : driveNotes.notes())
        output.err(std::string(kProgram) + ": note: " + note);
    if (const std::string failure = report.finish(0); !failure.empty()) {
        output.err(std::string(kProgram) + ": " + failure);
        status = 1;
    }
    return output.finish(status);
}

}  // namespace
}  // namespace quarn::cli

int main(int argc, char** argv) { return quarn::cli::run(argc, argv); }
