// The owned descriptor: each descriptor is closed once, by whoever owns it
// last, and never by an owner it was moved or released from.

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

#include "quarn/platform/unique_fd.h"

namespace quarn::platform {
namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhatItOwnsOnce) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    {
        UniqueFd first(fds[0]);
        UniqueFd second(std::move(first));
        EXPECT_EQ(first.get(), -1);
        first = std::move(second);
        EXPECT_EQ(second.get(), -1);
        EXPECT_EQ(first.get(), fds[0]);
        EXPECT_TRUE(isOpen(fds[0]));
        UniqueFd given(fds[1]);
        EXPECT_EQ(given.release(), fds[1]);
        EXPECT_FALSE(given);
    }
    EXPECT_FALSE(isOpen(fds[0]));
    EXPECT_TRUE(isOpen(fds[1]));  // released: the caller's to close
    UniqueFd last(fds[1]);
    last.reset();
    EXPECT_FALSE(isOpen(fds[1]));
}

}  // namespace
}  // namespace quarn::platform
