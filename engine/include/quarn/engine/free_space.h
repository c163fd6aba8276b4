// Fills the free space of a file system with random bytes and gives it
// back: what an overwrite cannot reach (old copies left by copy-on-write,
// compression, inline data, the journal) lies in the free space, and is
// overwritten there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quarn/engine/file_system.h"

namespace quarn {

// A fast random source for the fill: xoshiro256**, fresh bytes for every
// piece written.
class FastRandom {
public:
    explicit FastRandom(std::uint64_t seed);
    void fill(unsigned char* data, std::size_t size);

private:
    std::uint64_t next();
    std::uint64_t state_[4];
};

// How a fill went.
struct FillOutcome {
    enum class End { filled, stopped, failed };
    End end = End::failed;
    std::string reason;  // for failed: what failed
    // For failed: the file system was refused before anything was filled
    // (it has no disk beneath); `reason` says why.
    bool refused = false;
    std::uint64_t written = 0;    // bytes written and flushed
    std::uint64_t available = 0;  // the free space when it began
    bool trimmed = false;         // the file system was asked to discard its free blocks
    // What the fill cannot reach on this file system, a clause each.
    std::vector<std::string> unreachable;
};

// The clauses of FillOutcome::unreachable joined by "; "; empty when there
// are none.
std::string unreachableText(const FillOutcome& outcome);

class FillObserver {
public:
    virtual ~FillObserver() = default;
    // The fill begins: `available` bytes to fill.
    virtual void started(std::uint64_t available) { (void)available; }
    // Before every piece.
    virtual void progress(std::uint64_t written, std::uint64_t available) {
        (void)written, (void)available;
    }
};

class FreeSpaceWiper {
public:
    // Pieces of this many bytes; each is fresh random bytes.
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    // The fill is flushed whenever this much more has been written: the
    // disk keeps up, and the dirty pages stay few. A write-behind of every
    // piece, as a shred does, measured slower here: nothing waits for the
    // fill's pieces one by one.
    static constexpr std::uint64_t kFlushEvery = std::uint64_t{256} << 20;

    FreeSpaceWiper(FileSystem& files, Clock& clock);
    ~FreeSpaceWiper();

    // Fills the free space of the file system holding `folder` with unnamed
    // files of random bytes, flushing as it goes, until the file system is
    // full; then flushes and closes them, which gives the space back at
    // once, and asks for the free blocks to be discarded. A stop request
    // gives the space back at once too. More files are used where one
    // cannot grow further.
    FillOutcome wipe(const std::string& folder, const std::atomic<bool>* stop,
                     FillObserver& observer);

private:
    FileSystem& files_;
    FastRandom random_;
    std::unique_ptr<unsigned char[]> piece_;
};

}  // namespace quarn
