#include "quarn/test/without_lease.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarn::test {

namespace {

// The three capability sets of this thread, as capget and capset pass them.
struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
};

// Fill *CAPS with this thread's capability sets. Return 0, or the errno
// value: the kernel knows no version 3 of the sets.
int readCapabilities(Capabilities* caps) {
    return syscall(SYS_capget, &caps->header, caps->sets) == 0 ? 0 : errno;
}

// Give this thread the sets in CAPS. Return 0, or the errno value: EPERM
// when they add what the thread may not add.
int writeCapabilities(Capabilities* caps) {
    return syscall(SYS_capset, &caps->header, caps->sets) == 0 ? 0 : errno;
}

// Take CAP from the bounding set, so that no program this process runs
// gets it back. Return 0, or the errno value: EPERM without CAP_SETPCAP,
// EINVAL when the kernel knows no such capability.
int dropFromBoundingSet(int cap) {
    return prctl(PR_CAPBSET_DROP, static_cast<unsigned long>(cap), 0UL, 0UL, 0UL) == 0 ? 0 : errno;
}

// Take CAP_LEASE from this process entirely. Return 0, or the errno value
// of the step that failed. The bounding set goes first, while the process
// certainly has CAP_SETPCAP.
int dropLeaseCapability() {
    if (int error = dropFromBoundingSet(CAP_LEASE))
        return error;
    Capabilities caps;
    if (int error = readCapabilities(&caps))
        return error;
    __user_cap_data_struct& set = caps.sets[CAP_TO_INDEX(CAP_LEASE)];
    set.effective &= ~CAP_TO_MASK(CAP_LEASE);
    set.permitted &= ~CAP_TO_MASK(CAP_LEASE);
    set.inheritable &= ~CAP_TO_MASK(CAP_LEASE);
    return writeCapabilities(&caps);
}

}  // namespace

int runWithoutLease(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (dropLeaseCapability() != 0)
            raise(SIGKILL);
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int leaseError(const std::string& path, int type) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int error = fcntl(fd, F_SETLEASE, type) == 0 ? 0 : errno;
    if (error == 0)
        fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return error;
}

}  // namespace quarn::test
