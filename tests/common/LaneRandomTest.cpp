#include "kxtrace/common/LaneRandom.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

/// The generator in 64-bit arithmetic: (1103515245 s + 12345) mod 2^31.
std::uint64_t Next(std::uint64_t s) { return (1103515245ull * s + 12345ull) % (1ull << 31); }

TEST(LaneRandom, FourLanesRunTheScalarGeneratorIndependently)
{
    // States with the top bit set and odd lanes large catch a lost high half or swapped lanes
    // in the even/odd multiply.
    alignas(16) std::uint32_t states[4] = {0u, 1u, 0x7FFFFFFFu, 0xDEADBEEFu};
    std::uint64_t expected[4];
    for (int l = 0; l < 4; ++l) expected[l] = states[l];
    kx::Int4 s = kx::Int4::Load(reinterpret_cast<const int*>(states));
    for (int step = 0; step < 3; ++step) {
        s = kx::NextLcgState(s);
        alignas(16) int out[4];
        s.Store(out);
        for (int l = 0; l < 4; ++l) {
            expected[l] = Next(expected[l]);
            EXPECT_EQ(static_cast<std::uint32_t>(out[l]), expected[l]) << "lane " << l << " step " << step;
            EXPECT_EQ(kx::NextLcgState(static_cast<std::uint32_t>(out[l])), Next(expected[l]));
        }
    }
}

TEST(LaneRandom, ScalarDrawsAreTheStateOverTwoToTheThirtyOne)
{
    std::uint32_t state = 7;
    kx::ScalarRandom random{state};
    std::uint64_t s = 7;
    alignas(16) float inOrder[4], fromLast[4];
    random.LanesInOrder().Store(inOrder);
    random.LanesFromLast().Store(fromLast);
    for (int i = 0; i < 8; ++i) {
        s = Next(s);
        const double u = static_cast<double>(static_cast<float>(s)) / 2147483648.0;
        const float drawn = i < 4 ? inOrder[i] : fromLast[3 - (i - 4)];
        EXPECT_EQ(drawn, static_cast<float>(u)) << "draw " << i;
    }
    EXPECT_EQ(state, s) << "the caller's state runs on";

    // The float rounding of the largest state, 2^31 - 1, reaches 1 exactly: start from its
    // predecessor, found with the multiplier's inverse modulo 2^32 (Newton's iteration).
    std::uint32_t inverse = 1103515245u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 1103515245u * inverse;
    std::uint32_t before = ((0x7FFFFFFFu - 12345u) * inverse) & 0x7FFFFFFFu;
    ASSERT_EQ(Next(before), 0x7FFFFFFFu);
    EXPECT_EQ(kx::ScalarRandom{before}.Draw(), 1.0f);
}

TEST(LaneRandom, FifteenBitDrawsAreBitsSixteenToThirtyOfTheState)
{
    kx::Random15 random;
    std::uint64_t s = 1;
    for (int i = 0; i < 1000; ++i) {
        s = (214013ull * s + 2531011ull) % (1ull << 32);
        const int draw = random.Draw();
        ASSERT_EQ(draw, static_cast<int>(s / 65536 % 32768)) << "draw " << i;
    }
    EXPECT_EQ(random.state, s);
}

}  // namespace
