// --free-space DIR: the fill of a file system's free space with random
// bytes, which reaches the old copies an overwrite cannot.
#pragma once

#include <string>

#include "output.h"

namespace quarn::cli {

// Fills the free space of the file system holding `folder` on a thread of
// its own while the main thread takes the stop signals from `signals` and
// draws the progress line; the fill wakes it through `wake` when it ends.
// The exit status; a stop signal ends the process by that signal.
int wipeFreeSpace(const std::string& folder, int signals, int wake, Output& output);

}  // namespace quarn::cli
