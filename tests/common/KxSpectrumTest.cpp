/*
 * Checks the colour arithmetic on three float channels and the values held by the four-lane
 * constants, exactly where rounding or zero matters and within a tolerance for square roots.
 */
#include "kxtrace/common/KxSpectrum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>

#include "kxtrace/common/SSEConstants.h"

namespace {

TEST(KxSpectrum, BytesAreMultipliedNotDivided)
{
    KxSpectrum c;
    c.Set(static_cast<unsigned char>(255), static_cast<unsigned char>(128), static_cast<unsigned char>(1));
    // 255 times the rounded factor 0.0039215684 falls just short of 1, where a division would give
    // exactly 1.
    EXPECT_EQ(c.r, 0.99999994f);
    EXPECT_EQ(c.g, 0.50196075f);
    EXPECT_EQ(c.b, 0.0039215684f);
}

TEST(KxSpectrum, SqrtIsCloseAndKeepsBlack)
{
    KxSpectrum c(4, 1, 0.25f);
    c.Sqrt();
    EXPECT_NEAR(c.r, 2.0f, 2e-6f);
    EXPECT_NEAR(c.g, 1.0f, 1e-6f);
    EXPECT_NEAR(c.b, 0.5f, 1e-6f);
    KxSpectrum black(0, 9, 0);
    black.Sqrt();
    // Zero is compared exactly: a root formed as x times 1/sqrt(x) would give NaN here.
    EXPECT_EQ(black.r, 0.0f);
    EXPECT_NEAR(black.g, 3.0f, 3e-6f);
    EXPECT_EQ(black.b, 0.0f);
}

TEST(KxSpectrum, NoBlackSumsInDoubleAndHeapCopiesAreAligned)
{
    // The channels 1, -1 and 0 cancel, so the answer depends on their sum and not on each channel.
    EXPECT_FALSE(KxSpectrum(1, -1, 0).noBlack());
    EXPECT_TRUE(KxSpectrum(0, 0, 1e-30f).noBlack());
    auto heap = std::make_unique<KxSpectrum>(1, 2, 3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap.get()) % 16, 0u);
    EXPECT_EQ((*heap * 2.0f + KxSpectrum(1, 1, 1)).b, 7.0f);
}

TEST(KxSpectrum, ChannelAccessorsReferTheChannels)
{
    KxSpectrum c(1, 2, 3);
    c.GetR() += 10, c.GetG() *= 4, c.GetB() = -1;
    const KxSpectrum& view = c;
    EXPECT_EQ(&view.GetR(), &c.r);
    EXPECT_EQ(view.GetR(), 11.0f);
    EXPECT_EQ(view.GetG(), 8.0f);
    EXPECT_EQ(view.GetB(), -1.0f);
}

TEST(SSEConstants, LanesHoldTheSpecifiedBitPatterns)
{
    auto bits = [](kx::Float4 v) { return std::bit_cast<uint32_t>(v[3]); };
    EXPECT_EQ(bits(kx::kSSE.fltMax), 0x7F7FFFFFu);
    EXPECT_EQ(kx::kSSE.nearZero[0], 1.1920929e-4f);
    EXPECT_EQ(kx::kSSE.blockedShare[1], 0.995f);
    EXPECT_EQ(kx::kSSE.activeMin[2], 1e-5f);
    EXPECT_EQ(kx::kSSE.hitTolerance[0], 2e-4f);
    // Compared as bits, because this pattern is -0.0, which equals 0.0 in a float comparison.
    EXPECT_EQ(bits(kx::kSSE.signMask), 0x80000000u);
}

}  // namespace
