// In-place processing: the 17 x 17 box filter against a brute-force clipped mean in double
// precision, the luminance clamp against its limit, and the noise against the generator's
// recurrence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kxtrace/frame/FrameOutput.h"
#include "FrameFixtures.h"

namespace kx::frame::test {
namespace {

/// The mean of plane values over the 17 x 17 window around (x, y) inside the plane, with
/// values that are not finite taken as 0. Pixels past the last whole group are 0.
double BruteForceMean(const std::vector<double>& plane, int width, int height, int x, int y)
{
    double sum = 0;
    int taps = 0;
    for (int yy = std::max(0, y - 8); yy <= std::min(height - 1, y + 8); ++yy)
        for (int xx = std::max(0, x - 8); xx <= std::min(width - 1, x + 8); ++xx, ++taps) {
            const double v = plane[yy * width + xx];
            sum += std::isfinite(v) ? v : 0.0;
        }
    return sum / taps;
}

class FrameProcessing : public FrameTest {};

TEST_F(FrameProcessing, BoxFilterIsTheClippedWindowMeanAtEverySize)
{
    struct Size {
        int width, height;
    } const sizes[] = {{4, 4}, {16, 20}, {64, 48}, {20, 17}, {18, 17}, {5, 3}, {1, 30}, {40, 1}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const int pixels = size.width * size.height, grouped = pixels / 4 * 4;
        TracerFrame s = ColourFrame(size.width, size.height);
        std::vector<std::vector<double>> planes(3, std::vector<double>(pixels, 0.0));
        for (int p = 0; p < pixels; ++p) {
            for (int v = 0; v < 3; ++v) {
                s.At(p, v) = value(random);
                if (p < grouped) planes[v][p] = static_cast<double>(s.At(p, v));
            }
        }
        if (grouped > 8) {  // one bad sample in each channel
            s.At(3, 0) = planes[0][3] = static_cast<double>(kNaN);
            s.At(grouped - 2, 1) = planes[1][grouped - 2] = static_cast<double>(kInf);
        }
        const float tail = pixels > grouped ? s.At(grouped, 0) : 0.0f;
        UpdateFrameFilterBuffer(nullptr, s.frame, s.frame, world);
        for (int p = 0; p < grouped; ++p) {
            const int x = p % size.width, y = p / size.width;
            for (int v = 0; v < 3; ++v) {
                ASSERT_NEAR(s.At(p, v), BruteForceMean(planes[v], size.width, size.height, x, y), 2e-5)
                    << "(" << x << ", " << y << ") channel " << v;
            }
        }
        if (pixels > grouped) {
            EXPECT_EQ(s.At(grouped, 0), tail);  // past the last group: untouched
        }
    }
}

/// What the 17 x 17 box filter, clipped at the frame's edges, makes at (x, y) of an impulse
/// `v` at (0, 0) in a frame of zeros: v / ((9 + x)(9 + y)) for x, y <= 8, else 0.
double FilteredCornerImpulse(double v, int x, int y)
{
    return x <= 8 && y <= 8 ? v / ((9 + x) * (9 + y)) : 0.0;
}

TEST_F(FrameProcessing, BoxFilterSpreadsACornerImpulseOverItsWindow)
{
    TracerFrame s = ColourFrame(32, 24);
    s.At(0, 0, 1) = 810;
    UpdateFrameFilterBuffer(nullptr, s.frame, s.frame, world);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const double expected = FilteredCornerImpulse(810.0, x, y);
            ASSERT_NEAR(s.At(x, y, 1), expected, 1e-4) << x << ", " << y;
            ASSERT_EQ(s.At(x, y, 0), 0.0f);
        }
}

TEST_F(FrameProcessing, FilterAndOutputShowsTheFilteredFrameOnTheToneCurve)
{
    // With key 1 and white level 1 the tone curve is the straight line 255 c, so a green
    // impulse of 81 at the corner shows 255 x 81 / ((9 + x)(9 + y)) around it and black
    // elsewhere; the source keeps the filtered values.
    world.brightnessKey = 1;
    world.areaLightScale = 1;
    TracerFrame s = ColourFrame(32, 24);
    DisplayFrame d(32, 24);
    s.At(0, 0, 1) = 81;
    UpdateFrameFilterAndOutput(nullptr, s.frame, d.frame, world);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const double filtered = FilteredCornerImpulse(81.0, x, y);
            ASSERT_NEAR(s.At(x, y, 1), filtered, 1e-5) << x << ", " << y;
            const uint32_t pixel = d.Pixel(x, y);
            ASSERT_EQ(pixel & 0xFFFF00FFu, 0u) << x << ", " << y;
            ASSERT_NEAR(static_cast<double>(pixel >> 8 & 0xFF), std::floor(255 * filtered), 1.0) << x << ", " << y;
        }
    EXPECT_EQ(d.Pixel(0, 0), Rgb(0, 255, 0));
    EXPECT_TRUE(d.GuardIntact());
}

TEST_F(FrameProcessing, NormalizeClampsAtTenTimesTheFiniteMeanLuminance)
{
    // Eight grey pixels of 1, one with R = 100, one with R = NaN and one with G = infinity:
    // the statistic counts the non-finite components as 0.
    TracerFrame s = ColourFrame(4, 3);
    s.FillGrey(1);
    s.At(1, 0) = 100;
    s.At(2, 0) = kNaN;
    s.At(3, 1) = kInf;
    const double lumaSum = 9 * 1.0 + (0.2125 * 100 + 0.7154 + 0.0721) + (0.7154 + 0.0721) + (0.2125 + 0.0721);
    const double limit = 10 * lumaSum / 12;
    UpdateFrameNormalizeFrameBuffer(nullptr, s.frame, s.frame, world);
    EXPECT_NEAR(s.At(1, 0), limit, 1e-4);
    EXPECT_NEAR(s.At(2, 0), limit, 1e-4);  // a NaN component becomes the limit
    EXPECT_NEAR(s.At(3, 1), limit, 1e-4);
    for (int p : {0, 4, 11})
        for (int v = 0; v < 3; ++v) EXPECT_EQ(s.At(p, v), 1.0f);
}

/// The noise the generator gives pixel p: the draws of a group fill lanes 3, 2, 1, 0.
std::vector<double> ExpectedNoise(int pixels, double amplitude)
{
    std::vector<double> noise(pixels);
    uint64_t state = 13;
    for (int group = 0; group < pixels / 4; ++group)
        for (int lane = 3; lane >= 0; --lane) {
            state = (state * 1103515245u + 12345u) % (uint64_t{1} << 32) % (uint64_t{1} << 31);
            noise[4 * group + lane] = static_cast<double>(state) / 2147483648.0 * amplitude;
        }
    return noise;
}

TEST_F(FrameProcessing, NoiseIsTheSamePatternOnEveryCallWithAFixedAmplitude)
{
    // A black first frame measures nothing and gets no noise.
    TracerFrame s = ColourFrame(8, 2);
    UpdateFrameRandomizeFrameBuffer(nullptr, s.frame, s.frame, world);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(s.At(p, 0), 0.0f);
    // Grey 0.5 with exposure 2 and noise amplitude 0.1: amplitude 0.1, kept for later frames.
    world.exposure = 2;
    world.noiseAmplitude = 0.1f;
    s.FillGrey(0.5f);
    UpdateFrameRandomizeFrameBuffer(nullptr, s.frame, s.frame, world);
    UpdateFrameRandomizeFrameBuffer(nullptr, s.frame, s.frame, world);
    const std::vector<double> noise = ExpectedNoise(16, 0.1);
    for (int p = 0; p < 16; ++p)
        for (int v = 0; v < 3; ++v) {
            EXPECT_NEAR(s.At(p, v), 0.5 + 2 * noise[p], 1e-6) << "pixel " << p;
            EXPECT_GE(s.At(p, v), 0.5f);
        }
}

}  // namespace
}  // namespace kx::frame::test
