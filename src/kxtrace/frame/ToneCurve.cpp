// Colour pictures through a luminance tone curve whose white point is the frame's brightest
// pixel or a set white level.
#include <cmath>
#include <span>

#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameSettings.h"
#include "kxtrace/frame/FrameStatistics.h"
#include "kxtrace/frame/PixelPacker.h"

namespace kx::frame {
namespace {

/// The luminance shown as white: the set white level when it is a positive number, else the
/// frame's largest luminance, else (a black frame) 1.
float WhitePoint(std::span<const ColourGroup> frame, float whiteLevel)
{
    if (whiteLevel > 0.0f && std::isfinite(whiteLevel)) return whiteLevel;
    const float largest = MaxLuminance(frame);
    return largest > 0.0f && std::isfinite(largest) ? largest : 1.0f;
}

/// The curve y = k c / ((k - 1) c + m), which maps 0 to 0 and m to 1 and is the straight line
/// c / m for k = 1. With k below 1 its denominator turns negative above m / (1 - k), so the
/// ends are set outright: c >= m is white and c <= 0 black, and between them the
/// denominator is above k m > 0. The quotient uses the refined reciprocal estimate; a NaN c
/// passes both tests and its NaN result is clamped to 0.
struct ToneCurve {
    Float4 k, m;

    Float4 operator()(Float4 c) const
    {
        const Float4 kc = k * c;
        const Float4 y = kc * Rcp((kc - c) + m);
        const Float4 ends = Select(c >= m, kSSE.one, Float4::Zero());
        return Saturate(Select((c >= m) | (c <= Float4::Zero()), ends, y));
    }
};

}  // namespace
}  // namespace kx::frame

void UpdateFrameLtSpecInst(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    using kx::Float4;
    std::span<const ColourGroup> frame = GroupsOf<ColourGroup>(source);
    const FrameSettings settings = FrameSettingsOf(world);
    const ToneCurve curve{Float4(settings.brightnessKey), Float4(WhitePoint(frame, settings.whiteLevel))};
    WriteDisplayRows(destination, frame.size(), [&](std::size_t k) {
        const ColourGroup& group = frame[k];
        return PackUnitColour(curve(group.r), curve(group.g), curve(group.b));
    });
}
