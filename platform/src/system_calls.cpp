/*
 * Each wrapper makes one system call and gives back 0 or the errno value, so callers never read
 * errno themselves. Calls that a signal can interrupt before they start go through
 * retryInterrupted. readWhole is built from openIn, statusAt and readRest, and FolderListing
 * builds on openIn and readdir. Two lookups have fallbacks: statusAt uses fstatat where statx is
 * missing, and mountIdOf uses file handles where statx cannot give the mount.
 */
#include "system_calls.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "file_calls.h"

namespace quarn::platform::detail {

int openIn(int folder, const char* path, int flags, int* fd, mode_t mode) noexcept {
    const int opened = retryInterrupted([&] { return openat(folder, path, flags, mode); });
    if (opened < 0)
        return errno;
    *fd = opened;
    return 0;
}

// *FD is reset only on success, so on failure it keeps whatever descriptor it held before.
int openIn(int folder, const char* path, int flags, UniqueFd* fd, mode_t mode) noexcept {
    int opened = -1;
    const int error = openIn(folder, path, flags, &opened, mode);
    if (error == 0)
        fd->reset(opened);
    return error;
}

int closeHandle(int fd) noexcept { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

int readSome(int fd, char* data, std::size_t size, std::size_t* got) noexcept {
    const ssize_t count = retryInterrupted([&] { return read(fd, data, size); });
    if (count < 0)
        return errno;
    *got = static_cast<std::size_t>(count);
    return 0;
}

int readRest(int fd, std::string* text, std::size_t most) noexcept {
    char buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (const int error = readSome(fd, buffer, sizeof buffer, &got))
            return error;
        if (got == 0)
            return 0;
        // This is the room left under MOST; the std::min keeps the unsigned subtraction from
        // wrapping once *TEXT already exceeds MOST. For example, with MOST 10 and 8 bytes held,
        // the room is 2, so a read of 3 gives EFBIG and those 3 bytes are not appended.
        if (got > most - std::min(most, text->size()))
            return EFBIG;
        // append can throw while the function is noexcept, so a failed allocation becomes ENOMEM
        // instead of ending the program.
        try {
            text->append(buffer, got);
        } catch (...) {
            return ENOMEM;
        }
    }
}

int writeAll(int fd, const char* data, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = retryInterrupted([&] { return write(fd, data + done, size - done); });
        if (put < 0)
            return errno;
        // A write that takes no bytes while some are left would spin this loop forever, so it is
        // treated as EIO.
        if (put == 0)
            return EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

int readWhole(const char* path, std::string* text, std::size_t most) noexcept {
    UniqueFd fd;
    if (const int error = openIn(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, &fd))
        return error;
    Status st;
    // This checks the type of the descriptor already opened, not the path again, so the file
    // checked and the file read are the same.
    if (const int error = statusAt(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE, &st))
        return error;
    if (!S_ISREG(st.mode))
        return EINVAL;
    return readRest(fd.get(), text, most);
}

std::string wholeReadText(int error) {
    return error == EINVAL ? "not a regular file" : reasonText(error);
}

namespace {

// Make *LISTING a listing of the open folder FD, which then belongs to the
// listing. Return 0, or the errno value: no memory for the listing, and FD
// is still the caller's.
int startListing(int fd, DIR** listing) noexcept {
    *listing = fdopendir(fd);
    return *listing ? 0 : errno;
}

// Store in *NAME the next entry of LISTING, or null at its end. Return 0,
// or the errno value: the rest of the folder cannot be read.
int nextEntry(DIR* listing, const char** name, unsigned char* type) noexcept {
    // readdir gives null both at the end and on an error; only a reset errno tells the two apart.
    errno = 0;
    const dirent* entry = readdir(listing);
    *name = entry ? entry->d_name : nullptr;
    *type = entry ? entry->d_type : static_cast<unsigned char>(DT_UNKNOWN);
    return entry ? 0 : errno;
}

// End LISTING and close its folder. A failure leaves nothing to do.
void endListing(DIR* listing) noexcept { closedir(listing); }

}  // namespace

FolderListing::FolderListing(int dir, const char* name) noexcept {
    // openIn stores nothing on failure, so fd_ stays -1 and listing_ null, and open() reports
    // false.
    if ((error_ = openIn(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, &fd_)) != 0)
        return;
    if ((error_ = startListing(fd_, &listing_)) != 0) {
        // fdopendir did not take the descriptor when it failed, so it is closed here.
        closeHandle(fd_);
        listing_ = nullptr;
    }
}

FolderListing::~FolderListing() {
    // closedir also closes fd_, which is why fd_ is never closed separately once the listing
    // exists.
    if (listing_)
        endListing(listing_);
}

const char* FolderListing::next() noexcept {
    const char* name = nullptr;
    do
        if (nextEntry(listing_, &name, &type_) != 0) {
            failed_ = true;
            return nullptr;
        }
    while (name && (strcmp(name, ".") == 0 || strcmp(name, "..") == 0));
    return name;
}

int statusAt(int folder, const char* name, int flags, unsigned mask, Status* st) noexcept {
    struct statx sx;
    if (statx(folder, name, flags, mask, &sx) == 0) {
        st->mode = sx.stx_mode;
        st->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st->inode = sx.stx_ino;
        st->links = sx.stx_nlink;
        st->size = sx.stx_size;
        st->blocks = sx.stx_blocks;
        st->owner = sx.stx_uid;
        st->node = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
        // Only bits the kernel says it supports count; the others are cleared, so an unknown
        // attribute reads as unset.
        st->attributes = sx.stx_attributes & sx.stx_attributes_mask;
        st->knowsMount = (sx.stx_mask & STATX_MNT_ID) != 0;
        st->mountId = st->knowsMount ? sx.stx_mnt_id : 0;
        st->knowsDirectAlign = (sx.stx_mask & STATX_DIOALIGN) != 0;
        st->directMemoryAlign = st->knowsDirectAlign ? sx.stx_dio_mem_align : 0;
        st->directOffsetAlign = st->knowsDirectAlign ? sx.stx_dio_offset_align : 0;
        return 0;
    }
    // Only a kernel without statx (ENOSYS) falls back; every other error is the real answer.
    if (errno != ENOSYS)
        return errno;
    struct stat full;
    // fstatat does not accept the AT_STATX_ sync bits, so they are cleared.
    if (fstatat(folder, name, &full, flags & ~AT_STATX_SYNC_TYPE) != 0)
        return errno;
    // The fallback fills no mount, attributes or alignment, so those fields keep what *ST held:
    // knowsMount and knowsDirectAlign are false for a freshly made Status.
    st->mode = full.st_mode;
    st->device = static_cast<std::uint64_t>(full.st_dev);
    st->inode = static_cast<std::uint64_t>(full.st_ino);
    st->links = static_cast<std::uint64_t>(full.st_nlink);
    st->size = static_cast<std::uint64_t>(full.st_size);
    st->blocks = static_cast<std::uint64_t>(full.st_blocks);
    st->owner = full.st_uid;
    st->node = static_cast<std::uint64_t>(full.st_rdev);
    return 0;
}

namespace {

// Store in *MOUNT the mount id name_to_handle_at gives for the open file or
// folder FD. Return 0, or the errno value: the file system makes no
// handles (EOPNOTSUPP), and the mount is not known this way.
int handleMountIdOf(int fd, std::uint64_t* mount) noexcept {
    // The buffer holds the header plus the largest handle, aligned so that casting it to
    // file_handle is valid.
    alignas(file_handle) unsigned char bytes[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(bytes);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int id = 0;
    // On EOVERFLOW the handle did not fit, but the mount id is taken all the same, since only the
    // id is wanted.
    if (name_to_handle_at(fd, "", handle, &id, AT_EMPTY_PATH) != 0 && errno != EOVERFLOW)
        return errno;
    *mount = static_cast<std::uint64_t>(static_cast<unsigned>(id));
    return 0;
}

}  // namespace

int mountIdOf(int fd, std::uint64_t* mount) noexcept {
    Status st;
    int error = statusAt(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_MNT_ID, &st);
    // A statx that answered without a mount (as the fstatat fallback does) goes on to the handle
    // route like any failure.
    if (error == 0 && !st.knowsMount)
        error = EOPNOTSUPP;
    if (error == 0) {
        *mount = st.mountId;
        return 0;
    }
    // Another user's FUSE mount refuses root a look, but not a handle.
    return handleMountIdOf(fd, mount) == 0 ? 0 : error;
}

int userEntry(uid_t uid, UserEntry* entry) noexcept {
    // An entry longer than a megabyte is taken for no entry at all.
    constexpr std::size_t kMostBytes = 1 << 20;
    try {
        // On ERANGE the buffer doubles, 16 KiB, 32 KiB, up to 1 MiB; an ERANGE at 1 MiB is
        // returned as the error.
        std::vector<char> buffer(16384);
        for (;;) {
            struct passwd found {};
            struct passwd* answer = nullptr;
            const int error = getpwuid_r(uid, &found, buffer.data(), buffer.size(), &answer);
            if (error == ERANGE && buffer.size() < kMostBytes) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (error != 0)
                return error;
            // When no entry exists, getpwuid_r returns 0 with a null answer, so that case is
            // mapped to ENOENT here.
            if (!answer)
                return ENOENT;
            // The strings point into the buffer, so they are copied out before it goes.
            entry->name = found.pw_name ? found.pw_name : "";
            entry->home = found.pw_dir ? found.pw_dir : "";
            return 0;
        }
    } catch (...) {
        return ENOMEM;
    }
}

int removeEntry(int folder, const char* name, int flags) noexcept {
    return unlinkat(folder, name, flags) == 0 ? 0 : errno;
}

int flushFile(int fd) noexcept { return fsync(fd) == 0 ? 0 : errno; }

int flushData(int fd) noexcept { return fdatasync(fd) == 0 ? 0 : errno; }

int flushFileSystem(int fd) noexcept { return syncfs(fd) == 0 ? 0 : errno; }

}  // namespace quarn::platform::detail
