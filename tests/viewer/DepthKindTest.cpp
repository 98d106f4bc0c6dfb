// "DEye" against brute force: every pixel of a whole tile is within one step of
// 255 - min(t s, 255) for the nearest distance t found in double precision, whatever the
// tree (plain, rectangle or plane occluders) and the number of render threads; pixels beyond
// the last whole tile keep what the frame held.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "support/HouseScene.h"
#include "viewer/ViewerFixtures.h"

namespace {

using namespace viewertest;

/// The pixel values a distance bracket allows, widened by one step for rounding.
struct Allowed {
    int lo, hi;
};
Allowed AllowedShade(const kxtest::Bracket& b, double s)
{
    auto shade = [&](double t) { return std::isinf(t) ? 0.0 : 255 - std::min(t * s, 255.0); };
    return {static_cast<int>(std::floor(shade(b.hi))) - 1, static_cast<int>(std::ceil(shade(b.lo))) + 1};
}

struct View {
    KxVec3f eye, at;
};

class DepthKind : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(DepthKind, EveryPixelShadesTheBruteForceDistance)
{
    const auto [setting, threads] = GetParam();
    static const Scene house = kxtest::House();
    Trees trees(house, setting);
    ASSERT_TRUE(trees.tree);
    if (std::string(setting) == "quads") {
        EXPECT_GT(trees.tree->quadsUsed, 0);  // the occluders are in play
    }
    const Geometry geometry(*trees.tree);
    Scene own(geometry.triangles.begin(), geometry.triangles.end());

    // A diagonal view through a door, one exactly along an axis (its tiles' corner rays have
    // no sign on x), and one from outside through a window.
    const View views[] = {{{3, 1.6f, 2}, {12, 1.2f, 13}}, {{5, 1.5f, 1}, {5, 1.5f, 15}}, {{-6, 4.5f, 7.5f}, {10, 4.5f, 7.5f}}};
    constexpr int w = 200, h = 136;  // the last 8 columns and rows lie beyond the whole tiles
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    for (const View& view : views) {
        KxCameraPerspective camera = Camera(view.eye, view.at, w, h);
        Frame frame(w, h, kUntouched);
        frame.frame.brightnessScale = 9.0f;
        KxDTracerEye tracer;
        tracer.SetCamera(&camera);
        RenderWithThreads(tracer, frame.frame, *trees.tree, threads);

        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = frame.At(x, y);
                if (x >= 192 || y >= 128) {
                    wrong += p != kUntouched;
                    continue;
                }
                const kxtest::Bracket b = kxtest::Expected(own, camera.position, PixelDirection(camera, h, x, y));
                const Allowed allowed = AllowedShade(b, static_cast<double>(frame.frame.brightnessScale));
                const int v = static_cast<int>(p & 0xFF);
                const bool ok = p == (static_cast<uint32_t>(v) * 0x0101u) && v >= allowed.lo && v <= allowed.hi;
                if (!ok && wrong++ < 5)
                    ADD_FAILURE() << setting << " threads " << threads << " pixel " << x << "," << y << " = " << std::hex
                                  << p << std::dec << ", allowed " << allowed.lo << ".." << allowed.hi;
            }
        EXPECT_EQ(wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(TreesAndThreads, DepthKind,
                         ::testing::Combine(::testing::Values("", "quads", "meta"), ::testing::Values(1, 3, 8)));

TEST(DepthKind, ThreadWithoutTileWritesZeroMaximumAndNoPixel)
{
    static const Scene house = kxtest::House();
    Trees trees(house, "");
    KxCameraPerspective camera = Camera({3, 1.6f, 2}, {12, 1.2f, 13}, 128, 64);
    Frame frame(128, 64, 7);
    frame.frame.brightnessScale = 9.0f;
    frame.frame.threadMaximum[2] = 5;
    KxDTracerEye tracer;
    tracer.SetCamera(&camera);
    RenderWithThreads(tracer, frame.frame, *trees.tree, 3);  // two tiles, three threads
    EXPECT_EQ(frame.frame.threadMaximum[2], 0.0f);
    EXPECT_GT(frame.frame.threadMaximum[0], 0.0f);
}

}  // namespace
