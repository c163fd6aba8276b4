/*
 * Fills the free space of a folder's file system with pseudo-random bytes through unnamed files
 * until the file system reports no space. It then closes them, lists what a fill cannot reach, and
 * asks for a trim. FastRandom, seeded from the clock through spread, makes the bytes one piece of
 * kPiece bytes at a time, in a buffer the wiper keeps between calls. Progress goes to the
 * observer, and a stop flag checked before each piece ends the fill early. Memory-only and kernel
 * file systems are refused before anything is written.
 */
#include "quarn/engine/free_space.h"

#include <utility>

#include "quarn/engine/disk_truth.h"

namespace quarn {

namespace {

// A k of 0 or 64 would shift by 64, which C++ leaves undefined; the uses here pass 7 and 45.
std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// splitmix64, to spread one seed over the generator's state.
std::uint64_t spread(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

std::string unreachableText(const FillOutcome& outcome) {
    std::string text;
    for (const std::string& part : outcome.unreachable)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

// Each state word takes the next output of spread, which advances the seed, so one seed fills the
// whole state.
FastRandom::FastRandom(std::uint64_t seed) {
    for (auto& word : state_)
        word = spread(seed);
}

// The result is scrambled from state_[1] as it was before the update, which then mixes the words
// with xors, a shift and a rotation.
std::uint64_t FastRandom::next() {
    const std::uint64_t result = rotate(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate(state_[3], 45);
    return result;
}

// Example: 20 bytes take two whole words and the first 4 bytes in memory of a third.
void FastRandom::fill(unsigned char* data, std::size_t size) {
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        const std::uint64_t word = next();
        __builtin_memcpy(data + at, &word, 8);
    }
    if (at < size) {
        const std::uint64_t word = next();
        __builtin_memcpy(data + at, &word, size - at);
    }
}

FreeSpaceWiper::FreeSpaceWiper(FileSystem& files, Clock& clock)
    : files_(files),
      random_(clock.highResolutionCount() ^ (std::uint64_t{clock.tickCount()} << 32)) {}

FreeSpaceWiper::~FreeSpaceWiper() = default;

FillOutcome FreeSpaceWiper::wipe(const std::string& folderPath, const std::atomic<bool>* stop,
                                 FillObserver& observer) {
    FillOutcome outcome;
    const Result<int> folder = files_.openFolder(folderPath);
    if (!folder.ok()) {
        outcome.reason = folder.reason();
        return outcome;
    }
    // However the fill ends, what is still open goes, unflushed, and the
    // folder after it.
    const OwnedHandle owned(files_, *folder);
    const int dir = owned.get();
    std::vector<OwnedHandle> fills;
    // Called only when the loop ends without an error; the first flush error becomes the reason,
    // and the remaining files are still flushed and closed.
    auto giveBack = [&](bool flush) {
        // Flushed first, so that what was written reaches the disk: the
        // pages of a file that is gone are never written.
        for (OwnedHandle& fill : fills) {
            if (flush) {
                const Result<void> flushed = files_.flush(fill.get());
                if (!flushed.ok() && outcome.reason.empty())
                    outcome.reason = "flush failed: " + flushed.reason();
            }
            fill.reset();
        }
        fills.clear();
    };

    const Result<SpaceFacts> asked = files_.space(dir);
    if (!asked.ok()) {
        outcome.reason = asked.reason();
        return outcome;
    }
    const SpaceFacts& space = *asked;
    if (noDiskBeneath(space.type)) {
        outcome.refused = true;
        outcome.reason = "the file system (" + space.type + ")" +
                         (kernelFileSystem(space.type)
                              ? " is one of the kernel's own, with no disk beneath"
                              : " keeps its files in memory, with no disk beneath: filling it "
                                "would only take the memory that other programs need");
        return outcome;
    }
    outcome.available = space.available;
    if (sharesBlocks(space.type))
        outcome.unreachable.push_back("data still held by snapshots or other copies");

    if (!piece_)
        piece_ = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    observer.started(space.available);
    std::uint64_t offset = 0;
    bool full = false;
    std::uint64_t leftOver = 0;  // free bytes when the file system was full
    while (!full) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            outcome.end = FillOutcome::End::stopped;
            return outcome;
        }
        // Running out of space while creating a later file ends the fill as full; with no file yet
        // it is an error.
        if (fills.empty() || offset == UINT64_MAX) {
            const Result<int> created = files_.createUnnamed(dir);
            if (!created.ok()) {
                if (created.error().code == Error::Code::noSpace && !fills.empty())
                    break;
                outcome.reason = "cannot create the fill: " + created.reason();
                return outcome;
            }
            fills.emplace_back(files_, *created);
            offset = 0;
        }
        observer.progress(outcome.written, space.available);
        random_.fill(piece_.get(), kPiece);
        const int fill = fills.back().get();
        // A short write goes on within the same piece; noSpace ends the fill and tooLarge moves to
        // a new file, each leaving the rest of the piece unwritten.
        for (std::size_t done = 0; done < kPiece;) {
            const Result<std::size_t> wrote =
                files_.write(fill, offset, piece_.get() + done, kPiece - done);
            if (!wrote.ok() && wrote.error().code == Error::Code::noSpace) {
                full = true;
                break;
            }
            if (!wrote.ok() && wrote.error().code == Error::Code::tooLarge) {
                offset = UINT64_MAX;  // this file can grow no further: the next one
                break;
            }
            // A success with zero bytes would loop forever, so it fails the fill.
            if (!wrote.ok() || *wrote == 0) {
                outcome.reason = "write failed: " +
                                 (wrote.ok() ? std::string("no bytes taken") : wrote.reason());
                return outcome;
            }
            done += *wrote;
            offset += *wrote;
            outcome.written += *wrote;
        }
        if (!full && offset != UINT64_MAX && offset % kFlushEvery == 0) {
            const Result<void> flushed = files_.flush(fill);
            if (!flushed.ok() && flushed.error().code == Error::Code::noSpace) {
                full = true;
            } else if (!flushed.ok()) {
                outcome.reason = "flush failed: " + flushed.reason();
                return outcome;
            }
        }
    }
    // What stayed free when nothing more could be written: the blocks kept
    // for root, and those the file system keeps back for itself.
    if (const Result<SpaceFacts> now = files_.space(dir); now.ok())
        leftOver = now->free;
    giveBack(true);
    // Rounds to the nearest MiB: 1572864 bytes plus 524288, shifted right by 20, give 2 MiB.
    const auto mib = [](std::uint64_t bytes) {
        return std::to_string((bytes + (std::uint64_t{1} << 19)) >> 20) + " MiB";
    };
    // Example: 100 MiB reserved for root and 120 MiB left over report 100 MiB for root and 20 MiB
    // kept back; parts under 1 MiB are left out.
    const std::uint64_t forRoot = std::min(space.reservedForRoot, leftOver);
    if (forRoot >= (std::uint64_t{1} << 20))
        outcome.unreachable.push_back("the blocks reserved for root (" + mib(forRoot) + ")");
    if (leftOver - forRoot >= (std::uint64_t{1} << 20))
        outcome.unreachable.push_back("the blocks the file system keeps back for itself (" +
                                      mib(leftOver - forRoot) + ")");
    outcome.unreachable.push_back("names kept in the file system's journal or log");
    // A flush error from giveBack returns before the trim and before end is set to filled.
    if (!outcome.reason.empty())
        return outcome;
    observer.progress(outcome.written, space.available);
    // A failed trim only clears trimmed; the fill still ends as filled.
    outcome.trimmed = files_.trim(dir).ok();
    outcome.end = FillOutcome::End::filled;
    return outcome;
}

}  // namespace quarn
