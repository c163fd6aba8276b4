// How many files and folders a run may hold open at once: one budget for
// every way files are taken in, so that no feature opens more than the
// process's open-file limit (ulimit -n) allows.
#pragma once

#include <cstdint>

namespace quarn {

// Held for the whole run and by the libraries: the three standard streams,
// the signal and wake-up descriptors, and a margin for what libraries open.
inline constexpr std::uint64_t kHandlesKept = 32;

// What one file in flight holds at the most: its folder, the file itself,
// and for a moment a third (the path-only look before the file is opened
// for writing, a folder of /proc while other openers are looked for, or the
// block device the file is read back from after the overwrite).
inline constexpr std::uint64_t kHandlesPerFile = 3;

// Each further name of a file that was given too (a hard link) holds its
// own folder open while the file is in flight.
inline constexpr std::uint64_t kHandlesPerGivenName = 1;

// A walk through a tree holds one folder open for each level it is in,
// and a read past the cache one handle of its own per file in flight:
// counted here when those come, never in the features themselves.
inline constexpr std::uint64_t kHandlesPerFolderLevel = 1;

// Never more files in flight than this, whatever the limit.
inline constexpr int kMostFilesInFlight = 256;

// The most files that may be in flight under an open-file limit of
// `limit` (at least 1: one file at a time always fits what is kept, or
// nothing can be done at all).
constexpr int filesInFlight(std::uint64_t limit) noexcept {
    if (limit <= kHandlesKept + kHandlesPerFile)
        return 1;
    const std::uint64_t files = (limit - kHandlesKept) / kHandlesPerFile;
    return files > kMostFilesInFlight ? kMostFilesInFlight : static_cast<int>(files);
}

}  // namespace quarn
