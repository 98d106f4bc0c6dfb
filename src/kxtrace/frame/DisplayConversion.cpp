// Colour frames shown as display pixels, with an exposure measured once and a fixed
// tone curve that brightens the darks: t = 1 - (1 - x)^2.
#include <cmath>
#include <span>

#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameOutput.h"
#include "kxtrace/frame/FrameOutputState.h"
#include "kxtrace/frame/FrameSettings.h"
#include "kxtrace/frame/FrameStatistics.h"
#include "kxtrace/frame/PixelPacker.h"

namespace kx::frame {
namespace {

/// The exposure factor e = 1 / (mean luminance x exposure) of one function: measured on the
/// first frame that gives a usable one, then kept. A black first frame would otherwise fix e
/// at infinity for the life of the process; such a frame (mean not above 0, or e not finite
/// and positive) is shown black and the next one is measured again.
float ExposureFactor(OneTimeFactor& factor, std::span<const ColourGroup> frame, int width, int height, float exposure)
{
    if (factor.measured) return factor.value;
    const float mean = MeanLuminance(frame, width, height);
    const float e = 1.0f / (mean * exposure);
    if (!(mean > 0.0f) || !std::isfinite(e) || !(e > 0.0f)) return 0.0f;
    factor = {true, e};
    return e;
}

/// The display curve of one channel: x = c s clamped to 0..1 (NaN as 0, +inf as 1), then
/// 1 - (1 - x)^2.
Float4 DisplayCurve(Float4 c, Float4 scale)
{
    const Float4 x = Saturate(c * scale);
    const Float4 dark = Float4(1.0f) - x;
    return Float4(1.0f) - dark * dark;
}

void ShowColourFrame(std::span<const ColourGroup> frame, float scale, FrameBuffer& display)
{
    const Float4 s(scale);
    WriteDisplayRows(display, frame.size(), [&](std::size_t k) {
        const ColourGroup& group = frame[k];
        return PackUnitColour(DisplayCurve(group.r, s), DisplayCurve(group.g, s), DisplayCurve(group.b, s));
    });
}

/// Measures (once) and shows a frame of the given size with one function's exposure.
void ShowWithExposure(OneTimeFactor& exposure, std::span<const ColourGroup> frame, int width, int height,
                      FrameBuffer& display, const KxWorld& world)
{
    const FrameSettings settings = FrameSettingsOf(world);
    const float e = ExposureFactor(exposure, frame, width, height, settings.exposure);
    ShowColourFrame(frame, (1.0f / settings.frameCount) * e, display);
}

}  // namespace
}  // namespace kx::frame

void UpdateFrameBufferToDstBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    ShowWithExposure(FrameOutput().bufferExposure, GroupsOf<ColourGroup>(source), source.width, source.height,
                     destination, world);
}

void UpdateFrameStencilToDstBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    if (!source.aux) return;
    const FrameBuffer& stencil = *source.aux;
    std::span<const ColourGroup> groups = GroupsOf<ColourGroup>(stencil);
    if (groups.empty() || groups.size() < GroupsOf<ColourGroup>(source).size()) return;
    ShowWithExposure(FrameOutput().stencilExposure, groups, stencil.width, stencil.height, destination, world);
}
