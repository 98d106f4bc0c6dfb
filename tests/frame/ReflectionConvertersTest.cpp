// The material and reflection-level converters: closed forms on small hand-made frames.
#include <gtest/gtest.h>

#include <cmath>

#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/MipTexels.h"
#include "kxtrace/tracers/KxTracerLightSpecular.h"
#include "FrameFixtures.h"
#include "support/LevelledImage.h"

namespace kx::frame::test {
namespace {

/// A tracer whose reflection order the converters read.
struct TracerOfOrder : KxTracerLightSpecular {
    explicit TracerOfOrder(int order) { SetRefOrder(order, 0); }
};

class ReflectionConverters : public FrameTest {};

// Untextured hits show their material's colour through the curve: M, M / 2 and 0 show 255,
// 163 and 0; misses stay black, and F is rewritten with the colours.
TEST_F(ReflectionConverters, ColorMaterialShowsEachHitsColourOnTheLogCurve)
{
    const int half = world.AddMaterial({.red = 0.8f, .green = 0.4f, .blue = 0.0f});
    const int materials[] = {half};
    world.AddObject(materials, 1);
    TracerFrame s(4, 1, 6);
    for (int p = 0; p < 4; ++p) s.IntAt(p, 5) = p < 3 ? 0 : -1;
    DisplayFrame display(4, 1);
    UpdateFrameColorMaterial(nullptr, s.frame, display.frame, world);
    EXPECT_EQ(display.Linear(0), Rgb(255, 163, 0));
    EXPECT_EQ(display.Linear(3), Rgb(0, 0, 0));
    EXPECT_EQ(s.At(0, 0), 0.8f);
    // A frame that only misses shows black.
    TracerFrame misses(4, 1, 6);
    for (int p = 0; p < 4; ++p) misses.IntAt(p, 5) = -1;
    UpdateFrameColorMaterial(nullptr, misses.frame, display.frame, world);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(display.Linear(p), Rgb(0, 0, 0));
}

// A frame whose combined colours are one grey shows 42 in both reflection converters.
TEST_F(ReflectionConverters, UniformGreyShowsFortyTwo)
{
    const int grey = world.AddMaterial({.red = 0.5f, .green = 0.5f, .blue = 0.5f});
    const int materials[] = {grey};
    world.AddObject(materials, 1);
    TracerOfOrder order0(0);
    for (auto convert : {UpdateFrameLightSpecular, UpdateFrameLtSpecular}) {
        TracerFrame s(8, 4, 6);
        s.FillGrey(0.7f);
        DisplayFrame display(8, 4);
        convert(&order0, s.frame, display.frame, world);
        for (int p = 0; p < 32; ++p) EXPECT_EQ(display.Linear(p), Grey(42)) << p;
    }
}

// Two levels of one flat texture: each pixel is c0 L0 + reflectivity x c1 L1, the same
// proportions from both converters. Between converters only the weight after an untextured
// surface differs (0.5 against the reflectivity).
TEST_F(ReflectionConverters, LevelsAddWeightedByTheReflectivityBeforeThem)
{
    kxtest::LevelledImage flat(4);
    const int textured = world.AddMaterial({.reflectivity = 0.3f, .texture = &flat.texture});
    const int materials[] = {textured, textured};
    world.AddObject(materials, 2);
    TracerOfOrder order1(1);
    const float light0[4] = {1, 2, 0, 4}, light1[4] = {3, 1, 5, 0};
    const float c = kxtest::LevelledImage::Red(0);
    // Interleaved levels: group k holds level 0 then level 1 (12 vectors).
    TracerFrame grouped(4, 1, 12);
    // Planes: level 1's plane follows level 0's.
    TracerFrame planes(4, 2, 6);
    planes.frame.height = 1;
    for (int p = 0; p < 4; ++p) {
        for (int v = 0; v < 3; ++v) {
            grouped.At(p, v) = light0[p], grouped.At(p, 6 + v) = light1[p];
            planes.At(p, v) = light0[p], planes.At(p + 4, v) = light1[p];
        }
        grouped.IntAt(p, 5) = grouped.IntAt(p, 11) = 0;
        planes.IntAt(p, 5) = planes.IntAt(p + 4, 5) = 1;
    }
    DisplayFrame a(4, 1), b(4, 1);
    UpdateFrameLightSpecular(&order1, grouped.frame, a.frame, world);
    UpdateFrameLtSpecular(&order1, planes.frame, b.frame, world);
    // The records (R, G, B, 0) replace the start of the grouped source; plane 0 holds the
    // combined colours. Red of each is c (L0 + 0.3 L1); green is 0.
    const auto* records = static_cast<const float*>(grouped.frame.data);
    for (int p = 0; p < 4; ++p) {
        const double want = static_cast<double>(c) * (static_cast<double>(light0[p]) + 0.3 * static_cast<double>(light1[p]));
        EXPECT_NEAR(records[4 * p], want, 1e-6) << p;
        EXPECT_EQ(records[4 * p + 1], 0.0f);
        EXPECT_NEAR(planes.At(p, 0), want, 1e-6) << p;
        EXPECT_EQ(a.Linear(p), b.Linear(p)) << p;
    }
}

// A missing material takes the light as it is at level 0, adds a later level only when every
// component is >= 0 (neither negative nor NaN), and passes on half of its weight.
TEST_F(ReflectionConverters, LightSpecularMissingMaterials)
{
    const int materials[] = {KxWorld::kNoMaterial};
    world.AddObject(materials, 1);
    TracerOfOrder order2(2);
    TracerFrame s(4, 1, 18);
    const float level1[4] = {1, -1, std::nanf(""), 1}, level2[4] = {1, 1, 1, 1};
    for (int p = 0; p < 4; ++p) {
        for (int v = 0; v < 3; ++v) s.At(p, v) = 1, s.At(p, 6 + v) = level1[p], s.At(p, 12 + v) = level2[p];
        s.IntAt(p, 5) = s.IntAt(p, 11) = s.IntAt(p, 17) = 0;
    }
    DisplayFrame display(4, 1);
    UpdateFrameLightSpecular(&order2, s.frame, display.frame, world);
    const auto* records = static_cast<const float*>(s.frame.data);
    EXPECT_EQ(records[0], 1 + 0.5f + 0.25f);
    EXPECT_EQ(records[4], 1 + 0.25f);  // level 1 has a negative component: left out
    for (int c = 0; c < 3; ++c) EXPECT_EQ(records[8 + c], 1 + 0.25f) << c;  // and here a NaN one
    // The divisor counts every pixel: d = 3 (1.75 + 1.25 + 1.25 + 1.75) / (0.5 x 4) = 9, so
    // 1.25 shows as trunc(255 x 1.25 / 9) = 35.
    EXPECT_EQ(display.Linear(1), Rgb(35, 35, 35));
}

// One level per factor 4 of the squared footprint: 2.9, 3, 12 and 48 give levels 0, 1, 2, 3.
TEST(MipTexels, LevelOfTheFootprint)
{
    const Int4 levels = MipLevelsOf(Float4(2.9f, 3, 12, 48));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(levels[k], k);
    EXPECT_EQ(MipLevelsOf(Float4(0.75f))[0], 0);
    EXPECT_LT(MipLevelsOf(Float4(0.5f))[0], 0);
}

// The plane converter picks the mip level of the texel distance between neighbours on one
// triangle, a little past each level's start so that rounding cannot decide.
TEST_F(ReflectionConverters, LtSpecularLevelFollowsTheFootprint)
{
    kxtest::LevelledImage levels(64);
    const int textured = world.AddMaterial({.texture = &levels.texture});
    const int materials[] = {textured};
    // Corners (0, 0), (1, 0), (0, 1): s = v and t = 1 - u - v at the hit.
    const float coordinates[] = {0, 0, 1, 0, 0, 1};
    const int corners[] = {0, 1, 2};
    world.AddObject(materials, 1, coordinates, 3, corners);
    TracerOfOrder order0(0);
    const float footprints[] = {2.9f, 3.1f, 12.4f, 49};
    for (int k = 0; k < 4; ++k) {
        // Neighbours delta apart in v: (64 delta)^2 in s and in t.
        const double delta = std::sqrt(static_cast<double>(footprints[k]) / 2.0) / 64;
        TracerFrame s(4, 4, 6);
        s.FillGrey(1);
        for (int p = 0; p < 16; ++p) s.At(p, 3) = 0.1f, s.At(p, 4) = static_cast<float>(0.2 + delta * (p % 4));
        DisplayFrame display(4, 4);
        UpdateFrameLtSpecular(&order0, s.frame, display.frame, world);
        for (int p = 0; p < 16; ++p) EXPECT_EQ(s.At(p, 0), kxtest::LevelledImage::Red(k)) << footprints[k] << " pixel " << p;
    }
}

// Coordinates whose fraction rounds to 1 (a negative whole number, or just below 0) read
// texel 0 of their row; misses are cleared in every plane; a frame whose height is no
// multiple of 4 is converted row by row; a NaN pixel darkens nothing but itself.
TEST_F(ReflectionConverters, LtSpecularStaysInsideTheFrameAndTheImage)
{
    // A 2 x 1 texture: red, then green.
    const unsigned char texels[] = {255, 0, 0, 0, 255, 0};
    KxWTexture* texture = world.AddTexture(texels, 2, 1, KxWPixelFormat::Rgb);
    const int textured = world.AddMaterial({.texture = texture});
    const int materials[] = {textured, textured, textured};
    // s = -1 at corner 0, 0.75 (green) at corner 1, -1e-9 at corner 2. Lane l hits triangle
    // l, so no two neighbours share a triangle: the footprint is 0, level 0.
    const float coordinates[] = {-1, 0.5f, 0.75f, 0.5f, -1e-9f, 0.5f};
    const int corners[] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
    world.AddObject(materials, 3, coordinates, 3, corners);
    TracerOfOrder order1(1);
    TracerFrame s(4, 12, 6);  // two planes of 4 x 6
    s.frame.height = 6;
    const float u[] = {1, 0, 0, 0}, v[] = {0, 1, 0, 0};
    s.FillGrey(1);
    for (int p = 0; p < 48; ++p) s.At(p, 3) = u[p % 4], s.At(p, 4) = v[p % 4], s.IntAt(p, 5) = p % 4 == 3 ? -1 : p % 4;
    s.At(24 + 5, 0) = kNaN;  // one NaN light at level 1
    DisplayFrame display(4, 6);
    UpdateFrameLtSpecular(&order1, s.frame, display.frame, world);
    const float red = 255 * KxWMipMapImage::sse_scale[0];
    for (int p = 0; p < 24; ++p) {
        if (p % 4 == 3) {
            for (int plane = 0; plane < 2; ++plane)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(s.At(24 * plane + p, c), 0.0f) << p;
            continue;
        }
        // Corners 0 and 2 read the red texel, corner 1 the green one; the material reflects
        // nothing, so level 1 (and its NaN) adds 0 x its light.
        const bool green = p % 4 == 1;
        if (p == 5) continue;
        EXPECT_EQ(s.At(p, green ? 1 : 0), red) << p;
        EXPECT_EQ(s.At(p, green ? 0 : 1), 0.0f) << p;
    }
    EXPECT_TRUE(display.GuardIntact());
    EXPECT_NE(display.Linear(0), Rgb(0, 0, 0));
}

}  // namespace
}  // namespace kx::frame::test
