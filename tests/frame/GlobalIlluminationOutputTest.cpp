// UpdateFrameGI against the formula worked in double precision: the clipped box mean of the
// indirect colour, times the surface colour, combined by the output mode and scaled by the
// mean luminance; and frames with black, negative and non-finite samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kxtrace/frame/GlobalIlluminationOutput.h"
#include "frame/FrameFixtures.h"

namespace kx::frame::test {
namespace {

/// The twelve-vector frame of the photon-map kind: direct 0-2, indirect 3-5, surface 6-8.
TracerFrame GIFrame(int w, int h, unsigned seed)
{
    TracerFrame f(w, h, 12);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0, 1);
    for (int p = 0; p < w * h; ++p)
        for (int v = 0; v < 9; ++v) f.At(p, v) = value(random);
    return f;
}

double Luma(double r, double g, double b) { return 0.2125 * r + 0.7154 * g + 0.0721 * b; }

/// The display bytes of pixel values c under divisor d, as the converter writes them.
uint32_t Shown(const double (&c)[3], double d)
{
    uint32_t bytes[3];
    for (int k = 0; k < 3; ++k) {
        const double q = c[k] / d;
        bytes[k] = static_cast<uint32_t>(255 * std::clamp(std::isnan(q) ? 0.0 : q, 0.0, 1.0));
    }
    return Rgb(bytes[0], bytes[1], bytes[2]);
}

/// Within one step of each byte: the converter divides through float reciprocals.
void ExpectPixelNear(uint32_t got, uint32_t want)
{
    for (int shift : {0, 8, 16}) EXPECT_NEAR(double((got >> shift) & 0xFF), double((want >> shift) & 0xFF), 1.0);
}

/// The whole conversion in double precision, for modes 0 and 2.
std::vector<uint32_t> Expected(TracerFrame& f, const KxWorld& world)
{
    const int w = f.frame.width, h = f.frame.height;
    const long long rho = 4LL * world.filterRadius;
    std::vector<double> ind(3 * static_cast<std::size_t>(w * h)), dir(ind.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                int taps = 0;
                for (long long v = std::max(0LL, y - rho); v <= std::min(h - 1LL, y + rho); ++v)
                    for (long long u = std::max(0LL, x - rho); u <= std::min(w - 1LL, x + rho); ++u, ++taps)
                        sum += double(f.At(static_cast<int>(u), static_cast<int>(v), 3 + c));
                const std::size_t i = 3 * static_cast<std::size_t>(y * w + x) + c;
                ind[i] = sum / taps * double(f.At(x, y, 6 + c));
                dir[i] = double(f.At(x, y, c));
            }
    double maxD = 0, sumI = 0;
    for (std::size_t p = 0; p < ind.size(); p += 3) {
        maxD = std::max(maxD, Luma(dir[p], dir[p + 1], dir[p + 2]));
        sumI += Luma(ind[p], ind[p + 1], ind[p + 2]);
    }
    const double mI = sumI / (w * h * double(world.exposure));
    for (std::size_t i = 0; i < ind.size(); ++i) {
        if (world.giOutputMode == 2) dir[i] = ind[i];
        if (world.giOutputMode == 0 && mI > 0)
            dir[i] += std::min(ind[i] / mI, 1.0) * (maxD > 0 ? maxD * double(world.indirectWeight) : 1.0);
    }
    double sumD = 0;
    for (std::size_t p = 0; p < dir.size(); p += 3) sumD += Luma(dir[p], dir[p + 1], dir[p + 2]);
    const double d = sumD / (w * h * double(world.brightnessKey));
    std::vector<uint32_t> shown;
    for (std::size_t p = 0; p < dir.size(); p += 3) shown.push_back(Shown({dir[p], dir[p + 1], dir[p + 2]}, d));
    return shown;
}

class GlobalIlluminationOutput : public FrameTest {};

TEST_F(GlobalIlluminationOutput, MatchesTheFormulaForEveryModeAndRadius)
{
    struct Case {
        int w, h, filterRadius, mode;
        float exposure, indirectWeight;
    };
    const Case cases[] = {
        {16, 12, 1, 2, 1, 0.3f},   // the clipped mean times the surface, shown alone
        {8, 4, 3, 2, 1, 0.3f},     // a window larger than the frame: the frame's mean
        {8, 4, 2147483647, 2, 1, 0.3f},  // and one that no int could hold four times
        {20, 8, 0, 2, 1, 0.3f},    // no filter, still times the surface
        {16, 12, 1, 0, 0.5f, 0.3f},  // direct plus the capped, weighted indirect
        {12, 8, 2, 1, 1, 0.3f},    // direct alone
    };
    for (const Case& c : cases) {
        TracerFrame f = GIFrame(c.w, c.h, 3);
        world.filterRadius = c.filterRadius;
        world.giOutputMode = c.mode;
        world.exposure = c.exposure;
        world.indirectWeight = c.indirectWeight;
        world.brightnessKey = 0.4f;
        const std::vector<uint32_t> want = Expected(f, world);
        DisplayFrame display(c.w, c.h);
        UpdateFrameGI(nullptr, f.frame, display.frame, world);
        for (int p = 0; p < c.w * c.h; ++p) ExpectPixelNear(display.Linear(p), want[static_cast<std::size_t>(p)]);
        EXPECT_TRUE(display.GuardIntact());
    }
}

TEST_F(GlobalIlluminationOutput, BlackNegativeAndNonFiniteSamplesStayInTheirPlace)
{
    world.filterRadius = 1;
    world.giOutputMode = 0;
    // A black frame shows black, not white.
    TracerFrame black(8, 8, 12);
    DisplayFrame shown(8, 8);
    UpdateFrameGI(nullptr, black.frame, shown.frame, world);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(shown.Linear(p), 0u);

    // One NaN, one infinity and one negative component: the other pixels are shown as if
    // those samples were 0, and the negative pixel shows 0 in that channel.
    TracerFrame f = GIFrame(16, 8, 5), clean = GIFrame(16, 8, 5);
    f.At(3, 2, 4) = kNaN;
    f.At(9, 5, 0) = kInf;
    f.At(12, 1, 1) = -4;
    clean.At(3, 2, 4) = 0;
    clean.At(9, 5, 0) = 0;
    clean.At(12, 1, 1) = -4;
    DisplayFrame got(16, 8), want(16, 8);
    UpdateFrameGI(nullptr, f.frame, got.frame, world);
    UpdateFrameGI(nullptr, clean.frame, want.frame, world);
    for (int p = 0; p < 128; ++p) EXPECT_EQ(got.Linear(p), want.Linear(p));
    EXPECT_EQ((got.Linear(1 * 16 + 12) >> 8) & 0xFF, 0u);
}

}  // namespace
}  // namespace kx::frame::test
