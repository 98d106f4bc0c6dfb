// The trilinear texture filter against its closed forms: the approximate square root and
// logarithm, the level blend on an image of one flat colour per level, and the taps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kxtrace/tracers/ShadeRecord.h"
#include "kxtrace/tracers/TrilinearFilter.h"
#include "support/LevelledImage.h"

namespace {

using kx::Float4;
using kx::Int4;
using kxtest::LevelledImage;

/// A uniform record of one material at (0.3, 0.6), weight 1, with the given footprint.
kx::ShadeRecord RecordOf(const KxWMaterial& m, float footprint)
{
    kx::ShadeRecord r;
    kx::InitShadeRecord(r);
    r.texS = Float4(0.3f), r.texT = Float4(0.6f), r.footprint = Float4(footprint);
    for (auto& material : r.materials) material = &m;
    return r;
}

TEST(TrilinearFilter, BitPatternRootsAndLogarithms)
{
    Int4 bits = kx::AsInt(Float4(4.0f, 16.0f, 2.0f, 1.0f));
    kx::FastSqrtBits(bits);
    const Float4 root = kx::AsFloat(bits);
    EXPECT_EQ(root[0], 2.0f);
    EXPECT_EQ(root[1], 4.0f);
    EXPECT_EQ(root[2], 1.5f);
    Int4 logBits = kx::AsInt(Float4(1.5f, 8.0f, 0.5f, 1.0f));
    const Float4 log2 = kx::FastLog2Bits(logBits);
    EXPECT_EQ(log2[0], 0.5f);
    EXPECT_EQ(log2[1], 3.0f);
    EXPECT_EQ(log2[2], -1.0f);
    EXPECT_EQ(log2[3], 0.0f);
}

// Footprint f gives level of detail about log2(f) / 2, blended between the two levels
// around it; at most 1 (and NaN) level 0 alone, at or past the coarsest level that level.
TEST(TrilinearFilter, FootprintsBlendTheirTwoLevels)
{
    LevelledImage image(64);  // levels 0 .. 6
    const KxWMaterial m{.reflectivity = 0.5f, .texture = &image.texture};
    struct Case {
        float footprint;
        int finer;
        float coarserShare;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{1.0f, 0, 0},      {0.2f, 0, 0},    {nan, 0, 0},        {2.0f, 0, 0.5f},
                          {4.0f, 1, 0},      {16.0f, 2, 0},   {100.0f, 3, 0.28125f}, {1e30f, 5, 1}};
    for (const Case& c : cases) {
        kx::ShadeRecord r = RecordOf(m, c.footprint);
        kx::FilterTextureTrilinear(r, true);
        const float want = (1 - c.coarserShare) * LevelledImage::Red(c.finer) + c.coarserShare * LevelledImage::Red(c.finer + 1);
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(r.colorR[l], want, 1e-6) << c.footprint;
        EXPECT_EQ(r.colorG[0], 0.0f);
        EXPECT_EQ(r.weight[0], 0.5f);
    }
    // An image of one level gives its colour, at any footprint.
    LevelledImage single(8, 1);
    const KxWMaterial one{.texture = &single.texture};
    for (float f : {1.0f, 2.0f, 1e6f}) {
        kx::ShadeRecord r = RecordOf(one, f);
        kx::FilterTextureTrilinear(r, false);
        EXPECT_NEAR(r.colorB[2], LevelledImage::Blue(0), 1e-6) << f;
    }
}

// Bilinear taps at texel centres with repeat addressing at both edges.
TEST(TrilinearFilter, TapsWrapAtBothEdges)
{
    LevelledImage image(8);
    const KxWMaterial m{.texture = &image.texture};
    kx::ShadeRecord r = RecordOf(m, 1);
    r.texS = Float4(0.0f, -1.0f, 2.25f, 3.0f);
    kx::TexelTap taps[4];
    kx::FetchTexelsLevel(r, true, Float4(1.0f), Int4(0), taps);
    const int x0[4] = {7, 7, 1, 7}, x1[4] = {0, 0, 2, 0};
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(taps[0].x[l], x0[l]) << l;
        EXPECT_EQ(taps[1].x[l], x1[l]) << l;
        // fu = 0.5 in every case: the weights of the two columns agree.
        EXPECT_EQ(taps[0].weight[l] + taps[3].weight[l], taps[1].weight[l] + taps[2].weight[l]) << l;
    }
    // Huge and non-finite coordinates stay inside the level.
    r.texS = Float4(3e9f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -7e20f);
    r.texT = r.texS;
    kx::FetchTexelsLevel(r, true, Float4(1.0f), Int4(0), taps);
    for (const kx::TexelTap& tap : taps)
        for (int l = 0; l < 4; ++l) {
            EXPECT_GE(tap.x[l], 0);
            EXPECT_LT(tap.x[l], 8);
            EXPECT_GE(tap.y[l], 0);
            EXPECT_LT(tap.y[l], 8);
        }
}

// A level wider than 65536 texels: the taps fall at floor(s x width - 0.5) and the colour
// comes from there, not from a column wrapped around by the fixed-point texel position.
TEST(TrilinearFilter, TapsOnALevelWiderThan65536Texels)
{
    constexpr int kWidth = 100000;
    std::vector<unsigned char> grey(2 * kWidth);
    for (int x = 0; x < kWidth; ++x) grey[x] = grey[kWidth + x] = x < kWidth / 2 ? 0 : 250;
    KxWMipMapImage image;
    ASSERT_TRUE(image.Create(grey.data(), kWidth, 2, KxWPixelFormat::Grey));
    KxWTexture texture;
    texture.image = &image;
    const KxWMaterial m{.texture = &texture};
    kx::ShadeRecord r = RecordOf(m, 0);
    r.texS = Float4(0.25f, 0.75f, 0.875f, 0.5f);
    r.texT = Float4(0.5f);
    kx::TexelTap taps[4];
    kx::FetchTexelsLevel(r, true, Float4(1.0f), Int4(0), taps);
    const int lower[4] = {24999, 74999, 87499, 49999};
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(taps[0].x[l], lower[l]) << l;
        EXPECT_EQ(taps[1].x[l], lower[l] + 1) << l;
    }
    kx::FilterTextureTrilinear(r, true);
    const float bright = 250 * KxWMipMapImage::sse_scale[0];
    const float want[4] = {0, bright, bright, bright / 2};
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(r.colorG[l], want[l], 1e-5) << l;
}

// A uniform untextured group takes the material colour x weight; a mixed group shades each
// lane with its own material, an untextured lane with its colour.
TEST(TrilinearFilter, UntexturedAndMixedGroups)
{
    LevelledImage image(16);
    const KxWMaterial plain{.red = 0.25f, .green = 0.5f, .blue = 0.75f, .reflectivity = 0.4f};
    const KxWMaterial textured{.reflectivity = 0.8f, .texture = &image.texture};
    kx::ShadeRecord r = RecordOf(plain, 16);
    r.weight = Float4(0.5f);
    kx::FilterTextureTrilinear(r, true);
    EXPECT_EQ(r.colorG[3], 0.25f);
    EXPECT_EQ(r.weight[3], 0.2f);

    kx::ShadeRecord mixed = RecordOf(plain, 16);
    mixed.materials[1] = mixed.materials[3] = &textured;
    kx::FilterTextureTrilinear(mixed, false);
    EXPECT_EQ(mixed.colorR[0], 0.25f);
    EXPECT_NEAR(mixed.colorR[1], LevelledImage::Red(2), 1e-6);
    EXPECT_EQ(mixed.weight[0], 0.4f);
    EXPECT_EQ(mixed.weight[1], 0.8f);
}

}  // namespace
