// "ShadowMatSpecInst": materials, textures and mirror levels against rays traced and lit in
// double precision.
#include <gtest/gtest.h>

#include <cmath>

#include "kxtrace/tracers/KxTracerLtSpecInst.h"
#include "TracerFixtures.h"

namespace {

using kxtest::CountingScene;
using kxtest::LitScene;
using kxtest::TracerFrame;
using kxtest::TrueLevel;
using kxtest::TraceLevel;
using kxtest::MakeMirrorScene;

// Each mirror pixel shows the mirror's colour x its light plus the reflectivity x the wall's
// colour x the light at the mirrored point; with no reflection order only the first.
TEST(FullShading, MirrorShowsTheMirroredWallWeightedByItsReflectivity)
{
    for (int order : {0, 1, 3}) {
        LitScene s;
        MakeMirrorScene(s);
        TracerFrame frame(24, 24, 12);
        ASSERT_EQ(s.Render("ShadowMatSpecInst", frame, 1, order), 1);
        int mirrored = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const kxtest::MirrorPixel truth = kxtest::MirrorPixelTruth(s, s.Direction(x, y, 24, 24), order);
                if (truth.ambiguous) continue;
                mirrored += truth.mirrored;
                for (int c = 0; c < 3; ++c)
                    EXPECT_TRUE(kxtest::Near(static_cast<double>(frame.At(x, y, c)), truth.shown[c]))
                        << "order " << order << " pixel " << x << "," << y << " channel " << c << ": " << frame.At(x, y, c)
                        << " vs " << truth.shown[c];
            }
        if (order > 0) {
            EXPECT_GT(mirrored, 200);
        }
    }
}

// Bounce rays are shot only while some primary surface reflects, whatever the order.
TEST(FullShading, BlocksThatReflectNothingShootNoBounce)
{
    LitScene s;
    MakeMirrorScene(s, 0.0f);
    CountingScene counting(*s.tree);
    TracerFrame frame(16, 16, 12);
    ASSERT_EQ(s.Render("ShadowMatSpecInst", frame, 1, 5, &counting), 1);
    EXPECT_EQ(counting.eyePackets, 16);
    EXPECT_EQ(counting.bouncePackets, 0);

    LitScene mirror;
    MakeMirrorScene(mirror);
    CountingScene bouncing(*mirror.tree);
    ASSERT_EQ(mirror.Render("ShadowMatSpecInst", frame, 1, 2, &bouncing), 1);
    // Every block sees the mirror and bounces once; the wall it shows reflects nothing, so
    // the paths end there.
    EXPECT_EQ(bouncing.bouncePackets, 16);
}

// Textured surfaces show the nearest texel at the hit's texture coordinates, lit by a camera
// light: a 4 x 2 texture stretched over a 4 x 2 quad facing the camera.
TEST(FullShading, TexturesShowTheirTexelsUnderTheLight)
{
    static const unsigned char texels[2][4][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}},
                                                  {{0, 255, 255}, {255, 0, 255}, {128, 128, 128}, {255, 255, 255}}};
    LitScene s;
    KxWTexture* texture = s.world.AddTexture(&texels[0][0][0], 4, 2, KxWPixelFormat::Rgb);
    ASSERT_NE(texture, nullptr);
    const int material = s.world.AddMaterial({.texture = texture});
    const int materials[2] = {material, material};
    // Corners A(-2,-1) B(2,-1) C(2,1) D(-2,1) at texture coordinates (0,0) (1,0) (1,1) (0,1).
    const float coords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const int corners[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(s.world.AddObject(materials, 2, coords, 4, corners), 0);
    s.world.AddCameraLight(KxWLight::Point({}, {1, 1, 1}));
    s.triangles = {{{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}}, {{-2, -1, 0}, {2, 1, 0}, {-2, 1, 0}}};
    s.Build({0, 0, 3}, {0, 0, -1});
    TracerFrame frame(32, 32, 12);
    ASSERT_EQ(s.Render("ShadowMatSpecInst", frame), 1);

    const KxVec3d eye = s.camera.position.As<double>();
    int compared = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const KxVec3d d = s.Direction(x, y, 32, 32);
            const TrueLevel level = TraceLevel(s, eye, d);
            if (!level.hit.hit || level.hit.ambiguous) continue;
            const KxVec3d p = eye + d * level.hit.t;
            const double tx = (p.x + 2) / 4 * 4, ty = (p.y + 1) / 2 * 2;  // in texels
            if (std::fabs(tx - std::round(tx)) < 0.05 || std::fabs(ty - std::round(ty)) < 0.05) continue;
            const unsigned char* texel = texels[static_cast<int>(ty)][static_cast<int>(tx)];
            ++compared;
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(kxtest::Near(static_cast<double>(frame.At(x, y, c)), texel[c] / 255.0 * level.light.r)) << x << "," << y << " " << c;
        }
    EXPECT_GT(compared, 300);
}

TEST(FullShading, ReflectionOrderAndRecordSize)
{
    KxTracerLtSpecInst tracer;
    EXPECT_EQ(tracer.GetReflections(), 0);
    EXPECT_EQ(tracer.GetBytesPerPixel(), 12);
    tracer.SetRefOrder(4, 99);
    EXPECT_EQ(tracer.GetReflections(), 4);
    tracer.SetRefOrder(-3, 0);
    EXPECT_EQ(tracer.GetReflections(), 1);
}

// Nothing sampled: the same frame from any number of instances, the smallest frame included.
TEST(FullShading, SameFrameFromOneThreeAndTwentyThreads)
{
    for (int size : {4, 24}) {
        LitScene s;
        MakeMirrorScene(s);
        s.world.AddSpotLight(KxWLight::Spot({0, 0, 6}, {1, 1, 1}, {0, 0, -1}, 0.2f, 0.4f));
        TracerFrame one(size, size, 12), three(size, size, 12), twenty(size, size, 12);
        ASSERT_EQ(s.Render("ShadowMatSpecInst", one, 1, 2), 1);
        ASSERT_EQ(s.Render("ShadowMatSpecInst", three, 3, 2), 1);
        ASSERT_EQ(s.Render("ShadowMatSpecInst", twenty, 20, 2), 1);
        EXPECT_TRUE(one.SameBytes(three)) << size;
        EXPECT_TRUE(one.SameBytes(twenty)) << size;
    }
}

}  // namespace
