// The program's objects, built and wired together: the shredder on the
// file system and the clock it is given, the two windows, and the wipe list
// and wipe run on the main window's controls. The program's entry builds
// one on the Linux file layer; the window tests build theirs the same way.
#pragma once

#include "aboutkep.h"
#include "quarn/engine/shredder.h"
#include "quarn/window/wipe_list.h"
#include "quarn/window/wipe_run.h"
#include "voltnincs_progi.h"

struct Voltnincs {
    // `files` and `clock` must outlive the program's objects.
    Voltnincs(quarn::FileSystem& files, quarn::Clock& clock)
        : shredder(files, clock), list(gyako.listArea(), gyako.controls()),
          run(list, shredder, gyako.controls()) {
        gyako.bind(list, run, about);
    }

    quarn::Shredder shredder;
    Tabout about;
    Tgyako gyako;
    quarn::WipeList list;
    quarn::WipeRun run;
};
