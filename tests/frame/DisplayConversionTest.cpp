// Display conversion: byte = trunc(255 (1 - (1 - x)^2)), x = c e / averageCount clamped to
// 0..1, e = 1 / (mean luminance x exposure) measured once. Grey pixels of value c have
// luminance c (the weights sum to 1), so a frame's mean is its mean grey.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kxtrace/frame/FrameOutput.h"
#include "FrameFixtures.h"

namespace kx::frame::test {
namespace {

class DisplayConversion : public FrameTest {
protected:
    /// Fixes the buffer exposure at e = 1 with a uniform grey frame of 1.
    void FixExposureAtOne()
    {
        TracerFrame uniform = ColourFrame(4, 1);
        uniform.FillGrey(1);
        DisplayFrame d(4, 1);
        UpdateFrameBufferToDstBuffer(nullptr, uniform.frame, d.frame, world);
    }
};

TEST_F(DisplayConversion, ComponentsFollowTheCurve)
{
    FixExposureAtOne();
    struct {
        float c;
        uint32_t byte;
    } const cases[] = {
        {0.5f, 191},  // 1 - 0.25 = 0.75
        {0.25f, 111}, // 1 - 0.5625 = 0.4375
        {0.0f, 0},   {2.0f, 255}, {-1.0f, 0}, {kNaN, 0}, {kInf, 255}, {-kInf, 0},
    };
    TracerFrame s = ColourFrame(8, 1);
    for (int p = 0; p < 8; ++p) s.SetColour(p, cases[p].c, 0.5f, 0.0f);
    DisplayFrame d(8, 1);
    UpdateFrameBufferToDstBuffer(nullptr, s.frame, d.frame, world);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(d.Pixel(p, 0), Rgb(cases[p].byte, 191, 0)) << "c = " << cases[p].c;
}

TEST_F(DisplayConversion, ExposureIsFixedByTheFirstFrameAndFollowsTheFrameCount)
{
    FixExposureAtOne();
    // A much brighter frame keeps e = 1; exposure changes are not followed either.
    TracerFrame bright = ColourFrame(4, 1);
    bright.FillGrey(8);
    bright.SetColour(0, 0.5f, 0.5f, 0.5f);
    world.exposure = 100;
    DisplayFrame d(4, 1);
    UpdateFrameBufferToDstBuffer(nullptr, bright.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), Grey(191));
    // The frame count is read on every call: 1 / 2 halves the picture.
    world.averageCount = 2;
    bright.SetColour(0, 1, 1, 1);
    UpdateFrameBufferToDstBuffer(nullptr, bright.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), Grey(191));
}

TEST_F(DisplayConversion, BlackFirstFrameLeavesTheExposureUnmeasured)
{
    TracerFrame black = ColourFrame(4, 1);
    DisplayFrame d(4, 1);
    UpdateFrameBufferToDstBuffer(nullptr, black.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), Grey(0));
    // The next frame, mean 2, is measured: e = 0.5, so 1 shows as 0.5.
    TracerFrame lit = ColourFrame(4, 1);
    lit.FillGrey(2);
    lit.SetColour(1, 1, 1, 1);
    lit.SetColour(2, 3, 3, 3);
    UpdateFrameBufferToDstBuffer(nullptr, lit.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(1, 0), Grey(191));
}

TEST_F(DisplayConversion, NonFiniteComponentsCountAsZeroInTheMean)
{
    // Six pixels of 1, one NaN and one infinite: mean 6/8, so e = 4/3 and 0.375 shows as 0.5.
    TracerFrame s = ColourFrame(8, 1);
    s.FillGrey(1);
    s.SetColour(6, kNaN, kNaN, kNaN);
    s.SetColour(7, kInf, kInf, kInf);
    DisplayFrame d(8, 1);
    UpdateFrameBufferToDstBuffer(nullptr, s.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(6, 0), Grey(0));
    EXPECT_EQ(d.Pixel(7, 0), Grey(255));
    s.SetColour(0, 0.375f, 0.375f, 0.375f);
    UpdateFrameBufferToDstBuffer(nullptr, s.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), Grey(191));
}

TEST_F(DisplayConversion, StencilConversionHasItsOwnFactorMeasuredOverItsOwnSize)
{
    FixExposureAtOne();
    // Source 4 x 1, stencil 8 x 1 with lanes (15/16, 1/16, 0, 0) then zeros: its mean over its
    // own 8 pixels is 1/8, so e = 8 and 1/16 shows as 0.5 (over 4 pixels it would be 0.25).
    TracerFrame s = ColourFrame(4, 1), a = ColourFrame(8, 1);
    a.SetColour(0, 15.0f / 16, 15.0f / 16, 15.0f / 16);
    a.SetColour(1, 1.0f / 16, 1.0f / 16, 1.0f / 16);
    s.frame.aux = &a.frame;
    DisplayFrame d(8, 1);
    UpdateFrameStencilToDstBuffer(nullptr, s.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(1, 0), Grey(191));
    EXPECT_EQ(d.Pixel(4, 0), Grey(0));
    // The buffer conversion still has e = 1.
    s.FillGrey(0.5f);
    UpdateFrameBufferToDstBuffer(nullptr, s.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), Grey(191));
}

TEST_F(DisplayConversion, RowsFollowTheStrideAndStopAtTheFrameEnd)
{
    FixExposureAtOne();
    TracerFrame s = ColourFrame(8, 2);
    s.FillGrey(0.5f);
    // Stride 48 = 32 bytes of pixels and one spare vector per row.
    DisplayFrame wide(8, 2, 48);
    UpdateFrameBufferToDstBuffer(nullptr, s.frame, wide.frame, world);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(wide.Pixel(x, y), Grey(191));
        for (int x = 8; x < 12; ++x) EXPECT_EQ(wide.Pixel(x, y), DisplayFrame::kUntouched);
    }
    // A stride left at 0 would lay every row over the first: it counts as 4 width.
    DisplayFrame packed(8, 2);
    packed.frame.stride = 0;
    UpdateFrameBufferToDstBuffer(nullptr, s.frame, packed.frame, world);
    EXPECT_EQ(packed.Pixel(7, 1), Grey(191));
    // A display taller than the frame gets only the frame's groups.
    DisplayFrame tall(8, 4);
    UpdateFrameBufferToDstBuffer(nullptr, s.frame, tall.frame, world);
    EXPECT_EQ(tall.Pixel(7, 1), Grey(191));
    EXPECT_EQ(tall.Pixel(0, 2), DisplayFrame::kUntouched);
    EXPECT_TRUE(tall.GuardIntact());
}

}  // namespace
}  // namespace kx::frame::test
