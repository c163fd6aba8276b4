// The program's objects, built and wired together: the shredder and the
// free-space wiper on the file system and the clock it is given, the two
// windows, and the wipe list, the wipe run and the free-space run on the
// main window's controls. The program's entry builds
// one on the Linux file layer; the window tests build theirs the same way.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "aboutkep.h"
#include "last_run_report.h"
#include "launcher_sender.h"
#include "quarn/engine/drive_stack.h"
#include "quarn/engine/free_space.h"
#include "quarn/engine/home_guard.h"
#include "quarn/engine/shredder.h"
#include "quarn/engine/trash.h"
#include "quarn/window/free_space_run.h"
#include "quarn/window/wipe_list.h"
#include "quarn/window/wipe_run.h"
#include "voltnincs_progi.h"

struct Voltnincs {
    // `files`, `clock`, `drives` and `trashes` (when given) must outlive
    // the program's objects. Without `drives`, nothing is said of the drive
    // beneath; without `trashes`, the Trash holds nothing and a file wiped
    // from it leaves its info file. With `reports`, each run is reported
    // there, and "Save report..." saves the last one. `homes`: the home
    // folders in play, which neither the list nor the run takes as a
    // folder entry, nor any folder above them.
    Voltnincs(quarn::FileSystem& files, quarn::Clock& clock, quarn::DriveLook* drives = nullptr,
              quarn::TrashLook* trashes = nullptr, quarn::ui::LastRunReport* reports = nullptr,
              std::vector<std::string> homes = {})
        : shredder(files, clock), wiper(files, clock), sizes(files), launcher(taskBar, clock),
          counts(files), guard(files, std::move(homes)), list(gyako.listArea(), gyako.controls()),
          run(list, shredder, gyako.controls()), freeSpace(wiper, gyako.controls(), clock) {
        run.measureWith(clock, sizes, &launcher);
        list.countFoldersWith(counts);
        list.guardWith(guard);
        run.guardWith(guard);
        gyako.bind(list, run, about);
        gyako.bindFreeSpace(freeSpace);
        run.offerFreeSpace(freeSpace);
        if (drives)
            run.lookAtDrives(*drives);
        if (reports) {
            run.keepReports(*reports);
            gyako.bindReports(*reports);
        }
        if (trashes) {
            list.lookInTrashes(*trashes);
            run.lookInTrashes(*trashes);
        }
    }

    quarn::Shredder shredder;
    quarn::FreeSpaceWiper wiper;
    quarn::FileSystemSizeLook sizes;
    // The run's progress on the desktop's task bar.
    quarn::ui::DBusLauncherSender taskBar;
    quarn::LauncherEntry launcher;
    Tabout about;
    Tgyako gyako;
    // Counts what the folder entries hold, on a thread of its own.
    quarn::FolderCounts counts;
    // The root, the home folders and the folders above them, never wiped
    // as a whole.
    quarn::HomeGuard guard;
    quarn::WipeList list;
    quarn::WipeRun run;
    quarn::FreeSpaceRun freeSpace;
};
