// The system calls that more than one part of the platform layer makes
// (the file layer, the look through /proc for other openers, the lookup of
// a name's exact bytes), each wrapped once. Each function returns 0 or the
// errno value; a folder's listing says whether it opened and whether it
// was read to its end.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "quarn/platform/unique_fd.h"

namespace quarn::platform::detail {

// Makes CALL, a system call through the C library that answers -1 and sets
// errno when it fails, again for as long as a signal interrupts it before
// it has done anything (EINTR). Returns its last answer, with errno as that
// left it.
template <class Call> auto retryInterrupted(Call call) noexcept -> decltype(call()) {
    decltype(call()) answer;
    do
        answer = call();
    while (answer == -1 && errno == EINTR);
    return answer;
}

// What is asked of a file.
struct Status {
    mode_t mode = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;  // 512-byte blocks on the disk
    uid_t owner = 0;
    std::uint64_t node = 0;  // a device node's own number (st_rdev)
    // The STATX_ATTR_ bits that the kernel tells of and that are set.
    std::uint64_t attributes = 0;
    // The mount the entry lies in, where the kernel tells it (STATX_MNT_ID,
    // Linux 5.8 and later).
    std::uint64_t mountId = 0;
    bool knowsMount = false;
    // The alignment of memory and of file offsets that reads past the page
    // cache need (STATX_DIOALIGN; 0: no such reads), where the kernel and
    // the file system tell it.
    std::uint32_t directMemoryAlign = 0;
    std::uint32_t directOffsetAlign = 0;
    bool knowsDirectAlign = false;
};

// Open PATH (relative to FOLDER, a descriptor or AT_FDCWD) with FLAGS and
// store the descriptor in *FD; a file that FLAGS create gets MODE. Return
// 0, or the errno value: nothing was opened (ENOENT: no such entry; under
// /proc also a process that has ended).
int openIn(int folder, const char* path, int flags, int* fd, mode_t mode = 0) noexcept;
// The same, the descriptor owned by *FD (which closes what it held).
int openIn(int folder, const char* path, int flags, UniqueFd* fd, mode_t mode = 0) noexcept;

// Close FD. Return 0, or the errno value: what was written last through it
// may not have reached the file (EIO; ENOSPC or EDQUOT on a network file
// system). The descriptor is gone either way, after EINTR too (Linux
// closes it before it sees the signal), so it is never closed again and
// EINTR counts as closed; a caller that wrote nothing through FD has
// nothing to do about a failure.
int closeHandle(int fd) noexcept;

// Read up to SIZE bytes of FD into DATA and store the count in *GOT, 0 at
// the end, trying again when a signal interrupts the call before it read
// anything. Return 0, or the errno value: the rest cannot be read (under
// /proc, ESRCH when the process the file describes has ended).
int readSome(int fd, char* data, std::size_t size, std::size_t* got) noexcept;

// Append what is left to read of FD to *TEXT, at most MOST bytes of it in
// all. Return 0, or the errno value: it could not be read to its end
// (EFBIG: *TEXT would grow beyond MOST bytes; ENOMEM: no memory for it).
int readRest(int fd, std::string* text, std::size_t most) noexcept;

// Write the SIZE bytes at DATA to FD, in as many writes as it takes.
// Return 0, or the errno value: the file does not hold all of them.
int writeAll(int fd, const char* data, std::size_t size) noexcept;

// The longest table of mounts read: far longer than any system's.
inline constexpr std::size_t kMostMountTableBytes = std::size_t{16} << 20;

// Store the whole of the regular file PATH in *TEXT, at most MOST bytes,
// waiting on no pipe (the open does not block). A kernel's file that says
// it is empty, as /proc's do, is read up to MOST too. Return 0, or the
// errno value: it could not be opened or read to its end (EINVAL: it is no
// regular file, a FIFO or a device; EFBIG: it is longer than MOST).
int readWhole(const char* path, std::string* text, std::size_t most) noexcept;

// The words for ERROR of readWhole or readRest: "not a regular file" for
// EINVAL, the system's text otherwise.
std::string wholeReadText(int error);

// The listing of a folder's entries, ended when the object goes.
class FolderListing {
public:
    // Opens the folder NAME under DIR (a descriptor, or AT_FDCWD) for
    // listing; open() says whether that worked.
    FolderListing(int dir, const char* name) noexcept;
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool open() const { return listing_ != nullptr; }
    // Why the folder could not be opened for listing: the errno value.
    int openError() const { return error_; }
    // The folder's descriptor, for lookups of its entries.
    int fd() const { return fd_; }
    // The next name other than "." and "..", or null at the end of the
    // folder or when the rest cannot be read; failed() tells which.
    const char* next() noexcept;
    // True when the rest of the folder could not be read (ENOENT when the
    // folder has been removed, or under /proc when the process it
    // describes has ended).
    bool failed() const { return failed_; }
    // The kind of the entry next() gave last, as readdir tells it (DT_REG,
    // DT_DIR, DT_LNK, ...; DT_UNKNOWN where the file system does not say).
    unsigned char type() const { return type_; }

private:
    int fd_ = -1;
    DIR* listing_ = nullptr;
    int error_ = 0;
    bool failed_ = false;
    unsigned char type_ = DT_UNKNOWN;
};

// Fill *ST with the status of NAME in FOLDER, asking statx for the fields
// of MASK (its STATX_ bits; the others may hold anything) with its AT_
// FLAGS. Where the kernel has no statx, fstatat answers, without the
// AT_STATX_ sync bits, the mount or the alignment. The one wrapper of
// statx and of the stat calls. Return 0, or the errno value: the entry
// cannot be looked at (ENOENT: it has gone; EACCES: this process may not
// look).
int statusAt(int folder, const char* name, int flags, unsigned mask, Status* st) noexcept;

// Store in *MOUNT the mount the open file or folder FD lies in (statx's
// STATX_MNT_ID; where the kernel gives none, before 5.8, or refuses the
// look, the mount id of name_to_handle_at, the same number). Return 0, or
// the errno value of statx: neither can tell (EOPNOTSUPP: statx gave no
// mount and the file system makes no handles).
int mountIdOf(int fd, std::uint64_t* mount) noexcept;

// What the user database holds of the user UID.
struct UserEntry {
    std::string name;  // the login name
    std::string home;  // the home folder, as the database gives it
};

// Fill *ENTRY from the user database's entry of UID. Return 0, or the
// errno value: nothing is known of that user (ENOENT: the database has no
// such user; otherwise it could not be read, or the entry is too long).
int userEntry(uid_t uid, UserEntry* entry) noexcept;

// Remove the entry NAME of FOLDER; with FLAGS AT_REMOVEDIR, the empty
// folder NAME. Return 0, or the errno value: NAME is still there
// (ENOTEMPTY: something was put in the folder).
int removeEntry(int folder, const char* name, int flags = 0) noexcept;

// The flushes below report an error of the write-back (EIO, ENOSPC) once
// to each open file, and then no more. None is tried again after EINTR:
// an interrupted flush may have taken that error with it, and the one
// after it would succeed over a lost write. EINTR is a failure like any
// other: what it flushes may not be on the disk.

// Force the data and all metadata of FD out to the disk (fsync). Return 0,
// or the errno value: the data may not be on the disk (EINVAL: the file or
// folder cannot be flushed this way).
int flushFile(int fd) noexcept;

// Force the data of FD out to the disk, and the metadata needed to read it
// back (fdatasync). Return 0, or the errno value: the data may not be on
// the disk.
int flushData(int fd) noexcept;

// Force everything of the file system holding FD out to the disk (syncfs).
// Return 0, or the errno value: some of it may not be on the disk.
int flushFileSystem(int fd) noexcept;

}  // namespace quarn::platform::detail
