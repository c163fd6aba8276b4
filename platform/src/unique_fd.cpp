/*
 * Replaces the descriptor a UniqueFd holds, closing the old one first.
 */
#include "quarn/platform/unique_fd.h"

#include "system_calls.h"

namespace quarn::platform {

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0)
        detail::closeHandle(fd_);
    fd_ = fd;
}

}  // namespace quarn::platform
