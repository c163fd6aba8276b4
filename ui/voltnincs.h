// The program's objects, built and wired together: the shredder and the
// free-space wiper on the file system and the clock it is given, the two
// windows, and the wipe list, the wipe run and the free-space run on the
// main window's controls. The program's entry builds
// one on the Linux file layer; the window tests build theirs the same way.
#pragma once

#include "aboutkep.h"
#include "quarn/engine/free_space.h"
#include "quarn/engine/shredder.h"
#include "quarn/window/free_space_run.h"
#include "quarn/window/wipe_list.h"
#include "quarn/window/wipe_run.h"
#include "voltnincs_progi.h"

struct Voltnincs {
    // `files` and `clock` must outlive the program's objects.
    Voltnincs(quarn::FileSystem& files, quarn::Clock& clock)
        : shredder(files, clock), wiper(files, clock), list(gyako.listArea(), gyako.controls()),
          run(list, shredder, gyako.controls()), freeSpace(wiper, gyako.controls(), clock) {
        gyako.bind(list, run, about);
        gyako.bindFreeSpace(freeSpace);
        run.offerFreeSpace(freeSpace);
    }

    quarn::Shredder shredder;
    quarn::FreeSpaceWiper wiper;
    Tabout about;
    Tgyako gyako;
    quarn::WipeList list;
    quarn::WipeRun run;
    quarn::FreeSpaceRun freeSpace;
};
