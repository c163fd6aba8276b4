// A stand-in for the disk below quarn-shred, loaded into it with LD_PRELOAD:
// it makes writes vanish, or changes what a block device gives back, where
// the program cannot see it. QUARN_DISK_BELOW says what it does:
//   lose-writes           pwrite to a regular file answers that every byte
//                         was written, and writes none
//   change-device-reads   pread of a block device gives the device's bytes
//                         with the first one inverted
//   log-device-reads      pread of a block device is left alone
//   stop-at-first-write   the first pwrite to a regular file sends the
//                         process SIGTERM and returns once the signal has
//                         been taken (the program's stop under way), then
//                         writes as usual
// With QUARN_DISK_BELOW_LOG set, every pread of a block device appends
// "OFFSET LENGTH" to that file. Anything else passes through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool mode(const char* wanted) {
    const char* set = std::getenv("QUARN_DISK_BELOW");
    return set && std::strcmp(set, wanted) == 0;
}

bool ofKind(int fd, mode_t kind) {
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

template <class Call> Call next(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

using ReadCall = ssize_t (*)(int, void*, size_t, off_t);
using WriteCall = ssize_t (*)(int, const void*, size_t, off_t);

ssize_t readBelow(ReadCall real, int fd, void* into, size_t size, off_t offset) {
    const ssize_t got = real(fd, into, size, offset);
    if (got <= 0 || !ofKind(fd, S_IFBLK))
        return got;
    if (const char* log = std::getenv("QUARN_DISK_BELOW_LOG")) {
        if (FILE* out = std::fopen(log, "a")) {
            std::fprintf(out, "%lld %lld\n", static_cast<long long>(offset),
                         static_cast<long long>(got));
            std::fclose(out);
        }
    }
    if (mode("change-device-reads"))
        static_cast<unsigned char*>(into)[0] ^= 0xFF;
    return got;
}

// Sends SIGTERM to the process once, and waits until it is no longer
// pending: the program's signal reader has taken it.
void stopOnce() {
    static std::atomic<bool> sent{false};
    if (sent.exchange(true))
        return;
    kill(getpid(), SIGTERM);
    for (;;) {
        sigset_t pending;
        if (sigpending(&pending) != 0 || !sigismember(&pending, SIGTERM))
            return;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

ssize_t writeBelow(WriteCall real, int fd, const void* data, size_t size, off_t offset) {
    if (mode("lose-writes") && ofKind(fd, S_IFREG))
        return static_cast<ssize_t>(size);
    if (mode("stop-at-first-write") && ofKind(fd, S_IFREG))
        stopOnce();
    return real(fd, data, size, offset);
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* into, size_t size, off_t offset) {
    static const ReadCall real = next<ReadCall>("pread");
    return readBelow(real, fd, into, size, offset);
}

ssize_t pread64(int fd, void* into, size_t size, off_t offset) {
    static const ReadCall real = next<ReadCall>("pread64");
    return readBelow(real, fd, into, size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static const WriteCall real = next<WriteCall>("pwrite");
    return writeBelow(real, fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    static const WriteCall real = next<WriteCall>("pwrite64");
    return writeBelow(real, fd, data, size, offset);
}
}
