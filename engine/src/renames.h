// The thirteen renames of an entry in its folder, shared by the shred of a
// file and the removal of a walked entry by its name.
#pragma once

#include <atomic>
#include <string>

#include "quarn/engine/file_system.h"
#include "quarn/engine/shredder.h"

namespace quarn::detail {

// How the renames ended.
enum class RenamesEnd {
    done,      // the entry is under its last name, and is still itself
    stopped,   // a stop came before a rename; the entry keeps its current name
    vanished,  // the entry was moved away: nothing has the name it was given
    taken,     // another entry took the name it was given (put back if it could be)
    changed,   // after the last rename, the name is no longer the entry
};

struct Renames {
    RenamesEnd end = RenamesEnd::done;
    std::string why;  // for the person; empty when done or stopped
};

// Thirteen renames of the entry `current` of `folder`, which must stay
// `identity`. A refused rename keeps the name the entry has and goes on with
// the next. After every rename the new name must be the entry: when nothing
// has that name the entry was moved away, and when another entry has it,
// another process put it there in between; that entry goes back to the name
// it had, and the renames stop. `current` follows the entry. `noun` names
// it in the texts ("file", "entry"). Each rename is told to `observer`.
Renames renameThrough(FileSystem& files, int folder, std::string& current,
                      const FileIdentity& identity, const char* noun, ShredObserver& observer,
                      const std::atomic<bool>* stop);

}  // namespace quarn::detail
