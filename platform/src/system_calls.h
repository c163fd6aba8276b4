// The system calls that both the file layer and the look through /proc for
// other openers make, each wrapped once. Each returns 0 or the errno value.
#pragma once

#include <errno.h>
#include <sys/types.h>

#include <cstdint>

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
};

// Open PATH (relative to FOLDER, a descriptor or AT_FDCWD) with FLAGS and
// store the descriptor in *FD; a file that FLAGS create gets MODE. Return
// 0, or the errno value: nothing was opened (ENOENT: no such entry; under
// /proc also a process that has ended).
int openIn(int folder, const char* path, int flags, int* fd, mode_t mode = 0) noexcept;

// Close FD. A failure leaves nothing to do: the descriptor is gone either way.
void closeHandle(int fd) noexcept;

// Fill *ST with the status of NAME in FOLDER, asking statx for the fields
// of MASK (its STATX_ bits; the others may hold anything) with its AT_
// FLAGS. Where the
// kernel has no statx, fstatat answers, without the AT_STATX_ sync bits.
// Return 0, or the errno value: the entry cannot be looked at (ENOENT: it
// has gone; EACCES: this process may not look).
int statusAt(int folder, const char* name, int flags, unsigned mask, Status* st) noexcept;

}  // namespace quarn::platform::detail
