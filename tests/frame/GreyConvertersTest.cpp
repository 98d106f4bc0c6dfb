// Index and light frames shown as grey: closed forms on small hand-made frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kxtrace/frame/FrameConverters.h"
#include "FrameFixtures.h"

namespace kx::frame::test {
namespace {

class GreyConverters : public FrameTest {};

TEST_F(GreyConverters, IndexIsGreyProportionalToTheLargestIndex)
{
    struct {
        int largest, index;
        uint32_t grey;
    } const cases[] = {
        {1000, 500, 127}, {1000, 1000, 255}, {1000, -1, 0}, {1000, 0, 0},
        {100, -1, 0},  // 255 / 100 would make a miss -2, a near-white pixel
        {3, 1, 85},    {0, 0, 0},    {0, -1, 0},  // no index above 0: black, not 0 x infinity
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "largest " << c.largest << ", index " << c.index);
        TracerFrame s(4, 2, 1);
        for (int p = 0; p < 8; ++p) s.IntAt(p, 0) = -1;
        s.IntAt(1, 0) = c.largest;
        s.IntAt(6, 0) = c.index;
        DisplayFrame d(4, 2);
        UpdateFrameIndex(nullptr, s.frame, d.frame, world);
        EXPECT_EQ(d.Pixel(2, 1), Grey(c.grey));
        EXPECT_EQ(d.Pixel(0, 0), Grey(0));
    }
}

TEST_F(GreyConverters, LightShowsTheMeanAtTheBrightnessKey)
{
    struct {
        float key, value;
        uint32_t grey;
    } const cases[] = {{0.5f, 1.0f, 127}, {0.5f, 1e-3f, 127}, {1.0f, 1.0f, 255}, {3.0f, 2.0f, 255}, {0.5f, 0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << ", value " << c.value);
        world.brightnessKey = c.key;
        TracerFrame s(8, 4, 1);
        s.Fill(0, c.value);
        DisplayFrame d(8, 4);
        UpdateFrameLight(nullptr, s.frame, d.frame, world);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(d.Pixel(x, y), Grey(c.grey));
    }
}

TEST_F(GreyConverters, NonFiniteLightIsLeftOutOfTheSum)
{
    // 32 pixels of 1 but one NaN and one infinite: the sum is 30, so a pixel of 1 shows
    // trunc(255 x 0.5 x 32 / 30) = 136, as it would beside two black pixels.
    world.brightnessKey = 0.5f;
    TracerFrame s(8, 4, 1);
    s.Fill(0, 1.0f);
    s.At(5, 0) = kNaN;
    s.At(9, 0) = kInf;
    DisplayFrame d(8, 4);
    UpdateFrameLight(nullptr, s.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), Grey(136));
    EXPECT_EQ(d.Pixel(5, 0), Grey(0));
    EXPECT_EQ(d.Pixel(1, 1), Grey(255));
}

TEST_F(GreyConverters, EmptyWritesNothing)
{
    TracerFrame s(4, 1, 1);
    DisplayFrame d(4, 1);
    UpdateFrameEmpty(nullptr, s.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), DisplayFrame::kUntouched);
}

}  // namespace
}  // namespace kx::frame::test
