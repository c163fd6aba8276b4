// The overwrite patterns and the random source behind the third one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "quarn/engine/file_system.h"

namespace quarn {

inline constexpr std::size_t kPatternSize = 4096;

// Linear congruential generator: state := state * 134775813 + 1 (mod 2^32).
class Generator {
public:
    std::uint32_t state() const noexcept { return state_; }
    void setState(std::uint32_t state) noexcept { state_ = state; }

    // Advances the state by one step.
    void step() noexcept { state_ = state_ * 134775813u + 1u; }

    // One step, then the high 32 bits of state * n: a number in 0 .. n-1.
    std::uint32_t draw(std::uint32_t n) noexcept {
        step();
        return static_cast<std::uint32_t>((std::uint64_t{state_} * n) >> 32);
    }

    // Seeds from the clocks: the low 32 bits of the high-resolution count
    // where there is one, else the tick count. Called once per process.
    void seed(Clock& clock);

private:
    std::uint32_t state_ = 0;
};

// Pattern kinds.
enum : int { kPattern50 = 0, kPatternAF = 1, kPatternRandom = 2 };

// The 4096-byte pattern buffer and the generator that fills its random kind.
class Patterns {
public:
    using Buffer = std::array<unsigned char, kPatternSize>;

    // Kind 0: 0x50 everywhere; kind 1: 0xAF; kind 2: 4096 draws of range 256,
    // byte 0 first. Any other kind leaves buffer and generator alone.
    void fill(int kind) noexcept;
    // Zeroes the buffer, so that no random pattern lingers in memory.
    void clear() noexcept { buffer_.fill(0); }

    const Buffer& buffer() const noexcept { return buffer_; }
    Generator& generator() noexcept { return generator_; }

private:
    Buffer buffer_{};
    Generator generator_;
};

}  // namespace quarn
