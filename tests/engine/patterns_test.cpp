#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "quarn/engine/patterns.h"
#include "quarn/test/fakes.h"

namespace quarn {
namespace {

std::vector<int> head(const Patterns& p, std::size_t n, std::size_t from = 0) {
    return {p.buffer().begin() + static_cast<std::ptrdiff_t>(from),
            p.buffer().begin() + static_cast<std::ptrdiff_t>(from + n)};
}

TEST(Generator, DrawTakesTheHighBitsOfStateTimesRange) {
    Generator g;
    EXPECT_EQ(g.draw(256), 0x00u);  // state 1
    EXPECT_EQ(g.state(), 1u);
    g.setState(0xFFFFFFFFu);
    EXPECT_EQ(g.draw(0xFFFFFFFFu),
              static_cast<std::uint32_t>(
                  (std::uint64_t{0xFFFFFFFFu * 134775813u + 1u} * 0xFFFFFFFFu) >> 32));
    g.setState(5);
    EXPECT_EQ(g.draw(0), 0u);
}

TEST(Patterns, RandomFillFollowsTheGeneratorStream) {
    Patterns p;
    p.fill(kPatternRandom);
    EXPECT_EQ(head(p, 8), (std::vector<int>{0x00, 0x08, 0xDC, 0x33, 0x45, 0xAB, 0x51, 0x29}));
    EXPECT_EQ(head(p, 4, 4092), (std::vector<int>{0xEA, 0x20, 0x22, 0x99}));
    EXPECT_EQ(p.generator().state(), 0x9979F000u);
    p.fill(kPatternRandom);
    EXPECT_EQ(head(p, 8), (std::vector<int>{0x5F, 0xC2, 0xDA, 0xE9, 0x96, 0x0F, 0x63, 0x16}));

    Generator eight;
    for (int i = 0; i < 8; ++i)
        eight.draw(256);
    EXPECT_EQ(eight.state(), 0x296B6D78u);

    Patterns seeded;
    seeded.generator().setState(0x12345678u);
    seeded.fill(kPatternRandom);
    EXPECT_EQ(head(seeded, 8), (std::vector<int>{0xCB, 0x79, 0xD9, 0xF2, 0xE6, 0xE2, 0x9D, 0xCA}));
}

TEST(Patterns, FixedKindsFillEveryByteAndLeaveTheGeneratorAlone) {
    struct Case {
        int kind;
        unsigned char byte;
    };
    for (const Case c : {Case{kPattern50, 0x50}, Case{kPatternAF, 0xAF}}) {
        Patterns p;
        p.generator().setState(77);
        p.fill(kPatternRandom);  // something else in the buffer first
        const auto state = p.generator().state();
        p.fill(c.kind);
        EXPECT_TRUE(std::all_of(p.buffer().begin(), p.buffer().end(),
                                [&](unsigned char b) { return b == c.byte; }))
            << "kind " << c.kind;
        EXPECT_EQ(p.generator().state(), state);
    }
}

TEST(Patterns, UnknownKindsLeaveBufferAndGeneratorAlone) {
    for (const int kind : {3, -1, 255, 1 << 30}) {
        Patterns p;
        p.fill(kPatternAF);
        p.fill(kind);
        EXPECT_TRUE(std::all_of(p.buffer().begin(), p.buffer().end(),
                                [](unsigned char b) { return b == 0xAF; }))
            << "kind " << kind;
        EXPECT_EQ(p.generator().state(), 0u);
    }
}

TEST(Generator, SeedTakesTheLowBitsOfTheCounterElseTheTicks) {
    Generator g;
    test::FixedClock counter(0x1234567890ABCDEFull, 42);
    g.seed(counter);
    EXPECT_EQ(g.state(), 0x90ABCDEFu);
    test::FixedClock noCounter(0, 42);
    g.seed(noCounter);
    EXPECT_EQ(g.state(), 42u);
    // A counter whose low half is zero is still a counter.
    test::FixedClock roundCounter(0x500000000ull, 42);
    g.seed(roundCounter);
    EXPECT_EQ(g.state(), 0u);
}

}  // namespace
}  // namespace quarn
