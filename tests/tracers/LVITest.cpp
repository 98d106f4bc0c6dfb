// "KxTracerLVI" and the lighting mixer under a small area light: visibility 1 and colour x
// the mean of |L.N| / |L|^3 over the tested samples where the floor sees the whole light,
// visibility 0 where a square hides it, against segments and sums in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kxtrace/tracers/AreaVisibility.h"
#include "kxtrace/tracers/KxTracerLVI.h"
#include "TracerFixtures.h"

namespace {

using kxtest::LitScene;
using kxtest::TracerFrame;

constexpr double kFloor[3] = {0.8, 0.5, 0.3};

/// A wide floor at y = 0, a small area light facing it from height 3, and a square at
/// height 1.5 whose shadow falls on the floor's middle; the camera looks down.
void MakeShadowScene(LitScene& s, int reduction)
{
    const int floor = s.world.AddMaterial({.red = 0.8f, .green = 0.5f, .blue = 0.3f});
    const int materials[4] = {floor, floor, floor, floor};
    s.world.AddObject(materials, 4);
    s.triangles = {{{-20, 0, -20}, {20, 0, 20}, {20, 0, -20}},
                   {{-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}},
                   {{-0.5f, 1.5f, -0.5f}, {0.5f, 1.5f, -0.5f}, {0.5f, 1.5f, 0.5f}},
                   {{-0.5f, 1.5f, -0.5f}, {0.5f, 1.5f, 0.5f}, {-0.5f, 1.5f, 0.5f}}};
    // Corners counter-clockwise seen from below: the light faces down.
    ASSERT_GE(s.world.AddAreaLight({-0.1f, 3, -0.1f}, {0.1f, 3, -0.1f}, {0.1f, 3, 0.1f}, 1, 400), 0);
    s.world.lviReduction = reduction;
    s.world.areaSampleStep = 8;
    s.Build({0.05f, 6, 0.1f}, {0, -1, 0});
}

/// The light value of a floor point: the mean of |L.N| / |L|^3 over every 8th sample.
double LightValue(const KxWorld& world, const KxVec3d& p)
{
    const KxWAreaLight& light = world.areaLights[0];
    double sum = 0;
    int visits = 0;
    for (int k = 0; k < light.sampleCount; k += world.areaSampleStep, ++visits) {
        const KxVec3d l = kxtest::ToDouble(light.samplePoints[k]) - p;
        sum += std::fabs(l.y) / std::pow(Length(l), 3);
    }
    return sum / visits;
}

/// 1 when the point sees every sample of the light, 0 when it sees none, -1 otherwise.
int SeesTheLight(const LitScene& s, const KxVec3d& p)
{
    const KxWAreaLight& light = s.world.areaLights[0];
    int free = 0;
    for (int k = 0; k < light.sampleCount; ++k) {
        const int blocked = kxtest::SegmentBlocked(s.triangles, p, kxtest::ToDouble(light.samplePoints[k]));
        if (blocked < 0) return -1;
        free += blocked == 0;
    }
    return free == light.sampleCount ? 1 : free == 0 ? 0 : -1;
}

/// Checks a frame of colour vectors (and visibility, when `vis`) against the truth: lit
/// floor colour x light value, shadowed 0. Returns the lit and shadowed pixels compared.
std::pair<int, int> CompareWithTruth(const LitScene& s, const TracerFrame& frame, bool vis)
{
    const KxVec3d eye = s.camera.position.As<double>();
    int lit = 0, shadowed = 0;
    for (int y = 0; y < frame.frame.height; ++y)
        for (int x = 0; x < frame.frame.width; ++x) {
            const kxtest::TrueHit hit = kxtest::TraceTruth(s.triangles, eye, s.Direction(x, y, frame.frame.width, frame.frame.height));
            if (hit.ambiguous || hit.triangle > 1) continue;
            const int sees = SeesTheLight(s, hit.point);
            if (sees < 0) continue;
            const double value = sees ? LightValue(s.world, hit.point) : 0;
            if (vis) {
                EXPECT_EQ(frame.At(x, y, 3), static_cast<float>(sees)) << x << "," << y;
            }
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(frame.At(x, y, c), kFloor[c] * value, 2e-4 * kFloor[c] * value + 1e-9) << x << "," << y;
            (sees ? lit : shadowed) += 1;
        }
    return {lit, shadowed};
}

TEST(LVI, LitFloorSeesTheLightAndTheShadowSeesNone)
{
    for (int reduction : {1, 3})
        for (int threads : {1, 3}) {
            LitScene s;
            MakeShadowScene(s, reduction);
            TracerFrame frame(100, 52, 32);
            ASSERT_EQ(s.Render("KxTracerLVI", frame, threads), 1);
            const auto [lit, shadowed] = CompareWithTruth(s, frame, true);
            EXPECT_GT(lit, 1000) << reduction;
            EXPECT_GT(shadowed, 50) << reduction;
            EXPECT_NEAR(std::fabs(frame.At(50, 26, 5)), 1.0f, 1e-6);  // the floor's normal
        }
}

// A light gives a window of 16 samples only while the window fits after its start: with 400
// samples and start 0, a step of 24 gives one (a floor point outside the shadow sees all of
// it), a step of 25 none; steps whose 16-fold span passes 2^31 must not wrap into sampling.
// The light value visits every step-th sample from 0: sample 0 alone for the huge steps.
TEST(LVI, WindowsAndVisitsFitTheSamplesForEveryStep)
{
    LitScene s;
    MakeShadowScene(s, 1);
    const kx::VisibilityPoint at{{3, 0.001f, 2}, {0, 1, 0}, -1};
    alignas(16) KxSSEIBlock packet;
    struct Case {
        int step;
        float visibility;
    };
    for (const Case c : {Case{24, 1}, Case{25, 0}, Case{1 << 27, 0}, Case{2147483647, 0}}) {
        EXPECT_EQ(kx::AreaLightVisibility(s.world, at, c.step, 0, *s.tree, packet), c.visibility) << c.step;
        EXPECT_LE(kx::AreaLightVisibility(s.world, at, c.step, -1, *s.tree, packet), 1.0f) << c.step;
    }
    KxSurfBlock surf;
    for (int g = 0; g < 4; ++g) {
        surf.point[g] = kx::Splat(at.p);
        surf.normal[g] = kx::Splat(at.n);
        surf.ndotd[g] = kx::Float4(at.ndotd);
    }
    const KxVec3d l = kxtest::ToDouble(s.world.areaLights[0].samplePoints[0]) - KxVec3d{3, 0.001, 2};
    const double first = std::fabs(l.y) / std::pow(Length(l), 3);
    for (int step : {1 << 27, 2147483647}) {
        kx::Float4 value[4];
        kx::AreaLightValue(s.world, surf, step, value);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) EXPECT_NEAR(value[g][lane], first, 1e-6 * first) << step;
    }
}

// The reduced frame is linked as aux, its sizes rounded up to whole groups; it lives as long
// as the composite.
TEST(LVI, LinksTheReducedFrame)
{
    for (int reduction : {1, 3}) {
        LitScene s;
        MakeShadowScene(s, reduction);
        KxTracerLVI lvi;
        lvi.SetEnvironment(&s.world);
        lvi.SetCamera(&s.camera);
        TracerFrame frame(100, 52, 32);
        ASSERT_EQ(lvi.RenderFrame(frame.frame, s.tree.get()), 1);
        ASSERT_EQ(frame.frame.aux, &lvi.Reduced());
        EXPECT_EQ(frame.frame.aux->width, reduction == 1 ? 100 : 36);
        EXPECT_EQ(frame.frame.aux->height, reduction == 1 ? 52 : 20);
        EXPECT_EQ(frame.frame.aux->bytesPerPixel, 4);
    }
}

// The composite renders whole frames: a band of a frame is refused.
TEST(LVI, RefusesABand)
{
    LitScene s;
    MakeShadowScene(s, 2);
    KxTracerLVI lvi;
    lvi.SetEnvironment(&s.world);
    lvi.SetCamera(&s.camera);
    TracerFrame frame(16, 16, 32);
    frame.frame.rowCount = 8;
    EXPECT_EQ(lvi.RenderFrame(frame.frame, s.tree.get()), 0);
}

// The mixer leaves full shading in the frame and links, as aux, the visibility pass's colour
// times its visibility: colour x light value where lit, 0 in full shadow.
TEST(LVI, MixerLinksColourTimesVisibility)
{
    LitScene s;
    MakeShadowScene(s, 2);
    s.world.AddPointLight(KxWLight::Point({2, 5, 1}, {4, 4, 4}));
    KxTracerLightingMixer mixer;
    mixer.SetEnvironment(&s.world);
    mixer.SetCamera(&s.camera);
    TracerFrame frame(40, 24, 12), shading(40, 24, 12);
    ASSERT_EQ(mixer.RenderFrame(frame.frame, s.tree.get()), 1);
    ASSERT_NE(frame.frame.aux, nullptr);
    ASSERT_EQ(s.Render("ShadowMatSpecInst", shading), 1);
    EXPECT_TRUE(frame.SameBytes(shading));
    TracerFrame aux(40, 24, 12);
    std::memcpy(aux.frame.data, frame.frame.aux->data, 40 * 24 * 12);
    const auto [lit, shadowed] = CompareWithTruth(s, aux, false);
    EXPECT_GT(lit, 100);
    EXPECT_GT(shadowed, 10);
}

}  // namespace
