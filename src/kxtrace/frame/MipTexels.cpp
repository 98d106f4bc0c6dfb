#include "kxtrace/frame/MipTexels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "kxworld/KxWMaterial.h"
#include "kxworld/KxWMipMapImage.h"

namespace kx {
namespace {

/// The fraction of x in [0, 1]: x - floor(x), with floor taken as truncation less one for
/// negative x. 1.0 comes out for x just below a whole number; a huge or non-finite x, whose
/// truncation is the integer indefinite value, gives a value outside [0, 1] or NaN.
float Fraction(float x)
{
    const float whole = static_cast<float>(_mm_cvttss_si32(_mm_set_ss(x)));
    return x - (whole - (x < 0 ? 1.0f : 0.0f));
}

/// The texel column (or row) of fraction f across `size` texels: trunc(f x size), wrapped to
/// 0 where it would fall outside 0 .. size - 1 (f = 1.0, huge or NaN), so that the fetch stays
/// inside the level.
int TexelIndex(float f, float size, int limit)
{
    const float x = f * size;
    if (!(x >= 0 && x < size && x < static_cast<float>(limit))) return 0;
    return static_cast<int>(x);
}

}  // namespace

const KxWMipMapImage* ImageOf(const KxWMaterial& m)
{
    const KxWMipMapImage* image = m.texture ? m.texture->image : nullptr;
    return image && image->levels && image->lastLevel >= 0 ? image : nullptr;
}

Int4 MipLevelsOf(Float4 footprint)
{
    // Exponent and highest mantissa bit, less the pattern of 0.75, then the exponent's place:
    // one level per factor 4 of the squared footprint, that is per octave of its length.
    const __m128i bits = _mm_and_si128(AsInt(footprint), _mm_set1_epi32(0x7FC00000));
    return _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(0x3F400000)), 24);
}

void NearestTexel(const KxWMipMapImage& image, float s, float t, int level, float (&rgb)[3])
{
    const int k = std::max(std::min(level, image.lastLevel), 0);
    const KxWMipLevel& R = *image.levels[k];
    const int x = TexelIndex(Fraction(s), static_cast<float>(R.width), R.rowLength);
    const int y = TexelIndex(Fraction(t), static_cast<float>(R.height), 1 << 30);
    // Texels are stored blue, green, red.
    const unsigned char* texel = R.texels + 3 * (static_cast<std::ptrdiff_t>(y) * R.rowLength + x);
    const float scale = KxWMipMapImage::sse_scale[0];
    rgb[0] = static_cast<float>(texel[2]) * scale;
    rgb[1] = static_cast<float>(texel[1]) * scale;
    rgb[2] = static_cast<float>(texel[0]) * scale;
}

}  // namespace kx
