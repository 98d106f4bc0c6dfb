// The material stage of the global-illumination kinds against the shading kinds' stage and a
// byte table of texels: every pixel reads its own texel, and the footprint is measured
// between neighbouring pixels.
#include <gtest/gtest.h>

#include "kxtrace/gi/NeighbourMaterialStage.h"
#include "kxtrace/tracers/MaterialStage.h"
#include "tracers/MaterialFixtures.h"

namespace {

using namespace kxtest;
using kx::gi::MaterialSource;

/// Group g of the block on textured triangle 1 at texture coordinates (s[l], t): its
/// corners map (u, v) to s = v, t = 1 - u - v.
void HitRow(Block& b, int g, const float (&s)[4], float t)
{
    for (int l = 0; l < 4; ++l) b.Hit(g, l, 1, 1 - s[l] - t, s[l]);
}

/// The three stages on copies of one block: the shading kinds' (coherent groups, no
/// differentials), "KxTracerGI"'s and "KxTracerRadiosity"'s.
struct ThreeStages {
    Block shared, gi, radiosity;
    kx::ColourLanes weights[4];

    ThreeStages(MaterialWorld& w, const Block& b) : shared(b), gi(b), radiosity(b)
    {
        for (int g = 0; g < 4; ++g) shared.surf.coherent[g] = 1;
        kx::ShadeMaterialBlock(w.world, shared.records, shared.hits, shared.surf);
        kx::gi::ShadeFromNeighbours(w.world, MaterialSource::RecordIndex, gi.records, gi.hits);
        for (kx::ColourLanes& c : weights) c = {Float4(1.0f), Float4(1.0f), Float4(1.0f)};
        kx::gi::ShadeFromNeighbours(w.world, MaterialSource::HitObject, radiosity.records, radiosity.hits, weights);
    }
};

// Four pixels of a row on one triangle, a texel apart: each reads its own texel, in both
// kinds as in the shading kinds' stage, on level 0 (steps of one texel across and down).
TEST(NeighbourMaterialStage, EveryPixelOfAOneTriangleGroupReadsItsOwnTexel)
{
    MaterialWorld w;
    Block b;
    const float s[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    HitRow(b, 0, s, 0.075f);  // texels (x, 0)
    HitRow(b, 1, s, 0.575f);  // texels (x, 1)
    const ThreeStages stages(w, b);

    for (const Block* kind : {&stages.gi, &stages.radiosity})
        for (int g = 0; g < 2; ++g)
            for (int l = 0; l < 4; ++l) {
                const ShadeRecord& r = kind->records[g];
                const ShadeRecord& shared = stages.shared.records[g];
                EXPECT_FLOAT_EQ(r.texS[l], shared.texS[l]) << g << "," << l;
                EXPECT_FLOAT_EQ(r.texT[l], shared.texT[l]) << g << "," << l;
                EXPECT_NEAR(r.texS[l], s[l], 1e-6);
                EXPECT_EQ(r.MipLevels()[l], 0);
                const float rgb[3] = {r.colorR[l], r.colorG[l], r.colorB[l]};
                ExpectTexel(rgb, l, g);
                EXPECT_EQ(r.colorG[l], shared.colorG[l]);
            }
    // The radiosity kind's channel weights become the colour itself.
    EXPECT_EQ(stages.weights[1].b[2], stages.radiosity.records[1].colorB[2]);
}

// The footprint comes from each pixel's own coordinates: pixels 1.8 texels apart across the
// row sample level 1, the level the shading kinds' stage takes for the same step.
TEST(NeighbourMaterialStage, TheStepAcrossTheRowChoosesTheLevel)
{
    MaterialWorld w;
    Block b;
    const float s[4] = {0.02f, 0.47f, 0.92f, 0.47f};  // lane 3 measures to lane 2
    HitRow(b, 0, s, 0.05f);
    b.surf.duv[0].dvdx = Float4(0.45f);  // the same step for the shared stage: ds/dx = dv/dx
    const ThreeStages stages(w, b);
    for (const Block* kind : {&stages.gi, &stages.radiosity})
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(kind->records[0].MipLevels()[l], 1) << l;
            EXPECT_EQ(stages.shared.records[0].MipLevels()[l], 1) << l;
            float rgb[3];
            kx::NearestTexel(TestImage(), s[l], 0.05f, 1, rgb);
            EXPECT_FLOAT_EQ(kind->records[0].colorR[l], rgb[0]) << l;
        }
}

}  // namespace
