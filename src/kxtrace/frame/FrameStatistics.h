#pragma once
// The statistics by which the converters scale a frame. Every one of them counts a
// component that is NaN or infinite as 0 (FiniteOrZero), so that one bad sample changes a
// statistic no more than one black pixel would.
#include <span>

#include "kxtrace/frame/FrameGroups.h"

namespace kx::frame {

/// Sum of the luminance of all groups, one sum per lane, summed in group order.
template <class Group>
Float4 LuminanceSums(std::span<Group> groups)
{
    Float4 sum = Float4::Zero();
    for (const Group& group : groups) sum += FiniteLuminance(group);
    return sum;
}

/// Sum of the luminance of all pixels of the groups.
template <class Group>
float LuminanceSum(std::span<Group> groups)
{
    return LaneSum(LuminanceSums(groups));
}

/// Mean luminance of a width x height frame: the sum over its groups divided by width x
/// height. NaN for an empty frame (0 / 0), which every caller treats as "no mean".
template <class Group>
float MeanLuminance(std::span<Group> groups, int width, int height)
{
    return LuminanceSum(groups) / PixelCountAsFloat(width, height);
}

/// The largest luminance of any pixel, starting from 0.
template <class Group>
float MaxLuminance(std::span<Group> groups)
{
    Float4 largest = Float4::Zero();
    for (const Group& group : groups) largest = Max(largest, FiniteLuminance(group));
    return HorizontalMax(largest)[0];
}

/// Sum of one float per pixel, as "[L]xW/4xH" stores it.
inline float ValueSum(std::span<const Float4> values)
{
    Float4 sum = Float4::Zero();
    for (Float4 value : values) sum += FiniteOrZero(value);
    return LaneSum(sum);
}

}  // namespace kx::frame
