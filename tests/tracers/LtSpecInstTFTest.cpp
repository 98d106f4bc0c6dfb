// "ShadowMatSpecInstTF": the filtered texture under the light, traced and lit in double
// precision, and materials by record index alone in an instanced scene.
#include <gtest/gtest.h>

#include "kxtrace/traversal/KxSceneSolidDynamic.h"
#include "TracerFixtures.h"
#include "support/LevelledImage.h"

namespace {

using kxtest::LitScene;
using kxtest::TracerFrame;

/// A 4 x 2 quad facing the camera at z = 3 in front of it, lit by a camera light.
void MakeQuad(LitScene& s, const int (&materials)[2])
{
    s.world.AddObject(materials, 2);
    s.world.AddCameraLight(KxWLight::Point({}, {1, 1, 1}));
    s.triangles = {{{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}}, {{-2, -1, 0}, {2, 1, 0}, {-2, 1, 0}}};
    s.Build({0, 0, 3}, {0, 0, -1});
}

// A texture of one flat level shows its colour times the light at every hit; misses are 0.
TEST(LtSpecInstTF, FlatTextureUnderTheLight)
{
    kxtest::LevelledImage image(8, 1);
    LitScene s;
    const int textured = s.world.AddMaterial({.texture = &image.texture});
    MakeQuad(s, {textured, textured});
    TracerFrame frame(16, 16, 12);
    ASSERT_EQ(s.Render("ShadowMatSpecInstTF", frame, 3), 1);
    const KxVec3d eye = s.camera.position.As<double>();
    int hits = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const KxVec3d d = s.Direction(x, y, 16, 16);
            const kxtest::TrueLevel level = kxtest::TraceLevel(s, eye, d);
            if (level.hit.ambiguous) continue;
            const double red = level.hit.hit ? static_cast<double>(kxtest::LevelledImage::Red(0)) * level.light.r : 0;
            const double blue = level.hit.hit ? static_cast<double>(kxtest::LevelledImage::Blue(0)) * level.light.b : 0;
            EXPECT_TRUE(kxtest::Near(static_cast<double>(frame.At(x, y, 0)), red)) << x << "," << y;
            EXPECT_TRUE(kxtest::Near(static_cast<double>(frame.At(x, y, 2)), blue)) << x << "," << y;
            hits += level.hit.hit;
        }
    EXPECT_GT(hits, 60);
}

// Two instances of one quad whose world gives the second instance its own material: this
// kind shows the material of the record index alone, the full-shading kind the instance's.
TEST(LtSpecInstTF, InstancesShowTheMaterialOfTheRecordIndex)
{
    LitScene s;
    const int red = s.world.AddMaterial({.red = 1, .green = 0, .blue = 0});
    const int blue = s.world.AddMaterial({.red = 0, .green = 0, .blue = 1});
    MakeQuad(s, {red, red});
    const int second[2] = {blue, blue};
    s.world.AddObject(second, 2);
    // The second instance lies just to the right of the first, so groups across the seam
    // hold one record index from two objects.
    KxSceneSolidDynamic instances;
    const KxVec3f right{4, 0, 0};
    instances.AddObject(s.tree.get());
    instances.AddObject(s.tree.get(), nullptr, &right);
    instances.TransformBB();
    s.camera.LookAt({2.3f, 0, 6}, {0, 0, -1}, {0, 1, 0});
    s.camera.Update();
    TracerFrame filtered(32, 16, 12), full(32, 16, 12);
    ASSERT_EQ(s.Render("ShadowMatSpecInstTF", filtered, 1, 0, &instances), 1);
    ASSERT_EQ(s.Render("ShadowMatSpecInst", full, 1, 0, &instances), 1);
    int left = 0, rightSide = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool lit = filtered.At(x, y, 0) > 0 || full.At(x, y, 0) > 0 || full.At(x, y, 2) > 0;
            if (!lit) continue;
            EXPECT_EQ(filtered.At(x, y, 2), 0.0f) << x << "," << y;  // never the second material
            // The full kind shows blue exactly where the second instance was hit.
            if (full.At(x, y, 2) > 0) {
                EXPECT_EQ(full.At(x, y, 0), 0.0f);
                EXPECT_EQ(full.At(x, y, 2), filtered.At(x, y, 0)) << x << "," << y;
                ++rightSide;
            } else {
                ++left;
            }
        }
    EXPECT_GT(left, 30);
    EXPECT_GT(rightSide, 30);
}

}  // namespace
