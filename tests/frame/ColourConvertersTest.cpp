// Colour frames scaled by their mean luminance, with and without materials, and the
// luminance tone curve: closed forms on small hand-made frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kxtrace/frame/FrameConverters.h"
#include "FrameFixtures.h"

namespace kx::frame::test {
namespace {

class ColourConverters : public FrameTest {};

TEST_F(ColourConverters, LightColorShowsTheMeanAtTheKeyAndRewritesTheSource)
{
    // Grey 1 everywhere but pixel 0 (0.5, 3, -1): key 0.5 puts the mean luminance at 0.5.
    world.brightnessKey = 0.5f;
    TracerFrame s = ColourFrame(4, 2);
    s.FillGrey(1);
    s.SetColour(0, 0.5f, 3.0f, -1.0f);
    const double mean = (7 + 0.2125 * 0.5 + 0.7154 * 3 - 0.0721) / 8;
    const double d = mean / 0.5;
    // The destination's stride is not read: pixels follow one another.
    DisplayFrame display(4, 2, 64);
    UpdateFrameLightColor(nullptr, s.frame, display.frame, world);
    EXPECT_NEAR(s.At(1, 0), 1 / d, 1e-6);
    EXPECT_NEAR(s.At(0, 0), 0.5 / d, 1e-6);
    EXPECT_EQ(s.At(0, 1), 1.0f);  // 3 / d > 1
    EXPECT_EQ(s.At(0, 2), 0.0f);  // negative: 0, not a wrapped byte
    const uint32_t grey = static_cast<uint32_t>(255 * (1 / d));
    EXPECT_EQ(display.Linear(5), Grey(grey));
    EXPECT_EQ(display.Linear(0), Rgb(static_cast<uint32_t>(255 * (0.5 / d)), 255, 0));
    // A destination smaller than the frame gets only what it holds, and the whole frame is
    // still normalised.
    TracerFrame again = ColourFrame(4, 2);
    again.FillGrey(1);
    again.SetColour(0, 0.5f, 3.0f, -1.0f);
    DisplayFrame small(4, 1);
    UpdateFrameLightColor(nullptr, again.frame, small.frame, world);
    EXPECT_NE(small.Linear(3), DisplayFrame::kUntouched);
    EXPECT_TRUE(small.GuardIntact());
    for (int p = 4; p < 8; ++p) EXPECT_NEAR(again.At(p, 1), 1 / d, 1e-6) << p;
}

TEST_F(ColourConverters, LightColorShowsBlackForBlackAndNonFinitePixels)
{
    world.brightnessKey = 0.5f;
    TracerFrame black = ColourFrame(4, 1);
    DisplayFrame d(4, 1);
    UpdateFrameLightColor(nullptr, black.frame, d.frame, world);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(d.Linear(p), Grey(0));
    // One NaN pixel acts like a black one: the other three keep the mean of 3/4 at 0.5.
    TracerFrame s = ColourFrame(4, 1);
    s.FillGrey(1);
    s.SetColour(2, kNaN, kNaN, kNaN);
    UpdateFrameLightColor(nullptr, s.frame, d.frame, world);
    EXPECT_EQ(d.Linear(2), Grey(0));
    EXPECT_EQ(d.Linear(0), Grey(170));  // 255 x 0.5 / 0.75 = 170
}

TEST_F(ColourConverters, LightColorMaterialMultipliesByTheMaterialColour)
{
    // Triangle 0 is orange, triangle 1 blue, triangle 2 has no material (grey 0.5); misses
    // (-1) take the world's miss material.
    const int miss = world.AddMaterial({.red = 0.25f, .green = 0.25f, .blue = 0.25f});
    const int orange = world.AddMaterial({.red = 1, .green = 0.5f, .blue = 0});
    const int blue = world.AddMaterial({.red = 0, .green = 0, .blue = 1});
    const int materials[] = {orange, blue, KxWorld::kNoMaterial};
    world.missMaterial = miss;
    world.AddObject(materials, 3);
    world.brightnessKey = 0.25f;
    TracerFrame s(4, 1, 6);
    s.FillGrey(1);
    s.At(0, 3) = 0.25f;  // U and V stay as they are
    const int triangles[] = {0, 1, -1, 2};
    for (int p = 0; p < 4; ++p) s.IntAt(p, 5) = triangles[p];
    // Mean luminance after the materials, over the key.
    const double luma[] = {0.2125 + 0.7154 * 0.5, 0.0721, 0.25, 0.5};
    const double d = (luma[0] + luma[1] + luma[2] + luma[3]) / 4 / 0.25;
    DisplayFrame display(4, 1);
    UpdateFrameLightColorMaterial(nullptr, s.frame, display.frame, world);
    EXPECT_NEAR(s.At(0, 0), 1 / d, 1e-6);
    EXPECT_NEAR(s.At(0, 1), 0.5 / d, 1e-6);
    EXPECT_EQ(s.At(1, 0), 0.0f);
    EXPECT_NEAR(s.At(2, 2), 0.25 / d, 1e-6);
    EXPECT_NEAR(s.At(3, 1), 0.5 / d, 1e-6);
    EXPECT_EQ(s.At(0, 3), 0.25f);
    EXPECT_EQ(s.IntAt(2, 5), -1);
    EXPECT_EQ(display.Linear(1), Rgb(0, 0, static_cast<uint32_t>(255 / d)));
}

TEST_F(ColourConverters, LightColorMaterialSamplesTheTextureAtTheHit)
{
    // A 2 x 2 texture, row 0 at t = 0: red, green / blue, white. Triangle 0 has corners at
    // the green, blue and red texels; triangle 1 has no texture-index record, so it is
    // sampled at (0, 0), the red texel.
    const unsigned char texels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    KxWMaterial textured{.texture = world.AddTexture(texels, 2, 2, KxWPixelFormat::Rgb)};
    ASSERT_NE(textured.texture, nullptr);
    const int material = world.AddMaterial(textured);
    float coordinates[] = {0.75f, 0.25f, 0.25f, 0.75f, 0.25f, 0.25f};
    int indices[] = {0, 0, 0, 0, 0, 1, 2, 0};  // the guard, then triangle 0 only
    KxWMesh mesh{.texCoords = coordinates, .texCoordCount = 3, .texIndex = indices, .texIndexCount = 8};
    const int materials[] = {material, material};
    world.AddObject(materials, 2, &mesh);
    world.brightnessKey = 0.1f;
    TracerFrame s(4, 1, 6);
    s.FillGrey(1);
    const float u[] = {1, 0, 0, 0.5f}, v[] = {0, 1, 0, 0.5f};
    const int triangles[] = {0, 0, 0, 1};
    for (int p = 0; p < 4; ++p) {
        s.At(p, 3) = u[p];
        s.At(p, 4) = v[p];
        s.IntAt(p, 5) = triangles[p];
    }
    DisplayFrame display(4, 1);
    UpdateFrameLightColorMaterial(nullptr, s.frame, display.frame, world);
    // Channel lit per pixel: green (corner 0), blue (corner 1), red (corner 2), red (origin).
    const int lit[] = {1, 2, 0, 0};
    const double luma[] = {0.2125, 0.7154, 0.0721};
    const double d = (luma[1] + luma[2] + 2 * luma[0]) / 4 / 0.1;
    for (int p = 0; p < 4; ++p)
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(s.At(p, channel), channel == lit[p] ? 1 / d : 0.0, 1e-6) << "pixel " << p << ", channel " << channel;
}

/// The tone curve of one component in double precision.
double Curve(double k, double c, double m) { return k * c / ((k - 1) * c + m); }

TEST_F(ColourConverters, ToneCurveMapsZeroToBlackAndTheWhitePointToWhite)
{
    struct {
        float key, white, c;
        uint32_t byte;
    } const cases[] = {
        {3.0f, 2.0f, 1.0f, 191},   // y = 3 / 4
        {1.0f, 4.0f, 1.0f, 63},    // the straight line c / m
        {0.4f, 1.0f, 5.0f, 255},   // above m / (1 - k) the denominator is negative: still white
        {0.4f, 1.0f, 1.0f, 255},   {0.4f, 1.0f, 0.0f, 0}, {2.0f, 1.0f, -3.0f, 0},
        {2.0f, 1.0f, kNaN, 0},     {2.0f, 1.0f, kInf, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.key << ", m " << c.white << ", c " << c.c);
        world.brightnessKey = c.key;
        world.areaLightScale = c.white;
        TracerFrame s = ColourFrame(4, 1);
        s.SetColour(1, c.c, 0, c.c);
        DisplayFrame d(4, 1);
        UpdateFrameLtSpecInst(nullptr, s.frame, d.frame, world);
        EXPECT_EQ(d.Pixel(1, 0), Rgb(c.byte, 0, c.byte));
    }
}

TEST_F(ColourConverters, ToneCurveNeverFallsAsTheComponentRises)
{
    for (float key : {0.4f, 1.0f, 3.0f}) {
        world.brightnessKey = key;
        world.areaLightScale = 2;
        TracerFrame s = ColourFrame(400, 1);
        for (int p = 0; p < 400; ++p) s.At(p, 1) = 3.0f * p / 400;
        DisplayFrame d(400, 1);
        UpdateFrameLtSpecInst(nullptr, s.frame, d.frame, world);
        for (int p = 1; p < 400; ++p) {
            ASSERT_GE(d.Pixel(p, 0), d.Pixel(p - 1, 0)) << "k " << key << ", pixel " << p;
            const double c = 3.0 * p / 400, y = c >= 2 ? 1 : Curve(static_cast<double>(key), c, 2);
            ASSERT_NEAR(static_cast<double>(d.Pixel(p, 0) >> 8), 255 * y, 1.0);
        }
    }
}

TEST_F(ColourConverters, ToneCurveWhitePointIsTheLargestFiniteLuminance)
{
    // The brightest pixel (0, 4, 0) has luminance 0.7154 x 4; NaN and infinite components are
    // left out of the maximum. With k = 1 a grey half of it shows 127.
    world.brightnessKey = 1;
    TracerFrame s = ColourFrame(8, 1);
    const float m = 0.7154f * 4;
    s.SetColour(0, 0, 4, 0);
    s.SetColour(1, m / 2, m / 2, m / 2);
    s.SetColour(2, kNaN, kNaN, 1);
    s.SetColour(3, kInf, 0, 0);
    DisplayFrame d(8, 1);
    UpdateFrameLtSpecInst(nullptr, s.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), Rgb(0, 255, 0));
    EXPECT_EQ(d.Pixel(1, 0), Grey(127));
    EXPECT_EQ(d.Pixel(3, 0), Rgb(255, 0, 0));
    // A black frame has white point 1 and shows black.
    TracerFrame black = ColourFrame(4, 1);
    UpdateFrameLtSpecInst(nullptr, black.frame, d.frame, world);
    EXPECT_EQ(d.Pixel(0, 0), Grey(0));
}

}  // namespace
}  // namespace kx::frame::test
