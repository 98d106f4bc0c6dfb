// "AmbientOcclusion" against the closed form of the open share of its cosine-weighted
// directions: under a ceiling at height h the directions with cos^2 in [0.1, 1) that reach
// it within 2 are those with cos > h / 2.
#include <gtest/gtest.h>

#include "TracerFixtures.h"
#include "kxtrace/tracers/KxTracerAmbientOcclusion.h"
#include "tracers/MaterialFixtures.h"

namespace {

using kxtest::LitScene;
using kxtest::TracerFrame;

constexpr float kFloor[3] = {0.6f, 0.4f, 0.2f};
constexpr double kFloorRed = static_cast<double>(0.6f), kFloorGreen = static_cast<double>(0.4f);

/// A wide floor at y = 0 and a wide ceiling at `ceiling`, the camera between them looking
/// down; no lights.
void MakeRoom(LitScene& s, float ceiling)
{
    const int floor = s.world.AddMaterial({.red = kFloor[0], .green = kFloor[1], .blue = kFloor[2]});
    const int materials[4] = {floor, floor, floor, floor};
    s.world.AddObject(materials, 4);
    const float w = 200;
    s.triangles = {{{-w, 0, -w}, {w, 0, w}, {w, 0, -w}},
                   {{-w, 0, -w}, {-w, 0, w}, {w, 0, w}},
                   {{-w, ceiling, -w}, {w, ceiling, -w}, {w, ceiling, w}},
                   {{-w, ceiling, -w}, {w, ceiling, w}, {-w, ceiling, w}}};
    s.Build({0, 0.8f * ceiling, 0}, {0, -1, 0});
}

// Geometry beyond the reach never darkens: the floor shows its own colour, after one pass.
TEST(AmbientOcclusion, OpenFloorShowsItsColourInOnePass)
{
    LitScene s;
    MakeRoom(s, 2.5f);
    kxtest::CountingScene counting(*s.tree);
    TracerFrame frame(16, 16, 12);
    ASSERT_EQ(s.Render("AmbientOcclusion", frame, 3, 0, &counting), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.At(x, y, c), kFloor[c], 2e-5) << x << "," << y;
    // 16 sub-pixel strata of primary rays per pass in each of the 16 blocks.
    EXPECT_EQ(counting.bouncePackets, 16 * 16);
    EXPECT_EQ(counting.ownOriginPackets, 16 * 16 * 9);
}

// Under a ceiling at height 1, cos^2 runs uniformly over [0.1, 1) and the ceiling lies within
// reach where cos > 1/2: the open share is (0.25 - 0.1) / 0.9 = 1/6. Each pixel's estimate
// spreads by about a seventh of that; the frame's mean by a hundredth.
TEST(AmbientOcclusion, WideCeilingLeavesASixthOpen)
{
    LitScene s;
    MakeRoom(s, 1.0f);
    TracerFrame frame(16, 16, 12);
    ASSERT_EQ(s.Render("AmbientOcclusion", frame, 20), 1);
    double sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double r = static_cast<double>(frame.At(x, y, 0));
            EXPECT_NEAR(r / kFloorRed, 1.0 / 6, 0.08) << x << "," << y;
            EXPECT_NEAR(static_cast<double>(frame.At(x, y, 1)) / r, kFloorGreen / kFloorRed, 1e-5);
            sum += r;
        }
    EXPECT_NEAR(sum / 256 / kFloorRed, 1.0 / 6, 0.005);
}

// A pixel whose samples partly miss is darkened in proportion; one that no sample hits is
// black. The camera, above the ceiling, looks at its far edge.
TEST(AmbientOcclusion, MissedSamplesCountAsBlack)
{
    LitScene s;
    MakeRoom(s, 2.5f);
    s.camera.LookAt({0, 3, 0}, {0, -0.05f, 1}, {0, 1, 0});
    s.camera.Update();
    TracerFrame frame(16, 16, 12);
    ASSERT_EQ(s.Render("AmbientOcclusion", frame), 1);
    int black = 0, floor = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float r = frame.At(x, y, 0);
            EXPECT_GE(r, 0.0f);
            EXPECT_LE(r, kFloor[0] * 1.0001f);
            black += r == 0, floor += r > kFloor[0] * 0.9999f;
        }
    EXPECT_GT(black, 16);
    EXPECT_GT(floor, 16);
}

// The kind's material stage leaves the plain colour, texel or material, and the path weight
// as it was: occlusion weights the colour, not the reflectivity of the surface.
TEST(AmbientOcclusion, MaterialStageKeepsTheWeight)
{
    kxtest::MaterialWorld w;
    kxtest::Block b(0.8f);
    b.Hit(0, 0, 0, 0.2f, 0.3f);        // plain, reflectivity 0.5
    b.Hit(0, 1, 1, 0.8f, 0.125f);      // texel (0, 0), reflectivity 1
    KxTracerAmbientOcclusion tracer;
    tracer.SetEnvironment(&w.world);
    tracer.ShadeMaterialBlock(b.records, b.hits, b.surf);
    const kx::ShadeRecord& r = b.records[0];
    EXPECT_EQ(r.colorR[0], 0.5f);
    EXPECT_EQ(r.colorB[0], 0.7f);
    const float texel[3] = {r.colorR[1], r.colorG[1], r.colorB[1]};
    kxtest::ExpectTexel(texel, 0, 0);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(r.weight[l], 0.8f) << l;
    EXPECT_EQ(r.mask.Bits(), 0b0011);
}

}  // namespace
