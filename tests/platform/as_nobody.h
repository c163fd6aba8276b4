// A body run in a forked child as the user nobody: for a refusal that root
// would not get, and for a peer of another user.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace quarn::test {

inline constexpr uid_t kNobodyUser = 65534;

// Runs BODY in a forked child that has become the user and group nobody
// and returns BODY's value (0..254) as the child's exit status; -1 when the
// child could not be started or could not become nobody (this process is
// not root), or died by a signal. The child ends with _exit, so BODY's
// assertions do not reach the test: it answers through its value.
inline int runAsNobody(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobodyUser) != 0 || setuid(kNobodyUser) != 0)
            _exit(255);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace quarn::test
