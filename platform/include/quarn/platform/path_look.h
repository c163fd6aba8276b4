// A look at what a path names, for the program entries: nothing is opened,
// nothing is mounted.
#pragma once

#include <cstdint>
#include <string>

namespace quarn::platform {

struct PathLook {
    std::uint32_t mode = 0;  // the type and permissions (st_mode)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;  // 512-byte blocks on the disk
    // The mount it lies in: the mount id where the kernel tells it (Linux
    // 5.8 and later), else the device.
    std::uint64_t mount = 0;
};

// Fill *LOOK with what PATH names; with FOLLOW, a symbolic link at its end
// is followed, else looked at itself. Return 0, or the errno value: the
// path cannot be looked at (ENOENT: nothing has that name; EACCES: this
// process may not look).
int lookAtPath(const std::string& path, bool follow, PathLook* look) noexcept;

}  // namespace quarn::platform
