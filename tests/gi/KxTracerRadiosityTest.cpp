// "KxTracerRadiosity" against closed forms inside a grey sphere lit from its centre, and the
// driver's mix against a brute-force box filter of the kind's own bounce pass.
#include <gtest/gtest.h>

#include <cmath>

#include "kxtrace/common/LaneRandom.h"
#include "kxtrace/traversal/KxSceneSolidDynamic.h"
#include "gi/GIFixtures.h"

namespace {

using namespace kxtest;

/// A sphere of grey a and radius 3 lit from its centre without attenuation: every point gets
/// light 1 at normal incidence, so a pass shows a (direct), a^2 (one bounce) or a^3.
class GreySphereTest : public testing::Test {
protected:
    void SetUp() override
    {
        GreySphere(s, static_cast<float>(a), 3.0, 40);
        KxWLight light = KxWLight::Point({0, 0, 0}, {1, 1, 1});
        light.attenuation = {0, 0, 1};
        s.world.AddPointLight(light);
    }

    /// A stencil frame beside `frame`.
    static void AttachStencil(TracerFrame& frame, TracerFrame& stencil) { frame.frame.aux = &stencil.frame; }

    /// Every pixel's R, G, B of vectors 0..2 near `truth`.
    static void ExpectEverywhere(const TracerFrame& frame, double truth, const char* what)
    {
        for (int y = 0; y < frame.frame.height; ++y)
            for (int x = 0; x < frame.frame.width; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(double(frame.At(x, y, c)), truth, 3e-3 * truth) << what << " " << x << "," << y;
    }

    const double a = 0.7;
    LitScene s;
};

TEST_F(GreySphereTest, DriverMixesDirectAndSixTenthsOfTheBounce)
{
    for (int threads : {1, 4}) {
        TracerFrame frame(16, 16, 12), stencil(16, 16, 12);
        AttachStencil(frame, stencil);
        ASSERT_EQ(RenderThroughDriver(s, "KxTracerRadiosity", frame, threads), 1);
        ExpectEverywhere(frame, a + 0.6 * a * a, "frame");
        ExpectEverywhere(stencil, a, "stencil buffer holds the direct pass");
    }
    // Without a stencil buffer: the direct pass alone, into the frame.
    TracerFrame alone(16, 16, 12);
    ASSERT_EQ(RenderThroughDriver(s, "KxTracerRadiosity", alone, 3), 1);
    ExpectEverywhere(alone, a, "direct pass");
}

TEST_F(GreySphereTest, AloneItLeavesTheDirectPassAndHalfTheBounce)
{
    KxTracerRadiosity tracer;
    tracer.SetCamera(&s.camera);
    tracer.SetEnvironment(&s.world);
    TracerFrame frame(8, 8, 12), stencil(8, 8, 12);
    AttachStencil(frame, stencil);
    tracer.SetRefOrder(-3, 7);
    EXPECT_EQ(tracer.GetReflections(), 1);
    ASSERT_EQ(tracer.RenderFrame(frame.frame, s.tree.get()), 1);
    EXPECT_EQ(tracer.GetReflections(), 0);
    ExpectEverywhere(frame, a, "frame holds the direct pass");
    ExpectEverywhere(stencil, a + 0.5 * a * a, "stencil buffer");

    // Two bounces, light only at the last hit: a^3. The generator starts at the instance
    // number and takes 8 steps per group and bounce.
    TracerFrame deep(4, 4, 12);
    tracer.startLevel = 2;
    tracer.lightingLevel = 1;
    KxTracerRadiosity fresh;
    fresh.SetCamera(&s.camera);
    fresh.SetEnvironment(&s.world);
    fresh.startLevel = 2;
    ASSERT_EQ(fresh.RenderFrameEx(deep.frame, s.tree.get()), 1);
    ExpectEverywhere(deep, a * a * a, "two bounces");
    std::uint32_t state = 1;
    for (int draw = 0; draw < 2 * 4 * 8; ++draw) state = kx::NextLcgState(state);
    EXPECT_EQ(fresh.BounceSeed(), state);
    EXPECT_EQ(kx::NextLcgState(std::uint32_t{1}), 1103527590u);
}

TEST_F(GreySphereTest, FramesThePassesCannotMixAreRefused)
{
    KxTracerRadiosity tracer;
    tracer.SetCamera(&s.camera);
    tracer.SetEnvironment(&s.world);
    TracerFrame frame(8, 8, 12), small(8, 4, 12);
    frame.frame.aux = &small.frame;
    EXPECT_EQ(tracer.RenderFrame(frame.frame, s.tree.get()), 0);
    EXPECT_EQ(RenderThroughDriver(s, "KxTracerRadiosity", frame, 2), 0);
    // A band of the frame, or several instances, cannot run the kind's own mix.
    TracerFrame band(8, 8, 12);
    band.frame.rowCount = 4;
    EXPECT_EQ(tracer.RenderFrame(band.frame, s.tree.get()), 0);
    tracer.SetInterleave(1, 2);
    EXPECT_EQ(tracer.RenderFrame(frame.frame, s.tree.get()), 0);
}

/// The driver's frame against 0.6 x the 17 x 17 mean, clipped to the frame and taken in
/// double precision, of the bounce pass a fresh instance renders alone, plus its direct pass.
TEST(KxTracerRadiosity, DriverFrameIsTheFilteredBouncePlusTheDirectPass)
{
    LitScene s;
    s.triangles = Room(2, 6, 4);
    const int grey = s.world.AddMaterial({.red = 0.8f, .green = 0.6f, .blue = 0.4f});
    std::vector<int> materials(s.triangles.size(), grey);
    s.world.AddObject(materials.data(), static_cast<int>(materials.size()));
    s.world.AddPointLight(KxWLight::Point({3, 8, 4}, {1, 1, 1}));
    s.Build({5, 5, 1}, {0.1f, -0.3f, 1});
    const int w = 24, h = 20;

    KxTracerRadiosity alone;
    alone.SetCamera(&s.camera);
    alone.SetEnvironment(&s.world);
    TracerFrame bounce(w, h, 12), direct(w, h, 12);
    alone.startLevel = 1;
    ASSERT_EQ(alone.RenderFrameEx(bounce.frame, s.tree.get()), 1);
    alone.startLevel = 0;
    ASSERT_EQ(alone.RenderFrameEx(direct.frame, s.tree.get()), 1);

    TracerFrame frame(w, h, 12), stencil(w, h, 12);
    frame.frame.aux = &stencil.frame;
    ASSERT_EQ(RenderThroughDriver(s, "KxTracerRadiosity", frame, 1), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                int taps = 0;
                for (int v = std::max(0, y - 8); v <= std::min(h - 1, y + 8); ++v)
                    for (int u = std::max(0, x - 8); u <= std::min(w - 1, x + 8); ++u, ++taps) sum += double(bounce.At(u, v, c));
                const double truth = 0.6 * sum / taps + double(direct.At(x, y, c));
                ASSERT_NEAR(double(frame.At(x, y, c)), truth, 1e-4 * (1 + truth)) << x << "," << y;
            }
}

/// Two instances of one triangle, the second with a material of its own, set back and aside
/// so that it shows behind the first's slanted edge, lit by a camera light: the radiosity
/// kind's direct pass, and the two full-shading kinds that look materials up by object, show
/// red exactly where a double-precision ray meets the first instance and blue where it meets
/// the second, also in groups across the edge, which hold one record index from two objects.
TEST(KxTracerRadiosity, InstancesOfOneMeshKeepTheirOwnMaterials)
{
    LitScene s;
    const int red = s.world.AddMaterial({.red = 1, .green = 0, .blue = 0});
    const int blue = s.world.AddMaterial({.red = 0, .green = 0, .blue = 1});
    const int first[1] = {red}, second[1] = {blue};
    s.world.AddObject(first, 1);
    s.world.AddObject(second, 1);
    s.world.AddCameraLight(KxWLight::Point({}, {1, 1, 1}));
    s.triangles = {{{-2, -1, 0}, {2, -1, 0}, {0, 1.5f, 0}}};
    s.Build({0, 0, 3}, {0, 0, -1});
    KxSceneSolidDynamic instances;
    const KxVec3f behind{1.5f, 0.2f, -1};
    instances.AddObject(s.tree.get());
    instances.AddObject(s.tree.get(), nullptr, &behind);
    instances.TransformBB();
    s.camera.LookAt({0.8f, 0.2f, 3}, {0, 0, -1}, {0, 1, 0});
    s.camera.Update();
    const kxtest::Triangle& t = s.triangles[0];
    const kxtest::Scene both = {t, {t.a + behind, t.b + behind, t.c + behind}};

    constexpr int W = 64, H = 64;
    for (const char* kind : {"KxTracerRadiosity", "SpecComplete", "ShadowMatSpecInst"}) {
        TracerFrame frame(W, H, 12);
        ASSERT_EQ(RenderThroughDriver(s, kind, frame, 1, {}, 0, &instances), 1) << kind;
        int seen[2] = {}, mixedGroups = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; x += 4) {
                int objects = 0;
                for (int l = 0; l < 4; ++l) {
                    const TrueHit truth = TraceTruth(both, s.camera.position.As<double>(), s.Direction(x + l, y, W, H));
                    if (truth.ambiguous || !truth.hit) continue;
                    const int object = truth.triangle;
                    objects |= 1 << object;
                    ++seen[object];
                    EXPECT_GT(frame.At(x + l, y, object == 0 ? 0 : 2), 0.0f) << kind << " " << x + l << "," << y;
                    EXPECT_EQ(frame.At(x + l, y, object == 0 ? 2 : 0), 0.0f) << kind << " " << x + l << "," << y;
                }
                mixedGroups += objects == 3;
            }
        EXPECT_GT(seen[0], 30);
        EXPECT_GT(seen[1], 30);
        EXPECT_GT(mixedGroups, 10) << mixedGroups;
    }
}

}  // namespace
