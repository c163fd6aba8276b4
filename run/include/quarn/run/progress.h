// The one model of a run's progress: files and bytes done, the totals when
// the count ahead knew them (at most 100,000 entries or one second), the
// rate and the time left. Each program puts it into its own words.
#pragma once

#include <cstdint>
#include <optional>

namespace quarn::run {

struct Progress {
    std::uint64_t filesDone = 0;
    std::uint64_t files = 0;  // all of them, when `totalsKnown`
    // The bytes written so far, and all there are to write (each file's
    // data times its patterns), when `totalsKnown`.
    std::uint64_t bytesDone = 0;
    std::uint64_t bytes = 0;
    // False when a folder held more than could be counted ahead: `files`
    // and `bytes` are then only the least there are.
    bool totalsKnown = true;
    double elapsed = 0;  // seconds since the run began

    // Bytes a second so far; 0 before anything was written or timed.
    double rate() const { return elapsed > 0 ? static_cast<double>(bytesDone) / elapsed : 0; }
    // The seconds left at that rate: none while the rate or the total is
    // unknown.
    std::optional<double> secondsLeft() const {
        if (!totalsKnown || rate() <= 0)
            return std::nullopt;
        const double left = bytes > bytesDone ? static_cast<double>(bytes - bytesDone) : 0.0;
        return left / rate();
    }
};

}  // namespace quarn::run
