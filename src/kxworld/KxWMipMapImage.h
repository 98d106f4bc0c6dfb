#pragma once
#include <vector>

#include "kxworld/Export.h"
#include "kxworld/KxWBasics.h"

/// The layout of pixel data handed to the world: channels per pixel and their order.
enum class KxWPixelFormat {
    Grey,  ///< one byte, used for red, green and blue alike
    Rgb,   ///< red, green, blue
    Rgba,  ///< red, green, blue, alpha (alpha is dropped)
    Bgr,   ///< blue, green, red
    Bgra,  ///< blue, green, red, alpha (alpha is dropped)
};

/// One level of a mip-mapped image: texels row after row, 3 bytes each, blue, green, red.
/// Row y, column x is texel y x rowLength + x. Texture coordinate (0, 0) is texel (0, 0), so
/// row 0 holds t in [0, 1 / height).
///
/// Past the last row lie one guard row (a copy of row 0) and one guard texel (a copy of
/// texel 0): a nearest-texel fetch whose wrapped coordinate rounds up to exactly 1.0 reads
/// index height x rowLength + width at most, which stays inside the allocation.
struct KxWMipLevel {
    int rowLength = 0;  ///< texels per row; equal to width
    int width = 0;      ///< texels
    int height = 0;     ///< texels
    unsigned char* texels = nullptr;
};

/// A mip-mapped image: level 0 the finest, each further level half the size of the one
/// before (rounded down, at least 1), down to 1x1. Every texel of a level is the rounded mean
/// of the texels of the level above that it covers. Read-only once made, so any number of
/// threads may sample it at once.
class KXW_API KxWMipMapImage {
public:
    KxWMipLevel** levels = nullptr;  ///< one pointer per level, levels[0 .. lastLevel]
    int lastLevel = -1;              ///< index of the coarsest level; -1 for an empty image

    KxWMipMapImage() = default;
    KxWMipMapImage(const KxWMipMapImage&) = delete;
    KxWMipMapImage& operator=(const KxWMipMapImage&) = delete;
    ~KxWMipMapImage() = default;

    /// Makes level 0 from `pixels` (rows `rowBytes` apart, or tightly packed when 0; row 0 is
    /// t = 0) and every coarser level from the one before. The caller keeps the pixels.
    /// Failure: false, and the image is left empty, for null pixels, a size below 1x1, more
    /// than 2^26 texels, or rows shorter than a packed row.
    bool Create(const unsigned char* pixels, int width, int height, KxWPixelFormat format, int rowBytes = 0);

    /// The colour of the texel nearest to (u, v) on `level` (clamped to 0 .. lastLevel), as R,
    /// G, B in 0..1; the coordinates repeat with period 1 and a non-finite one counts as 0.
    /// The texel and its scaling follow the inline fetch of the shading code. Returns 1;
    /// 0 (and black) for an empty image.
    int GetColor(float u, float v, int level, KxWSpectrum& out) const;
    /// As above, at the level whose texels match a footprint of footprintS by footprintT in
    /// texture coordinates (the larger side decides; 0 and 0 give level 0).
    int GetColor(float u, float v, float footprintS, float footprintT, KxWSpectrum& out) const;

    /// Levels 0 .. lastLevel; 0 for an empty image.
    int LevelCount() const { return lastLevel + 1; }

    alignas(16) static const float sse_one[4];    ///< four lanes of 1.0
    alignas(16) static const float sse_scale[4];  ///< four lanes of the float just below 1/255: texel byte to 0..1

private:
    void Clear();
    void AddLevel(int width, int height);

    std::vector<std::vector<unsigned char>> texelStore_;
    std::vector<KxWMipLevel> levelRecords_;
    std::vector<KxWMipLevel*> levelPointers_;
};
