/*
 * Keeps a file open in a forked child for as long as a HeldOpen lives. Over one pipe the child
 * says whether its open worked; on the other it blocks until the destructor closes the write end,
 * then exits, closing the file, and the destructor reaps it.
 */
#include "quarn/test/held_open.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarn::test {

HeldOpen::HeldOpen(const std::string& path, int flags) {
    int ready[2];
    int release[2];
    // When a pipe cannot be made, no child starts, holding_ stays false and the destructor does
    // nothing.
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        prctl(PR_SET_NAME, kProgram);
        char opened = ::open(path.c_str(), flags | O_CLOEXEC) >= 0 ? 'y' : 'n';
        if (::write(ready[1], &opened, 1) != 1)
            _exit(1);
        // Returns at the end of the pipe, when the parent closes it.
        if (::read(release[0], &opened, 1) < 0)
            _exit(1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char opened = 'n';
    // A failed fork (pid -1), a failed open, or a child that dies before writing all leave
    // holding_ false.
    holding_ = pid_ > 0 && ::read(ready[0], &opened, 1) == 1 && opened == 'y';
    ::close(ready[0]);
}

std::string HeldOpen::reason() const {
    return std::string("the file is open in ") + kProgram + ", pid " + std::to_string(pid_);
}

HeldOpen::~HeldOpen() {
    if (release_ >= 0)
        ::close(release_);
    if (pid_ > 0)
        waitpid(pid_, nullptr, 0);
}

bool leasesWork(const std::string& folder) {
    const std::string name = folder + "/.lease-probe";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool granted = fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (granted)
        fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    ::unlink(name.c_str());
    return granted;
}

}  // namespace quarn::test
