// The folders that neither program wipes as a whole, whatever the user
// asks: the root folder, every home folder in play, every folder that
// holds one of them, and a symbolic link named as a folder. Known by what
// the folders are (device and inode), not by how they are named, so that
// another path, a link on the way or a bind mount of the same folder is
// refused as well.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "quarn/engine/file_system.h"

namespace quarn {

// Why a folder given is not wiped as a whole.
enum class WholeFolderRefusal {
    none,       // it may be wiped
    root,       // the root folder, which holds everything
    home,       // a home folder in play
    aboveHome,  // a folder that holds a home folder, at any depth ("/home")
    link,       // a symbolic link: never followed, the folder it leads to is not wiped
};

class HomeGuard {
public:
    // `homes` are the home folders in play, as paths (each followed to the
    // folder it names; one that cannot be opened guards nothing): $HOME,
    // the user's home from the user database, the invoking user's under
    // sudo. Asked afresh at every call. `files` must outlive the guard.
    HomeGuard(FileSystem& files, std::vector<std::string> homes)
        : files_(files), homes_(std::move(homes)) {}

    // Why the folder `path` must not be wiped as a whole: its last part a
    // symbolic link, or the folder it is the root, a home folder or a
    // folder above one (found by walking up from each home folder through
    // ".."). None when it may, and when it cannot be looked at: the walk
    // then says why.
    WholeFolderRefusal refusal(const std::string& path) const;

    const std::vector<std::string>& homes() const noexcept { return homes_; }

private:
    FileSystem& files_;
    std::vector<std::string> homes_;
};

}  // namespace quarn
