#pragma once
// The group view of tracer frames. A tracer frame stores, for every 4 horizontally adjacent
// pixels, a fixed record of four-lane vectors; lane i of each vector is pixel i of the four,
// and the records of all rows follow one another without gaps. A frame of W x H pixels holds
// (W x H) / 4 whole groups; the last (W x H) mod 4 pixels belong to none.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/Lanes.h"

namespace kx::frame {

/// "[RGB]xW/4xH": the colour of four pixels.
struct ColourGroup {
    Float4 r, g, b;
};
static_assert(sizeof(ColourGroup) == 48);

inline ColourGroup operator+(const ColourGroup& a, const ColourGroup& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline ColourGroup operator*(Float4 s, const ColourGroup& a) { return {s * a.r, s * a.g, s * a.b}; }
inline ColourGroup operator*(float s, const ColourGroup& a) { return Float4(s) * a; }

/// "[RGBUVT]xW/4xH": the light arriving at four hits, their barycentric coordinates and
/// their triangle record indices (-1 where the ray missed).
struct LitHitGroup {
    Float4 r, g, b;
    Float4 u, v;
    Int4 t;
};
static_assert(sizeof(LitHitGroup) == 96);

/// Where "ShadowMatSpecLt" keeps its reflection levels, for the tracer that writes them and
/// the converter that reads them: one plane per level, level 0 first, each plane W / 4
/// groups a row for the frame's H rows. The tracer renders only widths of whole groups.
struct LevelPlanes {
    std::size_t groupsPerRow;  ///< W / 4
    std::size_t planeGroups;   ///< groups of one level: (W / 4) x H

    LevelPlanes(int width, int height)
        : groupsPerRow(width > 0 ? static_cast<std::size_t>(width / 4) : 0),
          planeGroups(height > 0 ? groupsPerRow * static_cast<std::size_t>(height) : 0)
    {
    }

    /// The group of level `level` that holds pixel column x of row `row`.
    std::size_t GroupAt(int level, int row, int x) const
    {
        return static_cast<std::size_t>(level) * planeGroups + static_cast<std::size_t>(row) * groupsPerRow +
               static_cast<std::size_t>(x / 4);
    }
};

/// Luminance weights of every statistic and tone curve of the frame output.
inline constexpr float kLumaRed = 0.2125f;
inline constexpr float kLumaGreen = 0.7154f;
inline constexpr float kLumaBlue = 0.0721f;

/// Pixels of a width x height frame, 0 for an empty or negative size.
inline std::size_t PixelCount(int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

/// The frame's pixel count as a float, the divisor of its means.
inline float PixelCountAsFloat(int width, int height) { return static_cast<float>(PixelCount(width, height)); }

/// The whole groups of a frame of the given size whose records are of type `Group`, read
/// from its data; empty when the data is null or the size empty. The frame is passed by
/// const reference but its data is writable: some converters use it as working storage.
template <class Group>
std::span<Group> GroupsOf(const FrameBuffer& frame, int width, int height)
{
    if (!frame.data) return {};
    return {static_cast<Group*>(frame.data), PixelCount(width, height) / 4};
}

/// The same with the frame's own width and height.
template <class Group>
std::span<Group> GroupsOf(const FrameBuffer& frame)
{
    return GroupsOf<Group>(frame, frame.width, frame.height);
}

/// Lanes of `x` with every NaN or infinite lane replaced by 0: how a statistic of the
/// frame output counts a sample that is not a number, so that one bad pixel cannot turn a
/// whole picture white, black or NaN.
inline Float4 FiniteOrZero(Float4 x) { return Keep(IsFinite(x), x); }

/// Luminance of four pixels, 0.2125 R + 0.7154 G + 0.0721 B, summed left to right.
inline Float4 Luminance(Float4 r, Float4 g, Float4 b)
{
    return Float4(kLumaRed) * r + Float4(kLumaGreen) * g + Float4(kLumaBlue) * b;
}

/// Luminance of a group for the statistics: components that are not finite count as 0.
template <class Group>
Float4 FiniteLuminance(const Group& group)
{
    return Luminance(FiniteOrZero(group.r), FiniteOrZero(group.g), FiniteOrZero(group.b));
}

/// The four lanes added in lane order.
inline float LaneSum(Float4 a) { return ((a[0] + a[1]) + a[2]) + a[3]; }

}  // namespace kx::frame
