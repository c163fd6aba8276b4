// The time left as the progress lines show it: quarn-shred's, the window's
// bars and its free-space line all use this one text.
#include <utility>

#include <gtest/gtest.h>

#include "quarn/engine/clock_text.h"

namespace quarn {
namespace {

TEST(ClockText, MinutesThenHoursRoundedToWholeSeconds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},         {-3, "0:00"},      {6, "0:06"},
        {59.5, "1:00"},      {754, "12:34"},    {3599, "59:59"},
        {3599.5, "1:00:00"}, {3723, "1:02:03"}, {86400, "24:00:00"},
    };
    for (const auto& [seconds, want] : cases)
        EXPECT_EQ(clockText(seconds), want) << seconds;
}

}  // namespace
}  // namespace quarn
