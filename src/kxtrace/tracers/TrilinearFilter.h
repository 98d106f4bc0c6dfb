#pragma once
// The trilinear texture filter: per lane a fractional level of detail from the pixel's texel
// footprint, a bilinear sample on each of two neighbouring mip levels, blended by the
// fraction. Texture coordinates repeat with period 1 at both edges of a level.
#include "kxtrace/common/Lanes.h"

namespace kx {

struct ShadeRecord;

/// One bilinear tap for four lanes: its weight, texel column and row, and level index.
struct TexelTap {
    Float4 weight;
    Int4 x, y, level;
};

/// Approximate square roots from the bit patterns in place: b becomes (b >> 1) + 0x1FC00000,
/// exact for powers of four (4 gives 2, 2 gives 1.5).
void FastSqrtBits(Int4& bits);

/// Approximate base-2 logarithms from the bit patterns: (b - 0x3F800000) x 2^-23, exact at
/// powers of two (1.5 gives 0.5). `bits` is left holding b - 0x3F800000.
Float4 FastLog2Bits(Int4& bits);

/// The four bilinear taps of each lane on mip level `level` of its material's image (the
/// first material's for a uniform group), weighted by w: texel-centre coordinates in fixed
/// point with 5 fraction bits, wrapped at both edges and kept inside the level whatever the
/// coordinates (huge or not finite ones read as 0). Untextured lanes get taps at (0, 0).
void FetchTexelsLevel(const ShadeRecord& record, bool uniform, const Float4& w, const Int4& level, TexelTap (&taps)[4]);

/// The colour of a uniform textured group: the eight taps' texels of the first material's
/// image, scaled to 0..1 and weighted, into colorR, colorG, colorB.
void FetchTexels(ShadeRecord& record, const TexelTap (&taps)[8]);

/// The surface colour of the record's lanes: for textured materials the trilinear blend at
/// (texS, texT) for the squared footprint `footprint` (a float in level-0 texels; at most 1,
/// NaN included, reads level 0 alone; at or past the coarsest level, that level alone; an
/// image of one level gives its colour), for untextured ones the material colour. `uniform`:
/// the group's four lanes share the first material. Then colour x weight, and weight x
/// reflectivity.
void FilterTextureTrilinear(ShadeRecord& record, bool uniform);

}  // namespace kx
