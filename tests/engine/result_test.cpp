// The file layer's result: a value or an error, and never the one read as
// the other.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "quarn/engine/result.h"

namespace quarn {
namespace {

TEST(ResultTest, HoldsTheValueOrTheErrorAndRefusesTheOther) {
    Result<std::string> made = std::string("made");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(*made, "made");
    EXPECT_EQ(made->size(), 4u);
    EXPECT_EQ(made.reason(), "");
    EXPECT_THROW((void)made.error(), std::logic_error);

    const Result<std::string> refused = failure("No space left on device", Error::Code::noSpace);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, Error::Code::noSpace);
    EXPECT_EQ(refused.reason(), "No space left on device");
    EXPECT_THROW((void)refused.value(), std::logic_error);

    const Result<void> done;
    EXPECT_TRUE(done.ok());
    EXPECT_THROW((void)done.error(), std::logic_error);
    const Result<void> undone = failure("Input/output error");
    EXPECT_FALSE(undone.ok());
    EXPECT_EQ(undone.error().code, Error::Code::failed);
}

}  // namespace
}  // namespace quarn
