// quarn-shred --trash: the user's trashes found and emptied, each item
// with its info file, and each trash's cache of folder sizes.
#pragma once

#include <string>

#include "output.h"
#include "quarn/platform/trash_places.h"
#include "shred_run.h"

namespace quarn::cli {

// The trashes of this user: where they were looked for, and what was found.
struct UserTrashes {
    platform::TrashPlaces places;
    platform::TrashSearch search;
};

// Finds the trashes of this user (the home trash through $XDG_DATA_HOME or
// $HOME, the others through the mount table, $QUARN_MOUNTINFO or
// /proc/self/mountinfo), before the report is opened, which may lie in
// none of them.
UserTrashes findUserTrashes();

// Shreds what the trashes found hold: the items first, then
// the info files of the items destroyed and those whose item is gone,
// then the caches. A trash skipped, a part that cannot be read, an item
// not destroyed make the status 1.
int shredTrash(UserTrashes trashes, const RunSetting& setting, Output& output);

}  // namespace quarn::cli
