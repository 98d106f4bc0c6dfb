#include "kxtrace/tracers/TrilinearFilter.h"

#include <algorithm>
#include <cstddef>

#include "kxworld/KxWMaterial.h"
#include "kxtrace/frame/MipTexels.h"
#include "kxtrace/tracers/ShadeRecord.h"

namespace kx {
namespace {

/// 1.5 x 2^18: added to a value below 2048, it leaves the value x 32 rounded to the nearest
/// integer (ties to even) in the low bits of the sum's pattern, since its last place is 1/32.
constexpr float kFixedPointLod = 393216.0f;
/// 393216 - 0.5: the same for texel coordinates, shifted by half a texel to the texel centres.
constexpr float kFixedPointTexel = 393215.5f;
/// The fraction bits of both fixed-point forms.
constexpr int kFractionBits = 5;
constexpr float kFractionScale = 1.0f / 32;

const KxWMipMapImage* LaneImage(const ShadeRecord& record, bool uniform, int lane)
{
    return ImageOf(*record.materials[uniform ? 0 : lane]);
}

/// f = s - floor(s) in [0, 1], floor(s) = trunc(s) - (s < 0): a negative whole s gives 1.0.
/// A coordinate whose truncation overflows (huge or not finite) reads as 0.
Float4 RepeatFraction(Float4 s)
{
    const Mask4 representable = Abs(s) < Float4(2147483520.0f);
    const Float4 whole = ToFloat(TruncateToInt(s)) - Keep(s < Float4::Zero(), Float4(1.0f));
    return Keep(representable, s - whole);
}

/// One axis of the taps: the lower and upper texel index and the upper one's share, for
/// fractions f across `size` texels (rounded to a whole count).
struct AxisTaps {
    Int4 lower, upper;
    Float4 share;
};

AxisTaps TapAxis(Float4 s, Float4 size)
{
    const Float4 f = RepeatFraction(s);
    // The fixed-point field holds 22 bits, about 65536 texels of position: a wider level
    // would wrap into the wrong columns. So only the position within its texel goes through
    // it, and the whole texels (f x size >= 0, and its fraction exact) are added back.
    const Float4 position = f * size;
    const Int4 whole = TruncateToInt(position);
    // Low 22 bits of the pattern, sign-extended: (fraction - 0.5) x 32, rounded.
    const Int4 fixed = (AsInt(position - ToFloat(whole) + Float4(kFixedPointTexel)) << 10) >> 10;
    AxisTaps axis;
    axis.lower = whole + (fixed >> kFractionBits);
    axis.upper = axis.lower + Int4(1);
    axis.share = ToFloat((fixed & Int4(31))) * Float4(kFractionScale);
    // Repeat at both edges, then stay inside the level whatever came in.
    const Int4 texels = RoundToInt(size);
    axis.lower = Select(axis.lower < Int4::Zero(), axis.lower + texels, axis.lower);
    axis.upper = Select(axis.upper > texels - Int4(1), axis.upper - texels, axis.upper);
    const Int4 last = texels - Int4(1);
    auto inside = [&](Int4 i) { return Select((i < Int4::Zero()) | (i > last), Int4::Zero(), i); };
    axis.lower = inside(axis.lower);
    axis.upper = inside(axis.upper);
    return axis;
}

/// Texel (x, y) of level `level` of `image` as red, green, blue bytes in 0..255.
void Texel(const KxWMipMapImage& image, int level, int x, int y, float (&rgb)[3])
{
    const KxWMipLevel& R = *image.levels[std::clamp(level, 0, image.lastLevel)];
    const std::ptrdiff_t index = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(y) * R.rowLength, 0) +
                                 std::max(x, 0);
    // Texels are stored blue, green, red.
    const unsigned char* texel = R.texels + 3 * index;
    rgb[0] = static_cast<float>(texel[2]), rgb[1] = static_cast<float>(texel[1]), rgb[2] = static_cast<float>(texel[0]);
}

/// The filtered colour of one lane: the sum of the eight taps' texels, scaled and weighted.
void LaneColour(const KxWMipMapImage& image, const TexelTap (&taps)[8], int lane, float (&rgb)[3])
{
    const float scale = KxWMipMapImage::sse_scale[0];
    rgb[0] = rgb[1] = rgb[2] = 0;
    for (const TexelTap& tap : taps) {
        float texel[3];
        Texel(image, tap.level[lane], tap.x[lane], tap.y[lane], texel);
        for (int c = 0; c < 3; ++c) rgb[c] += texel[c] * scale * tap.weight[lane];
    }
}

}  // namespace

void FastSqrtBits(Int4& bits) { bits = (bits >> 1) + Int4(0x1FC00000); }

Float4 FastLog2Bits(Int4& bits)
{
    bits = bits - Int4(0x3F800000);
    return ToFloat(bits) * Float4(1.1920929e-07f);
}

void FetchTexelsLevel(const ShadeRecord& record, bool uniform, const Float4& w, const Int4& level, TexelTap (&taps)[4])
{
    // The level's size per lane; 0 for untextured lanes.
    alignas(16) float width[4] = {0, 0, 0, 0}, height[4] = {0, 0, 0, 0};
    for (int lane = 0; lane < 4; ++lane)
        if (const KxWMipMapImage* image = LaneImage(record, uniform, lane)) {
            const KxWMipLevel& R = *image->levels[std::clamp(level[lane], 0, image->lastLevel)];
            width[lane] = static_cast<float>(R.width), height[lane] = static_cast<float>(R.height);
        }
    const AxisTaps s = TapAxis(record.texS, Float4::Load(width));
    const AxisTaps t = TapAxis(record.texT, Float4::Load(height));
    const Float4 one(1.0f);
    taps[0] = {(one - s.share) * (one - t.share) * w, s.lower, t.lower, level};
    taps[1] = {s.share * (one - t.share) * w, s.upper, t.lower, level};
    taps[2] = {s.share * t.share * w, s.upper, t.upper, level};
    taps[3] = {(one - s.share) * t.share * w, s.lower, t.upper, level};
}

void FetchTexels(ShadeRecord& record, const TexelTap (&taps)[8])
{
    const KxWMipMapImage& image = *ImageOf(*record.materials[0]);
    alignas(16) float colour[3][4];
    for (int lane = 0; lane < 4; ++lane) {
        float rgb[3];
        LaneColour(image, taps, lane, rgb);
        for (int c = 0; c < 3; ++c) colour[c][lane] = rgb[c];
    }
    record.colorR = Float4::Load(colour[0]), record.colorG = Float4::Load(colour[1]), record.colorB = Float4::Load(colour[2]);
}

namespace {

/// The two mip levels a lane blends, and their weights (summing to 1).
struct LevelPair {
    Int4 finer, coarser;
    Float4 finerWeight, coarserWeight;
};

/// The levels of each lane from its squared footprint.
LevelPair ChooseLevels(const ShadeRecord& record, bool uniform)
{
    // Level of detail, about half the base-2 logarithm of the squared footprint; lanes at or
    // below 0 take 0. A NaN footprint (from degenerate differentials) has a finite bit-pattern
    // root, so it is taken as 0 first: the finest level.
    Int4 bits = AsInt(Keep(record.footprint >= Float4::Zero(), record.footprint));
    FastSqrtBits(bits);
    Float4 lod = FastLog2Bits(bits);
    lod = Keep(lod > Float4::Zero(), lod);
    // lod in fixed point with 5 fraction bits, rounded to nearest; lod stays below 2048 for
    // every float footprint.
    const Int4 fixed = AsInt(lod + Float4(kFixedPointLod)) & Int4(0xFFFF);
    const Int4 whole = fixed >> kFractionBits;
    const Float4 fraction = ToFloat((fixed & Int4(31))) * Float4(kFractionScale);

    // The two levels: il and il + 1 in range; past the coarsest level L that level alone.
    // An image of one level has no finer neighbour: level 0 at weight 0 stands in for it.
    alignas(16) int coarsest[4] = {0, 0, 0, 0};
    for (int lane = 0; lane < 4; ++lane)
        if (const KxWMipMapImage* image = LaneImage(record, uniform, lane)) coarsest[lane] = image->lastLevel;
    const Int4 L = Int4::Load(coarsest);
    const Mask4 inRange = L > whole;
    LevelPair levels;
    levels.finer = Select(inRange, whole, Select(L > Int4::Zero(), L - Int4(1), Int4::Zero()));
    levels.coarser = Select(inRange, whole + Int4(1), L);
    levels.coarserWeight = Select(inRange, fraction, Float4(1.0f));
    levels.finerWeight = Float4(1.0f) - levels.coarserWeight;
    return levels;
}

/// The unweighted colour of each lane into the record, from the taps where its material has
/// a texture and from the material's colour elsewhere, and each lane's reflectivity.
void ColourFromTaps(ShadeRecord& record, bool uniform, const TexelTap (&taps)[8], float (&reflectivity)[4])
{
    if (uniform) {
        const KxWMaterial& m = *record.materials[0];
        for (float& r : reflectivity) r = m.reflectivity;
        if (ImageOf(m))
            FetchTexels(record, taps);
        else
            record.colorR = Float4(m.red), record.colorG = Float4(m.green), record.colorB = Float4(m.blue);
        return;
    }
    alignas(16) float colour[3][4];
    for (int lane = 0; lane < 4; ++lane) {
        const KxWMaterial& m = *record.materials[lane];
        reflectivity[lane] = m.reflectivity;
        float rgb[3] = {m.red, m.green, m.blue};
        if (const KxWMipMapImage* image = ImageOf(m)) LaneColour(*image, taps, lane, rgb);
        for (int c = 0; c < 3; ++c) colour[c][lane] = rgb[c];
    }
    record.colorR = Float4::Load(colour[0]), record.colorG = Float4::Load(colour[1]), record.colorB = Float4::Load(colour[2]);
}

}  // namespace

void FilterTextureTrilinear(ShadeRecord& record, bool uniform)
{
    const LevelPair levels = ChooseLevels(record, uniform);
    TexelTap taps[8];
    FetchTexelsLevel(record, uniform, levels.finerWeight, levels.finer, reinterpret_cast<TexelTap(&)[4]>(taps[0]));
    FetchTexelsLevel(record, uniform, levels.coarserWeight, levels.coarser, reinterpret_cast<TexelTap(&)[4]>(taps[4]));

    alignas(16) float reflectivity[4];
    ColourFromTaps(record, uniform, taps, reflectivity);
    record.colorR *= record.weight, record.colorG *= record.weight, record.colorB *= record.weight;
    record.weight *= Float4::Load(reflectivity);
}

}  // namespace kx
