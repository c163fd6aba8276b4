// A transcript that the stand-ins log into, so a test can compare the whole
// order of a shred or a run with what it expects, and a clock that always
// reads the same.
#pragma once

#include <string>
#include <vector>

#include "quarn/engine/file_system.h"

namespace quarn::test {

struct Transcript {
    std::vector<std::string> lines;
    bool enabled = true;
    void add(std::string line) {
        if (enabled)
            lines.push_back(std::move(line));
    }
};

class FixedClock : public Clock {
public:
    FixedClock(std::uint64_t counter, std::uint32_t ticks) : counter_(counter), ticks_(ticks) {}
    std::uint64_t highResolutionCount() override { return counter_; }
    std::uint32_t tickCount() override { return ticks_; }

private:
    std::uint64_t counter_;
    std::uint32_t ticks_;
};

// A clock that reads what the test last set: the tick count moves only
// when the test moves it.
class SettableClock : public Clock {
public:
    std::uint64_t highResolutionCount() override { return ticks; }
    std::uint32_t tickCount() override { return ticks; }
    void advance(std::uint32_t milliseconds) { ticks += milliseconds; }
    std::uint32_t ticks = 0;
};

}  // namespace quarn::test
