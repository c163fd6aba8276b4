// The clocks behind quarn::Clock on Linux.

#include "quarn/platform/linux_clock.h"

#include <time.h>

#include <cstdint>

namespace quarn::platform {

namespace {

// Read clock ID into *NOW. Return false when the kernel does not
// know that clock.
bool readClock(clockid_t id, struct timespec* now) noexcept { return clock_gettime(id, now) == 0; }

}  // namespace

std::uint64_t LinuxClock::highResolutionCount() {
    struct timespec now;
    if (!readClock(CLOCK_MONOTONIC, &now))
        return 0;
    std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                                static_cast<std::uint64_t>(now.tv_nsec);
    // 0 tells the caller there is no counter; a clock that reads 0 still is one.
    return nanoseconds != 0 ? nanoseconds : 1;
}

std::uint32_t LinuxClock::tickCount() {
    struct timespec now;
    // CLOCK_BOOTTIME goes on counting while the machine sleeps, as a
    // count of milliseconds since boot should.
    if (!readClock(CLOCK_BOOTTIME, &now) && !readClock(CLOCK_MONOTONIC, &now))
        return 0;
    std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(milliseconds);
}

}  // namespace quarn::platform
