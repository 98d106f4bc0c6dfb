#pragma once
// The one pixel packer of the frame output: how four-lane values become 32-bit display
// pixels 0x00RRGGBB (in memory blue, green, red, 0), and the two ways such pixels are laid
// into a display frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/frame/FrameGroups.h"

namespace kx::frame {

/// x clamped to lo..hi, with NaN taken as lo: maxps returns its second operand when either
/// is NaN, so Max(x, lo) is lo for a NaN x. +inf gives hi, -inf lo.
inline Float4 ClampNaNLow(Float4 x, float lo, float hi) { return Min(Max(x, Float4(lo)), Float4(hi)); }

/// x clamped to 0..1, NaN as 0.
inline Float4 Saturate(Float4 x) { return ClampNaNLow(x, 0.0f, 1.0f); }

/// Bytes trunc(255 x) of values that the caller has clamped to 0..1, so that the conversion
/// to int never meets a NaN or an out-of-range value.
inline Int4 UnitToByte(Float4 unit) { return TruncateToInt(unit * Float4(255.0f)); }

/// Bytes trunc(x) of values on the byte scale, clamped to 0..255 first (NaN as 0).
inline Int4 ScaledToByte(Float4 x) { return TruncateToInt(ClampNaNLow(x, 0.0f, 255.0f)); }

/// Four display pixels from their red, green and blue bytes, each 0..255.
inline Int4 PackPixels(Int4 red, Int4 green, Int4 blue) { return (red << 16) | (green << 8) | blue; }

/// Four grey display pixels from one byte each, 0..255.
inline Int4 PackGrey(Int4 grey) { return PackPixels(grey, grey, grey); }

/// Four display pixels from colour values clamped to 0..1.
inline Int4 PackUnitColour(Float4 red, Float4 green, Float4 blue)
{
    return PackPixels(UnitToByte(red), UnitToByte(green), UnitToByte(blue));
}

/// Writes the pixels of consecutive groups, `pixelsOf(k)` for k = 0, 1, ..., into the
/// display row by row: `height` rows of width / 4 groups, one aligned 16-byte store per
/// group. After a row the write position moves on by (stride - 4 width) / 16 whole vectors,
/// so with a width that is a multiple of 4 and a stride that is a multiple of 16, row y
/// starts at data + y stride. A stride below 4 width (rows that would overlap, or a stride
/// left at 0) counts as 4 width. Stops after `groupCount` groups, so a display larger than
/// the frame it shows is never fed from past the frame's end. The display data must be
/// 16-byte aligned; its bytes per pixel are not read, pixels are always 4 bytes.
template <class PixelsOf>
void WriteDisplayRows(FrameBuffer& display, std::size_t groupCount, PixelsOf pixelsOf)
{
    if (!display.data) return;
    auto* position = static_cast<unsigned char*>(display.data);
    const int groupsPerRow = display.width / 4;
    // Whole vectors: the spare bytes of a row are rounded down to a multiple of 16.
    const std::ptrdiff_t rowBytes = 4 * static_cast<std::ptrdiff_t>(display.width);
    const std::ptrdiff_t rowGap = std::max<std::ptrdiff_t>(display.stride - rowBytes, 0) / 16 * 16;
    std::size_t k = 0;
    for (int y = 0; y < display.height; ++y) {
        for (int column = 0; column < groupsPerRow; ++column) {
            if (k == groupCount) return;
            pixelsOf(k++).Store(reinterpret_cast<int*>(position));
            position += 16;
        }
        position += rowGap;
    }
}

/// Writes the pixels of `groupCount` consecutive groups one after another from the start of
/// the display's data, 16 bytes a group, bytes blue, green, red, 0, without regard to the
/// display's stride. At most the display's (width x height) / 4 groups are written, so a
/// display smaller than the frame is not overrun. Returns the number of groups written:
/// pixelsOf has been called for groups 0 up to it.
template <class PixelsOf>
std::size_t WriteDisplayLinear(FrameBuffer& display, std::size_t groupCount, PixelsOf pixelsOf)
{
    if (!display.data) return 0;
    auto* position = static_cast<unsigned char*>(display.data);
    const std::size_t written = std::min(groupCount, PixelCount(display.width, display.height) / 4);
    for (std::size_t k = 0; k < written; ++k, position += 16) pixelsOf(k).StoreUnaligned(position);
    return written;
}

}  // namespace kx::frame
