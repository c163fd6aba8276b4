// A look through the processes for another that has a file open, for when
// a write lease cannot tell: the caller neither owns the file nor has
// CAP_LEASE, or the file system grants no leases.
#pragma once

#include <cstdint>

namespace quarn::platform::detail {

// What the look through /proc found of the other processes holding a file.
struct OtherOpener {
    bool found = false;
    int pid = 0;            // the first process found holding it
    char program[32] = {};  // its name as /proc/PID/comm gives it; empty when not known
    // Some process could not be looked into (another user's, when this one
    // is not root), or /proc could not be read: a holder may have been
    // missed.
    bool passedOver = false;
};

// The first process other than this one that has the file DEVICE/INODE
// open through a file descriptor, or mapped into its memory. Processes
// whose /proc entries cannot be read are passed over and said to be;
// so is everything when /proc is not mounted.
OtherOpener otherOpener(std::uint64_t device, std::uint64_t inode) noexcept;

// True when otherOpener finds a process.
bool openInOtherProcess(std::uint64_t device, std::uint64_t inode) noexcept;

}  // namespace quarn::platform::detail
