// The clocks that seed the random source, read from the Linux kernel.
#pragma once

#include <cstdint>

#include "quarn/engine/file_system.h"

namespace quarn::platform {

class LinuxClock final : public Clock {
public:
    // Nanoseconds of CLOCK_MONOTONIC, never 0; 0 where the kernel has no
    // such clock.
    std::uint64_t highResolutionCount() override;

    // Milliseconds since boot (CLOCK_BOOTTIME, else CLOCK_MONOTONIC), cut to
    // 32 bits, so the count wraps to 0 after 49.7 days; 0 where neither
    // clock can be read.
    std::uint32_t tickCount() override;
};

}  // namespace quarn::platform
