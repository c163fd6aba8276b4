/*
 * Seeds the generator from the clock and fills the pattern buffer with all 0x50, all 0xAF, or
 * bytes drawn from the generator.
 */
#include "quarn/engine/patterns.h"

#include <algorithm>

namespace quarn {

void Generator::seed(Clock& clock) {
    const std::uint64_t count = clock.highResolutionCount();
    // Keeps only the low 32 bits of the count, and uses the tick count when the count is 0.
    state_ = count != 0 ? static_cast<std::uint32_t>(count) : clock.tickCount();
}

void Patterns::fill(int kind) noexcept {
    switch (kind) {
    case kPattern50:
        buffer_.fill(0x50);
        break;
    case kPatternAF:
        buffer_.fill(0xAF);
        break;
    case kPatternRandom:
        for (auto& byte : buffer_)
            byte = static_cast<unsigned char>(generator_.draw(256));
        break;
    default:
        break;  // unknown kinds leave buffer and generator alone
    }
}

}  // namespace quarn
