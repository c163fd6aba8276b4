#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/engine/patterns.h"
#include "quarn/test/fakes.h"

namespace quarn {
namespace {

std::vector<int> head(const Patterns& p, std::size_t n, std::size_t from = 0) {
    return {p.buffer().begin() + static_cast<std::ptrdiff_t>(from),
            p.buffer().begin() + static_cast<std::ptrdiff_t>(from + n)};
}

// The expected numbers in this file were worked out once outside the
// program, with Python's unbounded integers, from the generator as it must
// be:
//     state = (state * 134775813 + 1) % 2**32;  draw = (state * n) >> 32
//     byte i of a random pattern = the (i+1)-th draw with n = 256
// so that a change of the multiplier, the increment, the 64-bit product or
// the order of the bytes fails here.

TEST(Generator, DrawTakesTheHighBitsOfStateTimesRange) {
    struct Case {
        std::uint32_t before, n, draw, after;
    };
    const Case cases[] = {
        {0, 256, 0x00, 1},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xF7F77BFBu, 0xF7F77BFCu},  // the product needs 64 bits
        {0x80000000u, 1000, 500, 0x80000001u},                 // state % n would be 649
        {5, 0, 0, 0x282A941Au},                                // an empty range still steps
    };
    for (const Case& c : cases) {
        Generator g;
        g.setState(c.before);
        EXPECT_EQ(g.draw(c.n), c.draw) << c.before << " " << c.n;
        EXPECT_EQ(g.state(), c.after) << c.before << " " << c.n;
    }
}

// Byte 0 is the first draw, byte 4095 the last, and the generator goes on
// from where the pattern left it.
TEST(Patterns, RandomFillFollowsTheGeneratorStream) {
    struct Case {
        std::uint32_t seed;
        std::vector<int> first8, last4;
        std::uint32_t after;
    };
    const Case cases[] = {
        {0,
         {0x00, 0x08, 0xDC, 0x33, 0x45, 0xAB, 0x51, 0x29},
         {0xEA, 0x20, 0x22, 0x99},
         0x9979F000u},
        {0x12345678u,
         {0xCB, 0x79, 0xD9, 0xF2, 0xE6, 0xE2, 0x9D, 0xCA},
         {0xEF, 0x7A, 0xAE, 0xAC},
         0xACD04678u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        Patterns p;
        p.generator().setState(c.seed);
        p.fill(kPatternRandom);
        EXPECT_EQ(head(p, 8), c.first8);
        EXPECT_EQ(head(p, 4, kPatternSize - 4), c.last4);
        EXPECT_EQ(p.generator().state(), c.after);
    }

    Patterns again;
    again.fill(kPatternRandom);
    again.fill(kPatternRandom);  // draws 4097 to 8192 from state 0
    EXPECT_EQ(head(again, 8), (std::vector<int>{0x5F, 0xC2, 0xDA, 0xE9, 0x96, 0x0F, 0x63, 0x16}));
    EXPECT_EQ(again.generator().state(), 0x36F3E000u);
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
