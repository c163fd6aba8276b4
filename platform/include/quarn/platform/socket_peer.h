// Who is at the other end of a local socket, for the window's link between
// launches, which hears only peers of its own user.
#pragma once

#include <sys/types.h>

namespace quarn::platform {

// The user at the other end of a local socket, or why it cannot be told.
struct PeerUser {
    int error = 0;  // 0, or the errno value of the failed look
    uid_t uid = 0;  // when error is 0
};

// The user that the process at the other end of the connected local socket
// SOCKET (a descriptor) ran as when the connection was made. Fails with
// EBADF when SOCKET is no open descriptor, ENOTSOCK when it is no socket.
PeerUser peerUser(int socket) noexcept;

// The effective user of this process.
uid_t thisUser() noexcept;

}  // namespace quarn::platform
