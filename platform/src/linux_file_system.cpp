// The shredder's file operations on Linux.
//
// Each system call sits in a small helper that returns 0 or the errno value
// and says what a failure means; the members of LinuxFileSystem only choose
// what to do with the answer. write, flush and length are the hot path of a
// shred: each is one system call and allocates nothing unless it fails.

#include "quarn/platform/linux_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "file_calls.h"

namespace quarn::platform {

namespace {

// Texts of our own, where the system's text would mislead or there is none.
constexpr const char kNoSuchFile[] = "no such file";
constexpr const char kFolder[] = "is a folder";
constexpr const char kSymbolicLink[] = "is a symbolic link";
constexpr const char kNotRegular[] = "not a regular file";
constexpr const char kTimeOutside[] = "modification time is outside 1980 to 2107";
constexpr const char kZeroByte[] = "the name contains a zero byte";
constexpr const char kReplaced[] = "the file was replaced since it was found";
constexpr const char kOpenElsewhere[] = "the file is open in another program";

// Modification years a file may have, as tm_year counts them (years since 1900).
constexpr int kFirstYear = 1980 - 1900;
constexpr int kLastYear = 2107 - 1900;

// Open for overwriting in place: read and write, never create or truncate,
// never follow a symbolic link in the last component, never become the
// controlling terminal. O_NONBLOCK keeps the open from waiting: on a FIFO or
// device put in the file's place, and on a lease another process holds,
// which fails at once with EWOULDBLOCK instead of waiting for the lease to
// be broken.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A signal whose default action is to ignore it. The lease probe owns a
// lease for a moment; should another process open the file in that moment,
// the kernel tells the lease holder with SIGIO, whose default action is to
// end the process. This signal is sent in its place.
constexpr int kLeaseBreakSignal = SIGURG;

// Return true when NAME can reach the kernel whole: a zero byte would end
// it early, and the call would act on another name.
bool wholeName(const std::string& name) noexcept { return name.find('\0') == std::string::npos; }

// Fill *ST with the status of NAME itself, not of the file a symbolic link
// names. Return 0, or the errno value: NAME cannot be looked at.
int statName(const char* name, struct stat* st) noexcept {
    return lstat(name, st) == 0 ? 0 : errno;
}

// What the shredder asks of an open file.
struct HandleStatus {
    mode_t mode = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

// Fill *ST with the fields of MASK (STATX_TYPE, STATX_INO, STATX_SIZE) of
// the open file FD, and its device. Return 0, or the errno value: FD is no
// open file. Only what is asked for is asked: where the kernel keeps
// fine-grained timestamps, a query of the times (as fstat makes) gets the
// next write to dirty the inode, and every flush after it costs more (a
// quarter more time for 4 KiB files on ext4, measured).
int statHandle(int fd, unsigned mask, HandleStatus* st) noexcept {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, mask, &sx) == 0) {
        st->mode = sx.stx_mode;
        st->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st->inode = sx.stx_ino;
        st->size = sx.stx_size;
        return 0;
    }
    if (errno != ENOSYS)
        return errno;
    struct stat full;
    if (fstat(fd, &full) != 0)
        return errno;
    st->mode = full.st_mode;
    st->device = static_cast<std::uint64_t>(full.st_dev);
    st->inode = static_cast<std::uint64_t>(full.st_ino);
    st->size = static_cast<std::uint64_t>(full.st_size);
    return 0;
}

// Return true when SECONDS, as local time, falls in the years 1980 to 2107.
// A time too far out for the calendar to hold is outside.
bool yearInRange(time_t seconds) noexcept {
    struct tm local;
    if (!localtime_r(&seconds, &local))
        return false;
    return kFirstYear <= local.tm_year && local.tm_year <= kLastYear;
}

// Open NAME with kOpenFlags and store the descriptor in *FD. Return 0, or
// the errno value: the file cannot be opened for overwriting.
int openName(const char* name, int* fd) noexcept {
    int opened;
    do
        opened = ::open(name, kOpenFlags);
    while (opened < 0 && errno == EINTR);
    if (opened < 0)
        return errno;
    *fd = opened;
    return 0;
}

// Clear O_NONBLOCK, the one file status flag kOpenFlags sets, on FD.
// Return 0, or the errno value: FD is no open file.
int blockingAgain(int fd) noexcept { return fcntl(fd, F_SETFL, 0) == 0 ? 0 : errno; }

// Take a write lease on FD. Return 0 when it was granted, else the errno
// value: EAGAIN or EBUSY when another open file description holds the same
// file (the kernel grants a write lease to a sole holder only); EINVAL,
// EACCES and others when the lease cannot be had for reasons that say
// nothing about other holders.
int takeWriteLease(int fd) noexcept {
    if (fcntl(fd, F_SETSIG, kLeaseBreakSignal) != 0)
        return errno;
    return fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
}

// Give up the lease on FD. Failure means there was none to give up.
void dropLease(int fd) noexcept { fcntl(fd, F_SETLEASE, F_UNLCK); }

// Return true when the file open on FD is open somewhere else too, in this
// process or another. False also when the probe cannot tell: a file system
// without leases, leases turned off, a file the user neither owns nor has
// CAP_LEASE for.
bool openElsewhere(int fd) noexcept {
    int error = takeWriteLease(fd);
    if (error == 0) {
        dropLease(fd);
        return false;
    }
    return error == EAGAIN || error == EBUSY;
}

// Close FD. A failure leaves nothing to do: the descriptor is gone either way.
void closeHandle(int fd) noexcept { ::close(fd); }

// Rename FROM to TO in one step unless TO exists. Return 0, or the errno
// value; EINVAL, ENOSYS and EOPNOTSUPP mean the kernel or the file system
// does not know RENAME_NOREPLACE, not that the names are wrong.
int renameExclusive(const char* from, const char* to) noexcept {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Return true when ERROR from renameExclusive means the flag is unknown.
bool flagUnknown(int error) noexcept {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Make TO a second name of the file FROM names; a symbolic link FROM is
// linked itself, not followed. Return 0, or the errno value: EEXIST when
// TO exists, which is never replaced.
int addName(const char* from, const char* to) noexcept {
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == 0 ? 0 : errno;
}

// Remove the name NAME. Return 0, or the errno value: NAME is still there.
int dropName(const char* name) noexcept { return unlink(name) == 0 ? 0 : errno; }

// Rename FROM to TO by a second name and the removal of the first. Return
// 0, or the errno value of the step that failed; when FROM cannot be
// removed, TO is removed again so the file keeps its one old name.
int renameByLink(const char* from, const char* to) noexcept {
    if (int error = addName(from, to))
        return error;
    if (int error = dropName(from)) {
        dropName(to);
        return error;
    }
    return 0;
}

// Write up to SIZE bytes of DATA at OFFSET of FD and store the count in
// *WRITTEN, trying again when a signal interrupts the call before it wrote.
// Return 0, or the errno value: nothing was written.
int writeAt(int fd, const void* data, std::size_t size, off_t offset,
            std::size_t* written) noexcept {
    // The kernel refuses a count that does not fit ssize_t; a shorter
    // write is an answer the caller continues.
    constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<ssize_t>::max());
    if (size > kLargest)
        size = kLargest;
    ssize_t count;
    do
        count = pwrite(fd, data, size, offset);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return errno;
    *written = static_cast<std::size_t>(count);
    return 0;
}

// Force the data of FD out to the disk, and the metadata needed to read it
// back. Return 0, or the errno value: the data may not be on the disk.
int syncData(int fd) noexcept {
    int result;
    do
        result = fdatasync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// Force the data and all metadata of FD out to the disk. Return 0, or the
// errno value: the data may not be on the disk.
int syncAll(int fd) noexcept {
    int result;
    do
        result = fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// Return the current folder, or an empty string when it cannot be had
// (it was removed, or lies out of this process's reach).
std::string currentFolder() {
    std::unique_ptr<char, decltype(&free)> folder(getcwd(nullptr, 0), &free);
    return folder ? std::string(folder.get()) : std::string();
}

// The reason of an open refused with the errno value ERROR.
std::string openRefusal(int error) {
    switch (error) {
    case ENOENT:
        return kNoSuchFile;
    case ELOOP:
        // O_NOFOLLOW answers a symbolic link with ELOOP, whose text speaks
        // of too many links.
        return kSymbolicLink;
    case EWOULDBLOCK:
        // Only a lease held by another process makes a regular file's
        // open wait.
        return kOpenElsewhere;
    default:
        return detail::reasonText(error);
    }
}

}  // namespace

namespace detail {

int renameNoReplace(const char* from, const char* to, RenameWay way) noexcept {
    if (way == RenameWay::noReplaceFlag) {
        int error = renameExclusive(from, to);
        if (!flagUnknown(error))
            return error;
    }
    return renameByLink(from, to);
}

std::string trimReason(std::string text) {
    std::size_t end = text.find_last_not_of(". ");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string reasonText(int error) {
    char buffer[256];
    return trimReason(strerror_r(error, buffer, sizeof buffer));
}

}  // namespace detail

Probe LinuxFileSystem::probe(const std::string& name) {
    Probe result;
    if (!wholeName(name)) {
        result.reason = kZeroByte;
        return result;
    }
    struct stat st;
    if (int error = statName(name.c_str(), &st)) {
        result.reason = error == ENOENT ? kNoSuchFile : detail::reasonText(error);
        return result;
    }
    if (S_ISLNK(st.st_mode))
        result.reason = kSymbolicLink;
    else if (S_ISDIR(st.st_mode))
        result.reason = kFolder;
    else if (!S_ISREG(st.st_mode))
        result.reason = kNotRegular;
    else if (!yearInRange(st.st_mtim.tv_sec))
        result.reason = kTimeOutside;
    else {
        result.exists = true;
        result.identity = {static_cast<std::uint64_t>(st.st_dev),
                           static_cast<std::uint64_t>(st.st_ino)};
    }
    return result;
}

bool LinuxFileSystem::rename(const std::string& from, const std::string& to) {
    if (!wholeName(from) || !wholeName(to))
        return false;
    return detail::renameNoReplace(from.c_str(), to.c_str(), detail::RenameWay::noReplaceFlag) == 0;
}

OpenResult LinuxFileSystem::open(const std::string& name, const FileIdentity& expected) {
    OpenResult result;
    if (!wholeName(name)) {
        result.reason = kZeroByte;
        return result;
    }
    int fd = -1;
    if (int error = openName(name.c_str(), &fd)) {
        result.reason = openRefusal(error);
        return result;
    }
    HandleStatus st;
    if (int error = statHandle(fd, STATX_TYPE | STATX_INO, &st)) {
        closeHandle(fd);
        result.reason = detail::reasonText(error);
        return result;
    }
    const FileIdentity found{st.device, st.inode};
    if (!S_ISREG(st.mode) || found != expected) {
        closeHandle(fd);
        result.reason = kReplaced;
        return result;
    }
    if (openElsewhere(fd)) {
        closeHandle(fd);
        result.reason = kOpenElsewhere;
        return result;
    }
    if (int error = blockingAgain(fd)) {
        closeHandle(fd);
        result.reason = detail::reasonText(error);
        return result;
    }
    result.handle = fd;
    return result;
}

LengthResult LinuxFileSystem::length(int handle) {
    LengthResult result;
    HandleStatus st;
    if (int error = statHandle(handle, STATX_SIZE, &st))
        result.error = detail::reasonText(error);
    else
        result.length = st.size;
    return result;
}

WriteResult LinuxFileSystem::write(int handle, std::uint64_t offset, const unsigned char* data,
                                   std::size_t size) {
    WriteResult result;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        result.error = detail::reasonText(EFBIG);
    else if (int error = writeAt(handle, data, size, static_cast<off_t>(offset), &result.written))
        result.error = detail::reasonText(error);
    return result;
}

void LinuxFileSystem::writeBehind(int handle, std::uint64_t offset, std::size_t size) {
    const auto length = static_cast<off_t>(size);
    if (offset >= kWriteBehindLag)
        sync_file_range(handle, static_cast<off_t>(offset - kWriteBehindLag), length,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER);
    sync_file_range(handle, static_cast<off_t>(offset), length, SYNC_FILE_RANGE_WRITE);
}

std::string LinuxFileSystem::flush(int handle) {
    int error = syncData(handle);
    // Some special files know only the whole fsync.
    if (error == EINVAL)
        error = syncAll(handle);
    return error ? detail::reasonText(error) : std::string();
}

void LinuxFileSystem::close(int handle) {
    if (handle >= 0)
        closeHandle(handle);
}

std::string LinuxFileSystem::remove(const std::string& name) {
    if (!wholeName(name))
        return kZeroByte;
    int error = dropName(name.c_str());
    return error ? detail::reasonText(error) : std::string();
}

std::string LinuxFileSystem::fullPath(const std::string& name) {
    if (!name.empty() && name.front() == '/')
        return name;
    std::string folder = currentFolder();
    // Without a current folder the name is the best there is.
    if (folder.empty())
        return name;
    if (folder.back() != '/')
        folder += '/';
    return folder + name;
}

}  // namespace quarn::platform
