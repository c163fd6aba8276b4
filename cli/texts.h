// The texts quarn-shred writes: its messages about names and failures, and
// the progress lines of a shred and of a fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarn/engine/disk_truth.h"
#include "quarn/engine/shredder.h"
#include "quarn/run/messages.h"
#include "quarn/run/progress.h"
#include "quarn/run/schedule.h"

namespace quarn::cli {

// The text of the error number `error`.
std::string errorText(int error);

// The start of a message about `name`: "quarn-shred: NAME: ".
std::string aboutName(const std::string& name);

// "quarn-shred: cannot WHAT: WHY".
std::string cannotText(const std::string& what, const std::string& why);

// The note for a name dropped as the same file as one given before it.
std::string sameFileText(const run::Dropped& dropped);

// A message of the run as quarn-shred says it: "quarn-shred: NAME:
// refusing to shred the home folder as a whole".
std::string messageText(const run::Message& message);

// The message for a shred that did not destroy its file.
std::string failureText(const Outcome& outcome);

// How a destroyed file was read back, for --verbose: "checked on the
// device /dev/sda2"; empty when it was not read back.
std::string checkText(const ReadCheck& check);

// The last line of a run that left files: "quarn-shred: stopped; left: 158
// files not begun, 1 folder not walked to its end". `known`: `files` is all
// of them, not only the least there are.
std::string leftText(bool stopped, std::size_t files, bool known, std::size_t folders);

// Where filling the free space can reach the old copies a shred left: the
// command that does it, for `folder` (one the run keeps on the file's file
// system); empty when it cannot.
std::string freeSpaceHint(const std::string& folder, const Judgement& disk);

// "12.5 of 100.0 MB, 3.1 MB/s, 0:28 left": the bytes of `progress`. The
// time left is given once the speed is known; with `leftOnlyShort`, only
// while the bytes done are still short of all.
std::string amountText(const run::Progress& progress, bool leftOnlyShort);

// The progress line of a shred: files done of all, bytes written of all,
// speed, time left.
std::string progressText(const run::Progress& progress);

// The progress line of a fill: `written` bytes of the `available` free
// space, in `elapsed` seconds.
std::string fillText(std::uint64_t written, std::uint64_t available, double elapsed);

}  // namespace quarn::cli
