// The run's one progress model: the rate, and the time left only when the
// totals and the rate are known.
#include <optional>

#include <gtest/gtest.h>

#include "quarn/run/progress.h"

namespace quarn {
namespace {

TEST(Progress, TheTimeLeftOnlyWhenTotalsAndRateAreKnown) {
    struct Case {
        const char* what;
        std::uint64_t done, all;
        bool known;
        double elapsed;
        double rate;
        std::optional<double> left;
    };
    const Case cases[] = {
        {"halfway", 50, 100, true, 5, 10, 5},
        {"nothing timed yet", 0, 100, true, 0, 0, std::nullopt},
        {"nothing written yet", 0, 100, true, 2, 0, std::nullopt},
        {"more than the count ahead found", 100, 100, false, 10, 10, std::nullopt},
        {"past the total (a file grew)", 120, 100, true, 12, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run::Progress progress;
        progress.bytesDone = c.done;
        progress.bytes = c.all;
        progress.totalsKnown = c.known;
        progress.elapsed = c.elapsed;
        EXPECT_DOUBLE_EQ(progress.rate(), c.rate);
        EXPECT_EQ(progress.secondsLeft(), c.left);
    }
}

}  // namespace
}  // namespace quarn
