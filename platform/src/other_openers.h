// A look through the processes for another that has a file open, for when
// a write lease cannot tell: the caller neither owns the file nor has
// CAP_LEASE, or the file system grants no leases.
#pragma once

#include <cstdint>

namespace quarn::platform::detail {

// True when a process other than this one has the file DEVICE/INODE open
// through a file descriptor, or mapped into its memory. Processes whose
// /proc entries cannot be read are passed over (this is a best effort for
// when a lease cannot tell); so is everything when /proc is not mounted.
bool openInOtherProcess(std::uint64_t device, std::uint64_t inode) noexcept;

}  // namespace quarn::platform::detail
