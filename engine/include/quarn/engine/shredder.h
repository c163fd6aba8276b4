// Destroys one file: thirteen renames in its own folder, `passes` rounds of
// three patterns each flushed to the disk, then the delete.
#pragma once

#include <stdexcept>
#include <string>

#include "quarn/engine/interfaces.h"
#include "quarn/engine/patterns.h"

namespace quarn {

// Raised when the file could not be opened for exclusive reading and writing.
// Its message is: Cannot open file "<full path>". <reason>
class OpenRefused : public std::runtime_error {
public:
    OpenRefused(std::string path, std::string reason);
    const std::string& path() const noexcept { return path_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

// The thirteen temporary names, in the order they are given.
inline constexpr const char* kTemporaryNames[13] = {
    "XOMADRUL.$A$", "XOMADRUL.$B$", "XOMADRUL.$C$", "XOMADRUL.$D$", "XOMADRUL.$E$",
    "XOMADRUL.$F$", "XOMADRUL.$G$", "XOMADRUL.$H$", "XOMADRUL.$I$", "XOMADRUL.$J$",
    "XOMADRUL.$K$", "XOMADRUL.$L$", "XOMADRUL.$$$"};

// Writes go to the kernel in pieces of at most this many bytes, taken from a
// static buffer that repeats the current 4096-byte pattern.
inline constexpr std::size_t kWriteChunk = 1u << 20;

// The folder part of a path: up to and including its last '/'; empty when
// there is none.
std::string folderPart(const std::string& name);

class Shredder {
public:
    Shredder(FileSystem& files, Patterns& patterns, StatusLine& status, ProgressBar& fileBar,
             EventPump& pump) noexcept
        : files_(files), patterns_(patterns), status_(status), fileBar_(fileBar), pump_(pump) {}

    // Shreds the file `name` with `passes` (at least 1) rounds of patterns.
    // Outcome: the run-success flag, set when the file was overwritten and
    // deleted, cleared when the shred failed (lastFailure() then says why).
    // Throws OpenRefused when the open is refused; the flag is then untouched.
    // Precondition: the caller set the flag.
    void SecureDelete(int passes, const std::string& name);

    bool runSuccess() const noexcept { return runSuccess_; }
    void setRunSuccess(bool set) noexcept { runSuccess_ = set; }

    // Why the last shred failed, in a few words ("write failed: No space
    // left on device"); empty after a shred that succeeded.
    const std::string& lastFailure() const noexcept { return lastFailure_; }

    // The name the file had when the last shred stopped.
    const std::string& currentName() const noexcept { return current_; }

private:
    bool writePattern(int handle, int kind);
    void fail(std::string why);

    FileSystem& files_;
    Patterns& patterns_;
    StatusLine& status_;
    ProgressBar& fileBar_;
    EventPump& pump_;
    bool runSuccess_ = false;
    std::string lastFailure_;
    std::string current_;
};

}  // namespace quarn
