/*
 * Describes a path with one statx call from the current folder, following a final symbolic link
 * only when asked, and returns 0 or the errno value.
 */
#include "quarn/platform/path_look.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "system_calls.h"

namespace quarn::platform {

int lookAtPath(const std::string& path, bool follow, PathLook* look) noexcept {
    constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_NLINK | STATX_SIZE |
                               STATX_BLOCKS | STATX_MNT_ID;
    // AT_NO_AUTOMOUNT keeps the look from mounting an automount point it names.
    const int flags = AT_NO_AUTOMOUNT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    detail::Status st;
    if (const int error = detail::statusAt(AT_FDCWD, path.c_str(), flags, kMask, &st))
        return error;
    look->mode = st.mode;
    look->device = st.device;
    look->inode = st.inode;
    look->links = st.links;
    look->size = st.size;
    look->blocks = st.blocks;
    // Without a mount id from the kernel, the device number is used as the mount.
    look->mount = st.knowsMount ? st.mountId : st.device;
    return 0;
}

}  // namespace quarn::platform
