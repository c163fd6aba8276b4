// The names a run is given, sorted into what it does with each, by one
// policy for both programs: the files to shred, the folders to walk, the
// folders refused as a whole (HomeGuard), and the operands that lie in a
// folder given, left to that folder's walk. Found by identity, so that no
// spelling of a path hides an overlap.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "quarn/engine/home_guard.h"
#include "quarn/run/looks.h"

namespace quarn::run {

// A folder not wiped as a whole, and why.
struct RefusedFolder {
    std::string name;
    WholeFolderRefusal why = WholeFolderRefusal::none;
};

struct Operands {
    std::vector<std::string> files;
    std::vector<std::string> folders;  // each walked
    std::vector<RefusedFolder> refused;
    // Operands the walk of a folder given takes: each with that folder.
    std::vector<std::pair<std::string, std::string>> inner;
};

// Sorts `names`. Without `recursive`, every name is a file: the shred says
// what each one is. With it, a folder or a symbolic link to one is a
// folder, unless `guard` refuses it; anything else is a file. Then each
// operand is taken once: a folder given again (d and ./d), or lying in a
// folder given (d/sub beside d), and a file in a folder given, go to
// `inner`, left to the walk of the outermost folder given that holds them.
Operands sortOperands(const std::vector<std::string>& names, bool recursive, const HomeGuard& guard,
                      FileLooks& looks);

}  // namespace quarn::run
