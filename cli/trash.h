// quarn-shred --trash: the user's trashes found and emptied, each item
// with its info file, and each trash's cache of folder sizes.
#pragma once

#include <string>

#include "output.h"
#include "shred_run.h"

namespace quarn::cli {

// Finds the trashes of this user (the home trash through $XDG_DATA_HOME or
// $HOME, the others through the mount table, $QUARN_MOUNTINFO or
// /proc/self/mountinfo) and shreds what they hold: the items first, then
// the info files of the items destroyed and those whose item is gone,
// then the caches. A trash skipped, a part that cannot be read, an item
// not destroyed make the status 1.
int shredTrash(const RunSetting& setting, Output& output);

}  // namespace quarn::cli
