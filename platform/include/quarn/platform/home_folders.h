// The home folders in play for this process, which neither program wipes
// as a whole (see quarn/engine/home_guard.h).
#pragma once

#include <string>
#include <vector>

namespace quarn::platform {

// $HOME; the home folders the user database gives for the effective and
// the real user; under sudo, that of the user who ran it ($SUDO_UID).
// Each path as given, those empty or unknown left out.
std::vector<std::string> homeFolders();

}  // namespace quarn::platform
