// The credentials of a local socket's peer, as the kernel noted them when
// the connection was made.

#include "quarn/platform/socket_peer.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::platform {

PeerUser peerUser(int socket) noexcept {
    // A failure means the peer cannot be told: SOCKET is no open socket,
    // or not a socket that knows its peer (EBADF, ENOTSOCK, EOPNOTSUPP).
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return {errno, 0};
    return {0, peer.uid};
}

// geteuid cannot fail.
uid_t thisUser() noexcept { return geteuid(); }

}  // namespace quarn::platform
