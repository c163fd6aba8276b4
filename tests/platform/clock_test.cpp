// The clocks read the right kernel clock in the right unit.

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "quarn/platform/linux_clock.h"

namespace {

using quarn::platform::LinuxClock;

std::uint64_t monotonicNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

TEST(LinuxClockTest, HighResolutionCountIsMonotonicNanoseconds) {
    LinuxClock clock;
    std::uint64_t before = monotonicNanoseconds();
    std::uint64_t count = clock.highResolutionCount();
    std::uint64_t after = monotonicNanoseconds();
    EXPECT_LE(before, count);
    EXPECT_LE(count, after);
}

// /proc/uptime counts the seconds since boot, sleep included, with two
// decimals; the tick count must agree with it, cut to 32 bits.
TEST(LinuxClockTest, TickCountIsMillisecondsSinceBoot) {
    LinuxClock clock;
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    if (!(uptime >> seconds))
        GTEST_SKIP() << "/proc/uptime cannot be read";
    std::uint32_t ticks = clock.tickCount();
    auto expected = static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds * 1000.0));
    auto difference = static_cast<std::int32_t>(ticks - expected);
    EXPECT_GE(difference, 0);
    EXPECT_LT(difference, 1000);
}

}  // namespace
