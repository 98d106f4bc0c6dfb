// "SpecComplete": the Fresnel split of a pane between rough walls against rays traced and lit
// in double precision, the glossy samples against their closed form, and the random states.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "kxtrace/tracers/HemisphereSampling.h"
#include "kxtrace/tracers/KxTracerSpecComplete.h"
#include "TracerFixtures.h"

namespace {

using kxtest::LitScene;
using kxtest::TracerFrame;

constexpr double kPane[3] = {0.7, 0.8, 0.9}, kBehind[3] = {0.9, 0.3, 0.2}, kFront[3] = {0.2, 0.9, 0.4};
constexpr double kTransparency = 0.6, kReflectivity = 0.2;

/// A pane in z = 0 facing the camera at z = 4; a rough wall behind it at z = -3 and another
/// behind the camera at z = 6, neither sending secondary rays. One camera light lights all.
void MakePaneScene(LitScene& s, float paneRoughness = 0)
{
    const int pane = s.world.AddMaterial({.red = 0.7f, .green = 0.8f, .blue = 0.9f, .reflectivity = 0.2f,
                                          .transparency = 0.6f, .roughness = paneRoughness});
    const int behind = s.world.AddMaterial({.red = 0.9f, .green = 0.3f, .blue = 0.2f, .roughness = 1});
    const int front = s.world.AddMaterial({.red = 0.2f, .green = 0.9f, .blue = 0.4f, .roughness = 1});
    const int materials[6] = {pane, pane, behind, behind, front, front};
    s.world.AddObject(materials, 6);
    s.world.AddCameraLight(KxWLight::Point({}, {20, 20, 20}));
    s.triangles = {{{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}},         {{-2, -2, 0}, {2, 2, 0}, {-2, 2, 0}},
                   {{-30, -30, -3}, {30, -30, -3}, {30, 30, -3}}, {{-30, -30, -3}, {30, 30, -3}, {-30, 30, -3}},
                   {{-30, -30, 6}, {30, 30, 6}, {30, -30, 6}},    {{-30, -30, 6}, {-30, 30, 6}, {30, 30, 6}}};
    s.Build({0.3f, 0.2f, 4}, {0, 0, -1});
}

/// The light of the world's lights at a hit seen along d, or ambiguous.
kxtest::TrueLight LightAt(const LitScene& s, const kxtest::TrueHit& hit, const KxVec3d& d)
{
    return kxtest::DirectLightTruth(s.triangles, s.world, s.camera.position.As<double>(), hit, d);
}

// Through the pane: (1 - T)(1 - F) pane x its light + T (1 - F) pane x the wall behind x its
// light + F x the mirrored wall x its light, F = r + (1 - r)(1 - cos)^5. At order 0 the pane
// alone, (1 - T) pane x light.
TEST(SpecComplete, PaneSplitsIntoLitTransmittedAndReflectedShares)
{
    for (int order : {0, 1, 4}) {
        LitScene s;
        MakePaneScene(s);
        const int size = 16;
        TracerFrame frame(size, size, 12);
        ASSERT_EQ(s.Render("SpecComplete", frame, 3, order), 1);
        const KxVec3d eye = s.camera.position.As<double>();
        int panes = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const KxVec3d d = s.Direction(x, y, size, size);
                const kxtest::TrueHit first = kxtest::TraceTruth(s.triangles, eye, d);
                if (first.ambiguous || !first.hit || first.triangle > 1) continue;
                const kxtest::TrueLight light = LightAt(s, first, d);
                const double c = std::fabs(Dot(first.normal, d)) / Length(d);
                const double F = kReflectivity + (1 - kReflectivity) * std::pow(1 - c, 5);
                // The transmitted ray goes on straight from just behind the pane.
                const kxtest::TrueHit behind = kxtest::TraceTruth(s.triangles, eye + d * (1.001 * first.t), d);
                const KxVec3d r = d - first.normal * (2 * Dot(d, first.normal));
                const kxtest::TrueHit mirrored = kxtest::TraceTruth(s.triangles, first.point, r);
                ASSERT_TRUE(behind.hit && mirrored.hit);
                const kxtest::TrueLight behindLight = LightAt(s, behind, d), mirroredLight = LightAt(s, mirrored, r);
                const double lights[3] = {light.r, light.g, light.b}, behindL[3] = {behindLight.r, behindLight.g, behindLight.b},
                             mirroredL[3] = {mirroredLight.r, mirroredLight.g, mirroredLight.b};
                for (int ch = 0; ch < 3; ++ch) {
                    const double want =
                        order == 0 ? (1 - kTransparency) * kPane[ch] * lights[ch]
                                   : (1 - kTransparency) * (1 - F) * kPane[ch] * lights[ch] +
                                         kTransparency * (1 - F) * kPane[ch] * kBehind[ch] * behindL[ch] +
                                         F * kFront[ch] * mirroredL[ch];
                    EXPECT_NEAR(frame.At(x, y, ch), want, 2e-4 * want + 1e-6)
                        << "order " << order << " pixel " << x << "," << y << " channel " << ch;
                }
                ++panes;
            }
        EXPECT_GT(panes, 60);
    }
}

/// Renders the scene at an order of ten million in a child process whose address space is
/// 256 MB more than the process holds, and expects the frame of `shallowOrder` there, which
/// the scene's paths never use up.
void ExpectTenMillionAsShallow(LitScene& s, int shallowOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TracerFrame shallow(16, 16, 12);
    ASSERT_EQ(s.Render("SpecComplete", shallow, 1, shallowOrder), 1);
    const auto deepFrame = [&] {
        kxtest::LimitAddressSpace(std::size_t{256} << 20);
        TracerFrame deep(16, 16, 12);
        const int rendered = s.Render("SpecComplete", deep, 1, 10000000);
        return rendered == 1 && deep.SameBytes(shallow) ? 0 : 3;
    };
    EXPECT_EXIT(std::exit(deepFrame()), ::testing::ExitedWithCode(0), "");
}

// The path record grows with the depth the paths reach, not with the order: the pane's
// frame at ten million is its frame at order 4, which its rough walls never let a path use up.
TEST(SpecComplete, AnOrderOfTenMillionTakesTheMemoryOfTheDepthReached)
{
    LitScene s;
    MakePaneScene(s);
    ExpectTenMillionAsShallow(s, 4);
}

// In a closed room of smooth walls no ray ever misses: a path ends when its weight has run
// down to 0, long before an order of ten million would stop it, here before 3000.
TEST(SpecComplete, PathsOfAClosedRoomEndWhenTheirWeightRunsOut)
{
    LitScene s;
    s.triangles = kxtest::Room(1, 0, 1);
    const int wall = s.world.AddMaterial({.red = 0.8f, .green = 0.7f, .blue = 0.6f, .reflectivity = 0.3f});
    std::vector<int> materials(s.triangles.size(), wall);
    s.world.AddObject(materials.data(), static_cast<int>(materials.size()));
    s.world.AddCameraLight(KxWLight::Point({}, {20, 20, 20}));
    s.Build({4.5f, 5.2f, 9}, {0.1f, -0.05f, -1});
    ExpectTenMillionAsShallow(s, 3000);
}

/// Runs `work` on a thread of its own whose stack holds `bytes`, and waits for it.
template <class Work>
void RunOnStackOf(std::size_t bytes, Work& work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    const auto run = [](void* w) -> void* {
        (*static_cast<Work*>(w))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A path through a thousand clear panes goes a thousand transmissions deep, and renders on a
// thread of 256 KB of stack at an order of 100,000 (a stack frame or two per transmission
// would need several times that). The panes are tilted 45 degrees about y,
// so each reflects F = (1 - cos 45)^5 of the weight sideways, past all the others into
// nothing, and passes (1 - F) x its colour on; behind the last one a rough wall, lit by a
// camera light that does not fade, so that its light depends on the direction alone.
TEST(SpecComplete, PathsThroughAThousandPanesNeedNoStackPerPane)
{
    constexpr int kPanes = 1000;
    constexpr float kPaneColour[3] = {1.0f, 0.999f, 0.998f}, kWallColour[3] = {0.9f, 0.6f, 0.3f};
    LitScene s;
    const int pane = s.world.AddMaterial(
        {.red = kPaneColour[0], .green = kPaneColour[1], .blue = kPaneColour[2], .transparency = 1});
    const int wall = s.world.AddMaterial(
        {.red = kWallColour[0], .green = kWallColour[1], .blue = kWallColour[2], .roughness = 1});
    KxWLight light = KxWLight::Point({}, {1, 1, 1});
    light.attenuation = {.quadratic = 0, .linear = 0, .constant = 1};
    s.world.AddCameraLight(light);
    // Pane k about (0, 0, -k), half a unit wide in x and z, its corners exact in floats: the
    // reflected rays meet the plane of the next pane a unit from its centre.
    const float a = 0.25f, b = 0.5f;
    std::vector<int> materials;
    for (int k = 1; k <= kPanes; ++k) {
        const float z = static_cast<float>(-k);
        s.triangles.push_back({{-a, -b, z + a}, {a, -b, z - a}, {a, b, z - a}});
        s.triangles.push_back({{-a, -b, z + a}, {a, b, z - a}, {-a, b, z + a}});
        materials.insert(materials.end(), 2, pane);
    }
    const float back = static_cast<float>(-kPanes - 1);
    s.triangles.push_back({{-5, -5, back}, {5, -5, back}, {5, 5, back}});
    s.triangles.push_back({{-5, -5, back}, {5, 5, back}, {-5, 5, back}});
    materials.insert(materials.end(), 2, wall);
    s.world.AddObject(materials.data(), static_cast<int>(materials.size()));
    // A beam so narrow that it stays within the panes' width all the way.
    s.camera.SetFrustum(-1e-4f, 1e-4f, -1e-4f, 1e-4f, 1, 1e4f);
    s.Build({0, 0, 1}, {0, 0, -1});

    TracerFrame frame(4, 4, 12);
    int rendered = 0;
    auto render = [&] { rendered = s.Render("SpecComplete", frame, 1, 100000); };
    RunOnStackOf(std::size_t{256} << 10, render);
    ASSERT_EQ(rendered, 1);

    const KxVec3d paneNormal = KxVec3d{1, 0, 1} * M_SQRT1_2;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const KxVec3d d = s.Direction(x, y, 4, 4), unit = d * (1 / Length(d));
            const double F = std::pow(1 - std::fabs(Dot(unit, paneNormal)), 5), lit = std::fabs(unit.z);
            for (int ch = 0; ch < 3; ++ch) {
                const double want = static_cast<double>(kWallColour[ch]) * lit *
                                    std::pow((1 - F) * static_cast<double>(kPaneColour[ch]), kPanes);
                EXPECT_NEAR(frame.At(x, y, ch), want, 2e-4 * want) << "pixel " << x << "," << y << " channel " << ch;
            }
        }
}

// A material of roughness 1 or more sends no secondary ray at any order, whatever it
// reflects or transmits; a ray that hits nothing gives black.
TEST(SpecComplete, RoughMaterialsSendNothingAndMissesAreBlack)
{
    LitScene s;
    MakePaneScene(s, 1.0f);
    kxtest::CountingScene counting(*s.tree);
    TracerFrame frame(16, 16, 12);
    ASSERT_EQ(s.Render("SpecComplete", frame, 1, 5, &counting), 1);
    EXPECT_EQ(counting.bouncePackets, 0);

    LitScene empty;
    MakePaneScene(empty);
    empty.camera.LookAt({0, 40, 0}, {0, 1, 0}, {0, 0, 1});  // above the walls, away from them
    empty.camera.Update();
    ASSERT_EQ(empty.Render("SpecComplete", frame, 1, 3), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(frame.At(x, y, ch), 0.0f);
}

// Instance 1's generator starts at 1 and gives these eight states; lane l takes a from draw
// 4 - l and u' from draw 8 - l. The micro-normal is N cos t + T1 cos p sin t + T2 sin p sin t
// with cos t = 1 / sqrt(1 + g (1 - a) / a) and p = 2 pi u'; roughness 0 gives N itself.
TEST(SpecComplete, GlossySamplesFollowTheirClosedForm)
{
    const double draws[8] = {1103527590, 377401575, 662824084, 1147902781, 2035015474, 368800899, 1508029952, 486256185};
    const KxVec3d n = KxVec3d{0.3, -0.5, 0.8} * (1 / std::sqrt(0.98));
    const KxSSEVec3f normal = kx::Splat(KxVec3f{static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
    KxSSEVec3f t1, t2, h;
    kx::BuildTangentFrame4(normal, t1, t2);
    const float g = 0.4f;
    uint32_t state = 1;
    KxTracerSpecComplete::SampleSecondaryDirections(h, normal, t1, t2, state, kx::Float4(g));
    EXPECT_EQ(state, 486256185u);
    for (int l = 0; l < 4; ++l) {
        const double a = draws[3 - l] / 2147483648.0, u = draws[7 - l] / 2147483648.0;
        const double cosT = 1 / std::sqrt(1 + static_cast<double>(g) * (1 - a) / a), sinT = std::sqrt(1 - cosT * cosT);
        const double p = 2 * M_PI * u;
        const KxVec3d e1{static_cast<double>(t1.x[l]), static_cast<double>(t1.y[l]), static_cast<double>(t1.z[l])}, e2{static_cast<double>(t2.x[l]), static_cast<double>(t2.y[l]), static_cast<double>(t2.z[l])};
        EXPECT_NEAR(Dot(e1, n), 0, 1e-6);
        EXPECT_NEAR(Dot(e2, e1), 0, 1e-6);
        const KxVec3d want = n * cosT + e1 * (std::cos(p) * sinT) + e2 * (std::sin(p) * sinT);
        EXPECT_NEAR(h.x[l], want.x, 2e-4) << l;
        EXPECT_NEAR(h.y[l], want.y, 2e-4) << l;
        EXPECT_NEAR(h.z[l], want.z, 2e-4) << l;
    }
    KxTracerSpecComplete::SampleSecondaryDirections(h, normal, t1, t2, state, kx::Float4::Zero());
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(h.x[l], n.x, 1e-6);
}

// The kind reads only its own world: the lighting base's stays unset.
TEST(SpecComplete, KeepsTheWorldToItself)
{
    KxTracerSpecComplete tracer;
    KxWorld world;
    tracer.SetEnvironment(&world);
    EXPECT_EQ(tracer.GetWorld(), nullptr);
    EXPECT_EQ(tracer.RandomState(), 1u);
}

}  // namespace
