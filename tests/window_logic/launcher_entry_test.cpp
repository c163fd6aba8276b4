// What the task bar is told of a run, and when: only changes, at most one
// every quarter second, the clearing at once and only after something was
// shown.
#include <gtest/gtest.h>

#include "quarn/test/control_fakes.h"
#include "quarn/window/launcher_entry.h"

namespace quarn {
namespace {

TEST(LauncherEntry, OnlyChangesAtMostFourTimesASecondAndTheClearingAtOnce) {
    test::SettableClock clock;
    clock.ticks = 0xFFFFFF00u;  // the tick count wraps during the run
    test::RecordingLauncher taskBar;
    LauncherEntry entry(taskBar, clock);

    enum class Do { show, clear };
    struct Step {
        const char* what;
        std::uint32_t at;  // milliseconds after the start
        Do action;
        double share;
        std::int64_t lines;
        std::optional<LauncherState> sent;
    };
    const Step steps[] = {
        {"nothing shown yet: no clearing", 0, Do::clear, 0, 0, std::nullopt},
        {"the first at once", 0, Do::show, 0.0, 2, LauncherState{0.0, true, 2, true}},
        {"a change too soon waits", 100, Do::show, 0.5, 2, std::nullopt},
        {"and goes with the next show after", 300, Do::show, 0.5, 2,
         LauncherState{0.5, true, 2, true}},
        {"the same percent is no change", 700, Do::show, 0.509, 2, std::nullopt},
        {"a line fewer is", 700, Do::show, 0.509, 1, LauncherState{0.5, true, 1, true}},
        {"a share past the ends is held to them", 1000, Do::show, 1.5, 1,
         LauncherState{1.0, true, 1, true}},
        {"the clearing at once", 1010, Do::clear, 0, 0, LauncherState{}},
        {"and once", 1020, Do::clear, 0, 0, std::nullopt},
        {"a new run shows at once", 1030, Do::show, 0.0, 3, LauncherState{0.0, true, 3, true}},
    };
    const std::uint32_t start = clock.ticks;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock.ticks = start + step.at;
        taskBar.sent.clear();
        if (step.action == Do::show)
            entry.show(step.share, step.lines);
        else
            entry.clear();
        if (!step.sent) {
            EXPECT_TRUE(taskBar.sent.empty());
            continue;
        }
        ASSERT_EQ(taskBar.sent.size(), 1u);
        EXPECT_EQ(taskBar.sent[0], *step.sent);
    }
}

}  // namespace
}  // namespace quarn
