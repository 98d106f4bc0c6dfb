/*
 * Computes each texture texel by texel: a maker hands Paint a lambda, and Paint calls it once per
 * texel and rounds the returned colour to bytes. The lambdas scale (s, t) to cells, take the whole
 * part as the cell's index and the fraction as the place inside it, and let JointMask tell cell
 * from joint. Hash varies planks and bricks without stored state, so equal arguments give equal
 * images.
 */
#include "kxrender/ProceduralTextures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace kxrender {
namespace {

/// A repeatable pseudo-random value in [0, 1) for a pair of cell coordinates.
float Hash(int a, int b)
{
    std::uint32_t h = static_cast<std::uint32_t>(a) * 73856093u ^ static_cast<std::uint32_t>(b) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // A float holds 24 bits exactly, so the largest result is 16777215 / 16777216 and 1 is never
    // reached.
    return static_cast<float>(h & 0xFFFFFFu) / 16777216.0f;
}

std::uint8_t Byte(float c) { return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }

/// Fills an image from a colour function of (s, t) in [0, 1)^2, t running down the picture.
HostImage Paint(int size, const std::function<Colour(float, float)>& colourAt)
{
    HostImage image{size, size, std::vector<std::uint8_t>(static_cast<size_t>(size) * size * 3)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Sampling at texel centres keeps s and t below 1: at size 256 the last row has t =
            // 255.5 / 256, so t * 8 is about 7.98 and the row index stays at 7.
            Colour c = colourAt((x + 0.5f) / size, (y + 0.5f) / size);
            std::uint8_t* texel = &image.rgb[(static_cast<size_t>(y) * size + x) * 3];
            texel[0] = Byte(c.r), texel[1] = Byte(c.g), texel[2] = Byte(c.b);
        }
    return image;
}

Colour Scale(Colour c, float k) { return {c.r * k, c.g * k, c.b * k}; }

/// 1 inside a cell, falling to 0 within `width` of its edges (u and v are cell fractions).
float JointMask(float u, float v, float widthU, float widthV)
{
    return (u > widthU && u < 1 - widthU && v > widthV && v < 1 - widthV) ? 1.0f : 0.0f;
}

}  // namespace

HostImage MakeParquet(int size)
{
    constexpr int kRows = 8, kPlanksPerRow = 2;
    const Colour wood{0.56f, 0.36f, 0.2f};
    return Paint(size, [&](float s, float t) {
        int row = static_cast<int>(t * kRows);
        float along = s * kPlanksPerRow + (row % 2) * 0.5f;
        int plank = static_cast<int>(std::floor(along));
        float u = along - plank, v = t * kRows - row;
        // Odd rows are shifted by half a plank, so there s = 0.9 gives along = 2.3 and plank 2.
        // The remainder turns that into 0, the plank at s = 0.1, and both halves share one tone
        // across the seam.
        float tone = 0.75f + 0.5f * Hash(plank % kPlanksPerRow, row);
        float grain = 0.92f + 0.08f * std::sin((v * 9 + 2 * std::sin(u * 6.0f + row)) * std::numbers::pi_v<float>);
        float joint = 0.35f + 0.65f * JointMask(u, v, 0.004f, 0.03f);
        return Scale(wood, tone * grain * joint);
    });
}

HostImage MakeBricks(int size)
{
    constexpr int kRows = 8, kBricksPerRow = 4;
    const Colour brick{0.62f, 0.29f, 0.2f}, mortar{0.78f, 0.76f, 0.7f};
    return Paint(size, [&](float s, float t) {
        int row = static_cast<int>(t * kRows);
        float along = s * kBricksPerRow + (row % 2) * 0.5f;
        int column = static_cast<int>(std::floor(along));
        float u = along - column, v = t * kRows - row;
        if (JointMask(u, v, 0.03f, 0.07f) == 0) return mortar;
        float tone = 0.8f + 0.35f * Hash(column % kBricksPerRow, row);
        float speckle = 0.93f + 0.07f * Hash(static_cast<int>(s * size), static_cast<int>(t * size));
        return Scale(brick, tone * speckle);
    });
}

HostImage MakeTiles(int size, Colour first, Colour second)
{
    constexpr int kTiles = 4;
    const Colour grout{0.85f, 0.85f, 0.82f};
    return Paint(size, [&](float s, float t) {
        int i = static_cast<int>(s * kTiles), j = static_cast<int>(t * kTiles);
        float u = s * kTiles - i, v = t * kTiles - j;
        if (JointMask(u, v, 0.04f, 0.04f) == 0) return grout;
        // An even kTiles carries the checkerboard across the seam: column 3 and the next repeat's
        // column 0 differ in parity.
        return (i + j) % 2 ? first : second;
    });
}

}  // namespace kxrender
