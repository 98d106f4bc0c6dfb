// The stencil-buffer arithmetic against its formulas on exactly representable values.
#include <gtest/gtest.h>

#include "kxtrace/frame/FrameOutput.h"
#include "FrameFixtures.h"

namespace kx::frame::test {
namespace {

using Operation = void (*)(const KxTracer*, const FrameBuffer&, FrameBuffer&, KxWorld&);

struct ArithmeticCase {
    const char* name;
    Operation operation;
    float frameAfter;    // S = 2 and A = 3 before the call
    float stencilAfter;
};

class BufferArithmetic : public FrameTest {};

TEST_F(BufferArithmetic, EveryOperationFollowsItsFormula)
{
    const ArithmeticCase cases[] = {
        {"CopyTo", UpdateFrameCopyToStencilBuffer, 2, 2},
        {"CopyFrom", UpdateFrameCopyFromStencilBuffer, 3, 3},
        {"CopyHalfTo", UpdateFrameCopyHalfToStencilBuffer, 2, 1},
        {"CopyHalfFrom", UpdateFrameCopyHalfFromStencilBuffer, 1.5f, 3},
        {"AddTo", UpdateFrameAddToStencilBuffer, 2, 5},
        {"AddFrom", UpdateFrameAddFromStencilBuffer, 5, 3},
        {"AddHalfTo", UpdateFrameAddHalfToStencilBuffer, 2, 4},
        {"AddHalfFrom (1.2 S + A)", UpdateFrameAddHalfFromStencilBuffer, 1.2f * 2 + 3, 3},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 6 x 3 = 18 pixels: 4 groups, and 2 pixels past the last group that stay as they are.
        TracerFrame s = ColourFrame(6, 3), a = ColourFrame(6, 3);
        s.FillGrey(2);
        a.FillGrey(3);
        s.frame.aux = &a.frame;
        c.operation(nullptr, s.frame, s.frame, world);
        for (int p = 0; p < 16; ++p)
            for (int v = 0; v < 3; ++v) {
                EXPECT_FLOAT_EQ(s.At(p, v), c.frameAfter) << "pixel " << p;
                EXPECT_FLOAT_EQ(a.At(p, v), c.stencilAfter) << "pixel " << p;
            }
        for (int p = 16; p < 18; ++p) {
            EXPECT_EQ(s.At(p, 0), 2.0f);
            EXPECT_EQ(a.At(p, 0), 3.0f);
        }
    }
}

TEST_F(BufferArithmetic, MissingOrSmallStencilAndTinyFramesChangeNothing)
{
    TracerFrame s = ColourFrame(8, 4), small = ColourFrame(8, 3), tiny = ColourFrame(3, 1);
    s.FillGrey(2);
    small.FillGrey(3);
    tiny.FillGrey(2);
    UpdateFrameAddFromStencilBuffer(nullptr, s.frame, s.frame, world);  // no aux
    s.frame.aux = &small.frame;
    UpdateFrameAddFromStencilBuffer(nullptr, s.frame, s.frame, world);  // aux of fewer groups
    UpdateFrameAddToStencilBuffer(nullptr, s.frame, s.frame, world);
    tiny.frame.aux = &small.frame;
    UpdateFrameCopyFromStencilBuffer(nullptr, tiny.frame, tiny.frame, world);  // fewer than 4 pixels: no group
    for (int p = 0; p < 32; ++p) EXPECT_EQ(s.At(p, 1), 2.0f);
    for (int p = 0; p < 24; ++p) EXPECT_EQ(small.At(p, 1), 3.0f);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(tiny.At(p, 1), 2.0f);
}

TEST_F(BufferArithmetic, CopyAverageDividesByTheFrameCount)
{
    TracerFrame s = ColourFrame(8, 2), d = ColourFrame(8, 2), small = ColourFrame(4, 2);
    s.FillGrey(3);
    world.averageCount = 4;
    UpdateFrameCopyAverage(nullptr, s.frame, d.frame, world);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(d.At(p, 2), 0.75f);
    // A count that is no positive number reads as one frame.
    world.averageCount = 0;
    UpdateFrameCopyAverage(nullptr, s.frame, d.frame, world);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(d.At(p, 2), 3.0f);
    // A destination smaller than the source is left alone.
    UpdateFrameCopyAverage(nullptr, s.frame, small.frame, world);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(small.At(p, 2), 0.0f);
}

TEST_F(BufferArithmetic, RunningAverageHalvesTheWeightOfOlderFrames)
{
    // Stencil of zeros and a constant frame c: A becomes c/2, 3c/4, 7c/8.
    TracerFrame s = ColourFrame(4, 4), a = ColourFrame(4, 4);
    DisplayFrame display(4, 4);
    s.FillGrey(8);
    s.frame.aux = &a.frame;
    for (float expected : {4.0f, 6.0f, 7.0f}) {
        UpdateFrameReduceAddAndOutput(nullptr, s.frame, display.frame, world);
        EXPECT_EQ(a.At(5, 0), expected);
        EXPECT_EQ(s.At(5, 0), 8.0f);
    }
    // Accumulation adds the frame each time, and the plain output copies it.
    UpdateFrameAddAndOutput(nullptr, s.frame, display.frame, world);
    EXPECT_EQ(a.At(15, 2), 15.0f);
    UpdateFrameOutput(nullptr, s.frame, display.frame, world);
    EXPECT_EQ(a.At(15, 2), 8.0f);
}

}  // namespace
}  // namespace kx::frame::test
