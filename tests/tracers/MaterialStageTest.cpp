// The material stage against hand-made blocks and a byte table of texels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kxtrace/tracers/MaterialStage.h"
#include "tracers/MaterialFixtures.h"

namespace {

using namespace kxtest;

// Levels per octave of the footprint's length, read off the float's bits.
TEST(MaterialStage, MipLevelFollowsTheFootprintInOctaves)
{
    const struct {
        float footprint;
        int level;
    } table[] = {{0.75f, 0}, {2.9f, 0}, {3.0f, 1}, {11.99f, 1}, {12.0f, 2}, {48.0f, 3}, {191.0f, 3}, {192.0f, 4}};
    for (const auto& row : table) EXPECT_EQ(kx::MipLevelsOf(Float4(row.footprint))[0], row.level) << row.footprint;
    EXPECT_LT(kx::MipLevelsOf(Float4(0.7f))[0], 0);
    EXPECT_LT(kx::MipLevelsOf(Float4(0.0f))[0], 0);
}

// Nearest texels at texel centres, with the coordinates repeating with period 1.
TEST(MaterialStage, NearestTexelAtCentresRepeatsWithPeriodOne)
{
    const KxWMipMapImage& image = TestImage();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (float shift : {0.0f, 2.0f, -1.0f, -3.0f}) {
                float rgb[3];
                kx::NearestTexel(image, (x + 0.5f) / 4 + shift, (y + 0.5f) / 2 + shift, 0, rgb);
                ExpectTexel(rgb, x, y);
            }
    float rgb[3];
    kx::NearestTexel(image, 2.25f, 0.1f, 0, rgb);  // column trunc(0.25 x 4)
    ExpectTexel(rgb, 1, 0);
    kx::NearestTexel(image, -0.25f, 0.1f, 0, rgb);  // fraction 0.75
    ExpectTexel(rgb, 3, 0);
}

// A fraction of exactly 1.0 (just below a whole number, or a tiny negative coordinate) and a
// huge or non-finite coordinate all read texel 0 of their row or column, never past the level.
TEST(MaterialStage, EdgeAndNonFiniteCoordinatesStayInsideTheLevel)
{
    const KxWMipMapImage& image = TestImage();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float bad : {-1e-9f, 1e20f, -1e20f, nan, inf, -inf}) {
        float rgb[3];
        kx::NearestTexel(image, bad, 0.6f, 0, rgb);
        ExpectTexel(rgb, 0, 1);
        kx::NearestTexel(image, 0.6f, bad, 0, rgb);
        ExpectTexel(rgb, 2, 0);
    }
    // Levels beyond the coarsest read the coarsest; negative levels read level 0.
    float coarse[3], beyond[3], below[3];
    kx::NearestTexel(image, 0.3f, 0.3f, image.lastLevel, coarse);
    kx::NearestTexel(image, 0.3f, 0.3f, 40, beyond);
    kx::NearestTexel(image, 0.6f, 0.6f, -5, below);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(beyond[c], coarse[c]);
    ExpectTexel(below, 2, 1);
}

TEST(MaterialStage, MissesInactiveLanesAndPlainMaterials)
{
    MaterialWorld w;
    Block b(0.8f);
    b.Hit(0, 0, 0, 0.2f, 0.3f);  // plain
    b.Hit(0, 1, 0, 0.2f, 0.3f);  // plain, but its path was already over
    b.records[0].mask = kx::Mask4::FromBits(0b1101);
    kx::ShadeMaterialBlock(w.world, b.records, b.hits, b.surf);

    const ShadeRecord& r = b.records[0];
    const KxWMaterial* plain = w.world.materials[w.plain];
    const KxWMaterial* miss = w.world.materials[w.miss];
    EXPECT_EQ(r.mask.Bits(), 0b0001);
    EXPECT_EQ(b.hits[0].id[1], -1);  // written back as a miss
    EXPECT_EQ(r.materials[0], plain);
    EXPECT_NEAR(r.colorR[0], 0.5f * 0.8f, 1e-7);
    EXPECT_NEAR(r.colorB[0], 0.7f * 0.8f, 1e-7);
    EXPECT_NEAR(r.weight[0], 0.8f * 0.5f, 1e-7);
    EXPECT_EQ(r.lightR[0], 0.5f);
    for (int l = 1; l < 4; ++l) {
        EXPECT_EQ(r.materials[l], miss);
        EXPECT_EQ(r.lightR[l], 0.0f);
        EXPECT_EQ(r.lightB[l], 0.0f);
        EXPECT_NEAR(r.colorG[l], 0.2f * 0.8f, 1e-7);
        EXPECT_NEAR(r.weight[l], 0.8f * 0.25f, 1e-7);
        EXPECT_EQ(r.texS[l], 0.0f);
    }
    // A group that misses everywhere.
    for (int g = 1; g < 4; ++g) {
        EXPECT_EQ(b.records[g].mask.Bits(), 0);
        EXPECT_NEAR(b.records[g].colorR[2], 0.1f * 0.8f, 1e-7);
    }
}

// Texture coordinates from the hit object's corners: u weights corner 0, v corner 1. Where the
// object, its mapping or the triangle's record does not exist the texel at (0, 0) is read.
TEST(MaterialStage, TexturedLanesReadTheirTexelOrTexelZeroWithoutMapping)
{
    MaterialWorld w;
    Block b;
    // Corner 1 is (1, 0) and corner 2 (0, 1): (u, v) gives s = v, t = 1 - u - v.
    b.Hit(0, 0, 1, 0.8f, 0.125f);     // s 0.125, t 0.075: texel (0, 0)
    b.Hit(0, 1, 1, 0.2f, 0.625f);     // s 0.625, t 0.175: texel (2, 0)
    b.Hit(0, 2, 1, 0.05f, 0.375f);    // s 0.375, t 0.575: texel (1, 1)
    b.Hit(0, 3, 1, 0.05f, 0.375f, -1);  // negative object: the default object (0)
    b.Hit(1, 0, 2, 0.05f, 0.875f);    // triangle 2 has no texture-index record
    b.Hit(1, 1, 1, 0.05f, 0.875f, 1);   // object 1 has no mapping
    b.Hit(1, 2, 1, 0.05f, 0.875f, 7);   // object 7 does not exist
    b.Hit(1, 3, 1, 0.05f, 0.875f);    // s 0.875, t 0.075: texel (3, 0)
    kx::ShadeMaterialBlock(w.world, b.records, b.hits, b.surf);

    auto expect = [&](int g, int l, int x, int y) {
        const ShadeRecord& r = b.records[g];
        const float rgb[3] = {r.colorR[l], r.colorG[l], r.colorB[l]};
        ExpectTexel(rgb, x, y);
        EXPECT_EQ(r.weight[l], 1.0f);
    };
    expect(0, 0, 0, 0);
    expect(0, 1, 2, 0);
    expect(0, 2, 1, 1);
    expect(0, 3, 1, 1);
    EXPECT_NEAR(b.records[0].texS[1], 0.625f, 1e-6);
    EXPECT_NEAR(b.records[0].texT[1], 0.175f, 1e-6);
    for (int l = 0; l < 3; ++l) {
        expect(1, l, 0, 0);
        EXPECT_EQ(b.records[1].texS[l], 0.0f);
    }
    expect(1, 3, 3, 0);
}

// A coherent group looks its triangle up once but fills all four lanes, misses too.
TEST(MaterialStage, CoherentGroupsFillEveryLane)
{
    MaterialWorld w;
    Block b;
    for (int l = 0; l < 4; ++l) b.Hit(0, l, 0, 0.1f * l, 0.2f);
    b.surf.coherent[0] = b.surf.coherent[1] = 1;  // group 1 misses in all four lanes
    kx::ShadeMaterialBlock(w.world, b.records, b.hits, b.surf);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(b.records[0].materials[l], w.world.materials[w.plain]);
        EXPECT_EQ(b.records[1].materials[l], w.world.materials[w.miss]);
        EXPECT_EQ(b.records[1].mask.Bits(), 0);
    }
}

// The footprint: the larger per-pixel step of the texture coordinates, in level-0 texels,
// squared. Steps of 2 texels along s give a footprint of 4, level 1.
TEST(MaterialStage, DifferentialsChooseTheMipLevel)
{
    MaterialWorld w;
    Block b;
    for (int l = 0; l < 4; ++l) b.Hit(0, l, 1, 0.3f, 0.3f);
    // s = v: dv/dx = 0.5 is 2 texels of the 4-texel width; du/dy = 0.25 is half a texel of height 2.
    b.surf.duv[0] = {Float4(0.0f), Float4(-0.25f), Float4(0.5f), Float4(0.0f)};
    kx::ShadeMaterialBlock(w.world, b.records, b.hits, b.surf);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(b.records[0].MipLevels()[l], 1);
}

}  // namespace
