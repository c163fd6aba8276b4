// The command line of quarn-shred, read the way coreutils read theirs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarn/engine/shredder.h"

namespace quarn::cli {

inline constexpr const char kProgram[] = "quarn-shred";
inline constexpr int kMaxPasses = 100000;

struct Options {
    enum class Action { shred, freeSpace, trash, help, version, usageError };
    Action action = Action::shred;
    std::string error;  // for usageError: the message, without the program's name
    int passes = 3;
    int jobs = 0;  // 0: chosen by the files' sizes
    bool verbose = false;
    bool links = false;
    bool recursive = false;        // -r: a folder given is shredded with all it holds
    Verify verify = Verify::last;  // which patterns are read back and compared
    std::vector<std::string> files;
    std::string folder;  // for freeSpace
    // --report: where the report of the run goes ("-": standard output);
    // empty for none.
    std::string report;
    bool reportText = false;    // --report-format=text
    bool reportHashed = false;  // --report-names=hash
};

// Reads `argv`. Options may stand anywhere before "--"; everything after it
// is a file. An argument that looks like a negative number is an unknown
// option, not a file, unless it follows "--". `openFileLimit` is the
// process's limit of open files (ulimit -n), which bounds -j.
Options parseOptions(int argc, char** argv, std::uint64_t openFileLimit);

// The --help text.
std::string helpText(int maxJobs);

}  // namespace quarn::cli
