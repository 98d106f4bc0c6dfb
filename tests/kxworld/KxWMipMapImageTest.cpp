/*
 * Checks that KxWMipMapImage builds the right chain of shrinking levels from raw pixels and that
 * GetColor picks the right texel from it. Create takes grey, RGB or BGR data, with or without
 * alpha, and stores it as three bytes a texel; the tests read those bytes directly through
 * TexelAt. Lookups are then compared with the source bytes divided by 255, and with level means
 * worked out by hand. Create has to succeed before a lookup can give a colour, since a refused
 * call leaves the image empty.
 */
#include "kxworld/KxWMipMapImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// A 4x2 RGB image, row 0 first; its mip levels worked out by hand below.
const unsigned char kRgb4x2[] = {
    10, 20, 30,  20, 40, 60,  0, 0, 0,  255, 255, 255,   // row 0
    30, 60, 90,  41, 81, 121, 1, 2, 3,  255, 254, 253,   // row 1
};

struct Texel {
    int r, g, b;
};

// Reads a stored texel without bounds checks, so the caller must stay within the level and its
// guard texels. rowLength counts texels, not bytes: texel (1, 1) of a level 4 wide starts at byte
// 3 * (1 * 4 + 1) = 15.
Texel TexelAt(const KxWMipMapImage& image, int level, int x, int y)
{
    const KxWMipLevel& l = *image.levels[level];
    const unsigned char* t = l.texels + 3 * (y * l.rowLength + x);
    return {t[2], t[1], t[0]};  // stored blue, green, red
}

void ExpectTexel(const KxWMipMapImage& image, int level, int x, int y, Texel expected)
{
    Texel t = TexelAt(image, level, x, y);
    EXPECT_EQ(t.r, expected.r) << "level " << level << " texel " << x << "," << y;
    EXPECT_EQ(t.g, expected.g) << "level " << level << " texel " << x << "," << y;
    EXPECT_EQ(t.b, expected.b) << "level " << level << " texel " << x << "," << y;
}

TEST(KxWMipMapImage, LevelsAreRoundedMeansDownToOneTexel)
{
    KxWMipMapImage image;
    ASSERT_TRUE(image.Create(kRgb4x2, 4, 2, KxWPixelFormat::Rgb));
    // 4x2 shrinks to 2x1 and then 1x1. A side that has reached 1 stays there while the other goes
    // on halving.
    ASSERT_EQ(image.lastLevel, 2);
    const float sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(image.levels[k]->width, sizes[k][0]);
        EXPECT_EQ(image.levels[k]->height, sizes[k][1]);
        EXPECT_EQ(image.levels[k]->rowLength, static_cast<int>(sizes[k][0]));
    }
    ExpectTexel(image, 0, 0, 0, {10, 20, 30});
    ExpectTexel(image, 0, 1, 1, {41, 81, 121});
    // Level 1: (10+20+30+41)/4 = 25.25, (20+40+60+81)/4 = 50.25, (30+60+90+121)/4 = 75.25;
    // (0+255+1+255)/4 = 127.75 and likewise for green and blue.
    ExpectTexel(image, 1, 0, 0, {25, 50, 75});
    // 127.75 rounds up to 128, while 25.25 above rounds down to 25; a truncating mean would give
    // 127 here.
    ExpectTexel(image, 1, 1, 0, {128, 128, 128});
    // Level 2 from level 1: (25+128)/2 = 76.5, (50+128)/2 = 89, (75+128)/2 = 101.5.
    ExpectTexel(image, 2, 0, 0, {77, 89, 102});
    // Guards: a copy of row 0 after the last row, then texel 0.
    ExpectTexel(image, 0, 0, 2, {10, 20, 30});
    ExpectTexel(image, 0, 3, 2, {255, 255, 255});
    // Row 3 has just this one texel: the level holds 4 * 2 texels, 4 for the copied row and 1
    // more, 13 in all.
    ExpectTexel(image, 0, 0, 3, {10, 20, 30});
}

TEST(KxWMipMapImage, OddSizesShrinkByWholeRunsOfTexels)
{
    // Widths 3 and 5 shrink to 1 and 2: runs [0,3) and [0,2), [2,5).
    const unsigned char grey3[] = {0, 90, 201};
    KxWMipMapImage three;
    ASSERT_TRUE(three.Create(grey3, 3, 1, KxWPixelFormat::Grey));
    // A width of 3 halves to 1, so the single texel averages all three values and the odd one at
    // the end is not dropped.
    ASSERT_EQ(three.lastLevel, 1);
    ExpectTexel(three, 1, 0, 0, {97, 97, 97});  // 291 / 3
    const unsigned char grey5[] = {10, 20, 30, 40, 51};
    KxWMipMapImage five;
    ASSERT_TRUE(five.Create(grey5, 5, 1, KxWPixelFormat::Grey));
    ASSERT_EQ(five.lastLevel, 2);
    ExpectTexel(five, 1, 0, 0, {15, 15, 15});  // (10+20)/2
    ExpectTexel(five, 1, 1, 0, {40, 40, 40});  // (30+40+51)/3 = 40.33
    // Level counts follow the longer side.
    struct Case {
        int width, height, levels;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {4, 4, 3}, {5, 3, 3}, {1, 8, 4}, {256, 1, 9}};
    // The level count is the number of halvings, rounded down, that take the longer side to 1,
    // plus one: 5, 2, 1 gives 3 levels. A uniform picture must keep its value 7 through every
    // mean.
    for (const Case& c : cases) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(c.width * c.height), 7);
        KxWMipMapImage image;
        ASSERT_TRUE(image.Create(pixels.data(), c.width, c.height, KxWPixelFormat::Grey));
        EXPECT_EQ(image.LevelCount(), c.levels) << c.width << "x" << c.height;
        ExpectTexel(image, image.lastLevel, 0, 0, {7, 7, 7});
    }
}

TEST(KxWMipMapImage, PixelFormatsAndRowPaddingAreRead)
{
    struct Case {
        KxWPixelFormat format;
        unsigned char pixel[4];
        Texel expected;
    } cases[] = {
        {KxWPixelFormat::Grey, {9}, {9, 9, 9}},
        {KxWPixelFormat::Rgb, {1, 2, 3}, {1, 2, 3}},
        {KxWPixelFormat::Rgba, {1, 2, 3, 4}, {1, 2, 3}},
        {KxWPixelFormat::Bgr, {1, 2, 3}, {3, 2, 1}},
        {KxWPixelFormat::Bgra, {1, 2, 3, 4}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        // Two rows 8 bytes apart, the second holding the pixel.
        unsigned char rows[16] = {};
        // The first row stays zero, so reading the second row from any offset other than 8 would
        // give a wrong colour. Formats with fewer than four bytes leave the rest of pixel at zero.
        for (int i = 0; i < 4; ++i) rows[8 + i] = c.pixel[i];
        KxWMipMapImage image;
        ASSERT_TRUE(image.Create(rows, 1, 2, c.format, 8));
        ExpectTexel(image, 0, 0, 1, c.expected);
    }
}

TEST(KxWMipMapImage, RefusedPixelsLeaveAnEmptyImage)
{
    const unsigned char pixel[4] = {};
    KxWMipMapImage image;
    // Starts from a filled image, so the next call shows that a refusal also drops the levels held
    // before.
    ASSERT_TRUE(image.Create(kRgb4x2, 4, 2, KxWPixelFormat::Rgb));
    EXPECT_FALSE(image.Create(nullptr, 1, 1, KxWPixelFormat::Rgb));
    EXPECT_EQ(image.lastLevel, -1);
    EXPECT_EQ(image.levels, nullptr);
    EXPECT_FALSE(image.Create(pixel, 0, 1, KxWPixelFormat::Rgb));
    EXPECT_FALSE(image.Create(pixel, 1, -3, KxWPixelFormat::Rgb));
    // Four RGB pixels need 12 bytes, one more than the row distance given.
    EXPECT_FALSE(image.Create(pixel, 4, 2, KxWPixelFormat::Rgb, 11));  // rows shorter than 4 pixels
    // The buffer has just 4 bytes, so the size must be refused before any pixel is read.
    EXPECT_FALSE(image.Create(pixel, 1 << 14, 1 << 13, KxWPixelFormat::Grey));  // 2^27 texels
    KxWSpectrum out{1, 1, 1};
    // A lookup in an empty image returns 0 and still writes black over the 1, 1, 1 in out.
    EXPECT_EQ(image.GetColor(0.5f, 0.5f, 0, out), 0);
    EXPECT_EQ(out.r + out.g + out.b, 0.0f);
}

TEST(KxWMipMapImage, GetColorReadsTheTexelUnderTheCoordinates)
{
    KxWMipMapImage image;
    ASSERT_TRUE(image.Create(kRgb4x2, 4, 2, KxWPixelFormat::Rgb));
    // Texel centres, also one and several periods away: colour = byte / 255.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (float shift : {0.0f, -1.0f, 3.0f}) {
                const unsigned char* p = kRgb4x2 + 3 * (4 * y + x);
                KxWSpectrum c;
                // s and t shift in opposite directions, so wrapping is tried on both sides of the
                // range for each coordinate.
                ASSERT_EQ(image.GetColor((x + 0.5f) / 4 + shift, (y + 0.5f) / 2 - shift, 0, c), 1);
                EXPECT_NEAR(c.r, p[0] / 255.0, 1e-7) << x << "," << y << " shift " << shift;
                EXPECT_NEAR(c.g, p[1] / 255.0, 1e-7);
                EXPECT_NEAR(c.b, p[2] / 255.0, 1e-7);
                EXPECT_LE(c.r, 1.0f);
            }
    KxWSpectrum c;
    // -0.25 repeats to 0.75, the last texel of row 0.
    image.GetColor(-0.25f, 0.25f, 0, c);
    EXPECT_NEAR(c.r, 1.0, 1e-7);
    // Levels clamp into 0 .. lastLevel: level 9 is the 1x1 mean, level -1 level 0.
    image.GetColor(0.1f, 0.1f, 9, c);
    EXPECT_NEAR(c.r, 77 / 255.0, 1e-7);
    image.GetColor(0.1f, 0.1f, -1, c);
    EXPECT_NEAR(c.r, 10 / 255.0, 1e-7);
    // Not a number counts as 0.
    image.GetColor(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0, c);
    // Red 10 is texel (0, 0). Infinity has to count as 0 too, since row 1 would give 30.
    EXPECT_NEAR(c.r, 10 / 255.0, 1e-7);
    // Footprints: 2 texels of level 0 is level 1, 4 texels level 2, none level 0.
    struct Case {
        float s, t;
        int red;
    } footprints[] = {{0, 0, 10}, {0.5f, 0, 25}, {0, 1.0f, 25}, {1.0f, 0, 77}, {0.1f, 0.1f, 10}};
    // A footprint is a fraction of the picture, scaled by that side's size: 0.5 of width 4 and 1.0
    // of height 2 both cover 2 texels and read red 25 from level 1. 0.1 covers less than one texel
    // and stays at level 0.
    for (const Case& f : footprints) {
        image.GetColor(0.1f, 0.1f, f.s, f.t, c);
        EXPECT_NEAR(c.r, f.red / 255.0, 1e-7) << f.s << " " << f.t;
    }
}

TEST(KxWMipMapImage, TheSharedLanesAreOneAndTheByteScale)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(KxWMipMapImage::sse_one[i], 1.0f);
        EXPECT_NEAR(KxWMipMapImage::sse_scale[i], 1 / 255.0, 1e-9);
        // The scale sits just under 1 / 255, so that even byte 255 gives a colour below 1.
        EXPECT_LT(255.0f * KxWMipMapImage::sse_scale[i], 1.0f);  // a full byte stays below 1
    }
    // Aligned SSE loads fault on an address that is not a multiple of 16.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(KxWMipMapImage::sse_scale) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(KxWMipMapImage::sse_one) % 16, 0u);
}

}  // namespace
