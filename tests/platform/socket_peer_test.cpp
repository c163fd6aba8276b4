// The user at the other end of a local socket: this user on a socket pair,
// another user who connects (as root only), and descriptors that are no
// socket.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "as_nobody.h"
#include "quarn/platform/socket_peer.h"
#include "quarn/test/temp_dir.h"

namespace {

using quarn::platform::peerUser;
using quarn::platform::thisUser;
using quarn::test::kNobodyUser;
using quarn::test::runAsNobody;
using quarn::test::TempDir;
using quarn::test::writeFile;

TEST(PeerUser, OnASocketPairIsThisUser) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    for (const int end : ends) {
        EXPECT_EQ(peerUser(end).error, 0);
        EXPECT_EQ(peerUser(end).uid, geteuid());
        close(end);
    }
    EXPECT_EQ(thisUser(), geteuid());
}

// The peer's user, not this process's: a child that has become nobody
// connects to a socket this process listens on.
TEST(PeerUser, IsThePeersOwnUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    // In the abstract namespace: no file whose permissions would keep
    // nobody out.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "quarn-peer-test-" + std::to_string(getpid());
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listening, 1), 0);

    EXPECT_EQ(runAsNobody([&] {
                  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                  return fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0
                             ? 0
                             : 1;
              }),
              0);
    const int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(peerUser(accepted).error, 0);
    EXPECT_EQ(peerUser(accepted).uid, kNobodyUser);
    close(accepted);
    close(listening);
}

TEST(PeerUser, CannotBeToldWithoutASocket) {
    TempDir dir;
    writeFile(dir / "file", "x");
    const int file = open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(peerUser(file).error, ENOTSOCK);
    close(file);
    EXPECT_EQ(peerUser(file).error, EBADF);  // closed
    EXPECT_EQ(peerUser(-1).error, EBADF);
}

}  // namespace
