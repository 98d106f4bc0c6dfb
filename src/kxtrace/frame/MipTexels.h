#pragma once
// Texels of mip-mapped images as the shading code and the converters fetch them: the level
// that matches a pixel's footprint, read off the footprint's bit pattern, and the nearest
// texel of a level with repeating coordinates that never leave the level.
#include "kxtrace/common/Lanes.h"

class KxWMipMapImage;
struct KxWMaterial;

namespace kx {

/// The image of a textured material; null for an untextured one or a texture without levels.
const KxWMipMapImage* ImageOf(const KxWMaterial& m);

/// The mip level of each lane's squared footprint in level-0 texels, read off the float's
/// exponent and top mantissa bit: L >= 1 exactly when 3 x 4^(L-1) <= footprint < 3 x 4^L,
/// 0 for 0.75 .. 3, negative below 0.75 (and large for NaN or infinity).
Int4 MipLevelsOf(Float4 footprint);

/// Red, green and blue in 0..1 of the nearest texel at (s, t) on `level` of `image`: the
/// coordinates repeat with period 1 and the level is limited to 0 .. lastLevel. A coordinate
/// whose fraction is exactly 1.0, huge or not finite reads texel 0 of its row or column.
/// The image must have at least one level.
void NearestTexel(const KxWMipMapImage& image, float s, float t, int level, float (&rgb)[3]);

}  // namespace kx
