#pragma once
// Colour frames shown against their mean luminance: a pixel at the mean shows at the world's
// `brightnessKey` of full scale.
#include <span>

#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameStatistics.h"
#include "kxtrace/frame/PixelPacker.h"

namespace kx::frame {

/// What becomes of the frame's colours once they are shown.
enum class KeepNormalised { No, Yes };

/// Divides every component by d = mean luminance / key (components that are not finite
/// count as 0 in the mean), clamps it to 0..1 and shows it, pixels one after another from the
/// start of the display. A NaN quotient (0 / 0 in a black frame) shows black, a negative
/// component 0. With KeepNormalised::Yes the clamped values are written back into the whole
/// frame, also where a display smaller than the frame shows none of them.
template <class Group>
void ShowByMeanLuminance(std::span<Group> frame, int width, int height, float key, FrameBuffer& display,
                         KeepNormalised keep = KeepNormalised::No)
{
    const Float4 d(LuminanceSum(frame) / (PixelCountAsFloat(width, height) * key));
    const auto shown = [&](std::size_t k) {
        Group& group = frame[k];
        const Float4 r = Saturate(group.r / d), g = Saturate(group.g / d), b = Saturate(group.b / d);
        if (keep == KeepNormalised::Yes) group.r = r, group.g = g, group.b = b;
        return PackUnitColour(r, g, b);
    };
    const std::size_t written = WriteDisplayLinear(display, frame.size(), shown);
    if (keep == KeepNormalised::Yes)
        for (std::size_t k = written; k < frame.size(); ++k) shown(k);
}

}  // namespace kx::frame
