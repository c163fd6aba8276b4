// The system calls that more than one part of the platform layer makes
// (the file layer, the look through /proc for other openers, the lookup of
// a name's exact bytes), each wrapped once. Each returns 0 or the errno
// value.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>

namespace quarn::platform::detail {

// What is asked of a file.
struct Status {
    mode_t mode = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;  // 512-byte blocks on the disk
    uid_t owner = 0;
};

// Open PATH (relative to FOLDER, a descriptor or AT_FDCWD) with FLAGS and
// store the descriptor in *FD; a file that FLAGS create gets MODE. Return
// 0, or the errno value: nothing was opened (ENOENT: no such entry; under
// /proc also a process that has ended).
int openIn(int folder, const char* path, int flags, int* fd, mode_t mode = 0) noexcept;

// Close FD. A failure leaves nothing to do: the descriptor is gone either way.
void closeHandle(int fd) noexcept;

// Make *LISTING a listing of the open folder FD, which then belongs to the
// listing. Return 0, or the errno value: no memory for the listing, and FD
// is still the caller's.
int startListing(int fd, DIR** listing) noexcept;

// Store in *NAME the next entry of LISTING, or null at its end. Return 0,
// or the errno value: the rest of the folder cannot be read (ENOENT when
// the folder has been removed, or under /proc when the process it
// describes has ended).
int nextEntry(DIR* listing, const char** name) noexcept;

// End LISTING and close its folder. A failure leaves nothing to do.
void endListing(DIR* listing) noexcept;

// Fill *ST with the status of NAME in FOLDER, asking statx for the fields
// of MASK (its STATX_ bits; the others may hold anything) with its AT_
// FLAGS. Where the
// kernel has no statx, fstatat answers, without the AT_STATX_ sync bits.
// Return 0, or the errno value: the entry cannot be looked at (ENOENT: it
// has gone; EACCES: this process may not look).
int statusAt(int folder, const char* name, int flags, unsigned mask, Status* st) noexcept;

}  // namespace quarn::platform::detail
