#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "texts.h"

namespace quarn::cli {

namespace {

// The soft limit of `resource`. 0, or the error number: the limit cannot
// be read, and the caller goes on as if there were none.
int softLimit(int resource, rlim_t* limit) noexcept {
    rlimit limits{};
    if (getrlimit(resource, &limits) != 0)
        return errno;
    *limit = limits.rlim_cur;
    return 0;
}

// The soft limit of `resource` as a number; the highest one when there is
// none or it cannot be read.
std::uint64_t limitOrMost(int resource) noexcept {
    rlim_t limit = RLIM_INFINITY;
    if (softLimit(resource, &limit) != 0 || limit == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(limit);
}

// Sets what `signal` does in this process and every thread it starts:
// `action` is SIG_IGN or SIG_DFL. 0, or the error number: the signal keeps
// its old action.
int setSignalAction(int signal, void (*action)(int)) noexcept {
    struct sigaction what {};
    what.sa_handler = action;
    sigemptyset(&what.sa_mask);
    return sigaction(signal, &what, nullptr) == 0 ? 0 : errno;
}

// Blocks (SIG_BLOCK) or unblocks (SIG_UNBLOCK) `signals` in the calling
// thread; threads it starts later inherit its mask. 0, or the error number:
// the mask is unchanged, and blocked stop signals could not be taken from a
// signalfd.
int maskSignals(int how, const sigset_t& signals) noexcept {
    return pthread_sigmask(how, &signals, nullptr);
}

// A descriptor that becomes readable when one of `signals` (blocked) is
// pending. 0, or the error number: the stop signals cannot be taken, and a
// stop could not close the files in flight.
int openSignalReader(const sigset_t& signals, int* fd) noexcept {
    const int opened = signalfd(-1, &signals, SFD_CLOEXEC);
    if (opened < 0)
        return errno;
    *fd = opened;
    return 0;
}

// A counter the workers add to when they finish, so that the main thread
// wakes. 0, or the error number: the main thread could not tell when the
// work is done.
int openWakeEvent(int* fd) noexcept {
    const int opened = eventfd(0, EFD_CLOEXEC);
    if (opened < 0)
        return errno;
    *fd = opened;
    return 0;
}

}  // namespace

// A stream closed from the start gets a path-only handle of /dev/null in
// its place, on which every read and write fails with EBADF as on a closed
// one; without it the next handle opened (the signal reader, a folder, a
// file being shredded) would take the number, and messages would be written
// into it. Should /dev/null not open, the number stays free, as before.
void holdStandardStreams() noexcept {
    for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: `fd` itself, as those below are taken.
        const int held = open("/dev/null", O_PATH | O_CLOEXEC);
        if (held >= 0 && held != fd)
            close(held);
    }
}

std::uint64_t openFileLimit() noexcept { return limitOrMost(RLIMIT_NOFILE); }

std::uint64_t writableLength() noexcept { return limitOrMost(RLIMIT_FSIZE); }

bool standardErrorIsTerminal() noexcept { return isatty(STDERR_FILENO) == 1; }

// CLOCK_MONOTONIC is always there; should it fail, the time stays 0 and
// the progress line shows no speed.
double secondsNow() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string takeSignals(int* signals, int* wake) {
    // A closed pipe never stops a shred: the output is dropped. A write past
    // the file-size limit is a write error, not the end of the process.
    for (const auto& [signal, shown] : {std::pair{SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "SIGXFSZ"}})
        if (const int error = setSignalAction(signal, SIG_IGN))
            return std::string("ignore ") + shown + ": " + errorText(error);
    // The stop signals are taken by the main thread alone, from a signalfd;
    // blocked before any worker starts, so every thread inherits the mask.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, s);
    if (const int error = maskSignals(SIG_BLOCK, stops))
        return "block the stop signals: " + errorText(error);
    if (const int error = openSignalReader(stops, signals))
        return "take the stop signals: " + errorText(error);
    if (const int error = openWakeEvent(wake))
        return "make the workers' wake-up event: " + errorText(error);
    return {};
}

// A failed write leaves the count as it was; the main thread also looks
// every time it wakes.
void wakeMainThread(int wake) noexcept {
    const std::uint64_t one = 1;
    if (::write(wake, &one, sizeof one) < 0) {
        // Nothing more to do.
    }
}

[[noreturn]] void dieBy(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    if (setSignalAction(signal, SIG_DFL) == 0 && maskSignals(SIG_UNBLOCK, only) == 0)
        raise(signal);
    _exit(128 + signal);
}

int waitReady(pollfd* waits, nfds_t count, int timeout) noexcept {
    if (poll(waits, count, timeout) < 0 && errno != EINTR)
        return errno;
    return 0;
}

// A short or failed read takes no signal: it stays pending, and the reader
// is readable again at the next wait.
int takeStopSignal(int signals) noexcept {
    signalfd_siginfo info{};
    if (::read(signals, &info, sizeof info) != sizeof info)
        return 0;
    return static_cast<int>(info.ssi_signo);
}

int pendingStopSignal(int signals) noexcept {
    pollfd wait{signals, POLLIN, 0};
    if (waitReady(&wait, 1, 0) != 0 || !(wait.revents & POLLIN))
        return 0;
    return takeStopSignal(signals);
}

// A failed read leaves the count: the next wait returns at once, and the
// main thread looks at the work again either way.
void clearWake(int wake) noexcept {
    std::uint64_t count = 0;
    if (::read(wake, &count, sizeof count) < 0) {
        // Looked at again by the caller either way.
    }
}

}  // namespace quarn::cli
