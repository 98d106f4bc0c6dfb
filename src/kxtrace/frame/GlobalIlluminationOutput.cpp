#include "kxtrace/frame/GlobalIlluminationOutput.h"

#include <algorithm>
#include <span>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/frame/BoxFilter.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameStatistics.h"
#include "kxtrace/frame/PixelPacker.h"

namespace kx::frame {
namespace {

/// Scale of the world's filter radius to the indirect colour's box radius.
constexpr int kFilterRadiusScale = 4;

/// A group of a "KxTracerGI" frame.
struct GlobalIlluminationGroup {
    ColourGroup direct, indirect, surface;
    Float4 unread[3];
};
static_assert(sizeof(GlobalIlluminationGroup) == 192, "twelve vectors per group of four pixels");

ColourGroup Finite(const ColourGroup& c) { return {FiniteOrZero(c.r), FiniteOrZero(c.g), FiniteOrZero(c.b)}; }

/// Box-filters one channel of the indirect colour in place; false when memory is short.
template <class Channel>
bool FilterChannel(std::span<GlobalIlluminationGroup> groups, int width, int height, int radius, Channel channel)
{
    BoxFilter filter(width, height);
    if (!filter.Ready()) return false;
    std::span<float> plane = filter.Plane();
    for (std::size_t k = 0; k < groups.size(); ++k)
        for (int l = 0; l < 4; ++l) plane[4 * k + l] = channel(groups[k])[l];
    filter.Apply(radius);
    for (std::size_t k = 0; k < groups.size(); ++k) channel(groups[k]) = Float4::LoadUnaligned(&plane[4 * k]);
    return true;
}

}  // namespace
}  // namespace kx::frame

void UpdateFrameGI(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx;
    using namespace kx::frame;
    std::span<GlobalIlluminationGroup> groups = GroupsOf<GlobalIlluminationGroup>(source);
    if (groups.empty()) return;
    const int w = source.width, h = source.height;

    // Not-a-number and infinite samples count as 0 before any sum or filter sees them.
    for (GlobalIlluminationGroup& g : groups) {
        g.direct = Finite(g.direct);
        g.indirect = Finite(g.indirect);
        g.surface = Finite(g.surface);
    }

    // The indirect colour, smoothed, on the surface it lights.
    // A window reaching past the frame is clipped to it, so a radius beyond the frame's
    // larger side changes nothing; capping it there keeps the scaled radius inside an int.
    if (const int radius = kFilterRadiusScale * std::min(world.filterRadius, std::max(w, h)); radius > 0) {
        const bool filtered = FilterChannel(groups, w, h, radius, [](auto& g) -> Float4& { return g.indirect.r; }) &&
                              FilterChannel(groups, w, h, radius, [](auto& g) -> Float4& { return g.indirect.g; }) &&
                              FilterChannel(groups, w, h, radius, [](auto& g) -> Float4& { return g.indirect.b; });
        if (!filtered) {
            report("UpdateFrameGI: not enough memory to filter a %ix%i frame; nothing shown\n", w, h);
            return;
        }
    }
    for (GlobalIlluminationGroup& g : groups)
        g.indirect = {g.indirect.r * g.surface.r, g.indirect.g * g.surface.g, g.indirect.b * g.surface.b};

    // Combine by the output mode.
    Float4 largest = Float4::Zero();
    for (const GlobalIlluminationGroup& g : groups) largest = Max(largest, FiniteLuminance(g.direct));
    const float maxD = HorizontalMax(largest)[0];
    float indirectSum = 0;
    for (const GlobalIlluminationGroup& g : groups) indirectSum += LaneSum(FiniteLuminance(g.indirect));
    const float mI = indirectSum / (PixelCountAsFloat(w, h) * world.exposure);
    if (world.giOutputMode == 0 && mI > 0) {
        const Float4 share(1.0f / mI);
        const Float4 weight(maxD > 0 ? maxD * world.indirectWeight : 1.0f);
        for (GlobalIlluminationGroup& g : groups) {
            // i / mI capped at 1, a NaN quotient as 0.
            g.direct = g.direct + weight * ColourGroup{Saturate(g.indirect.r * share), Saturate(g.indirect.g * share),
                                                       Saturate(g.indirect.b * share)};
        }
    } else if (world.giOutputMode == 2) {
        for (GlobalIlluminationGroup& g : groups) g.direct = g.indirect;
    }

    // Display pixels scaled by the mean luminance.
    float directSum = 0;
    for (const GlobalIlluminationGroup& g : groups) directSum += LaneSum(FiniteLuminance(g.direct));
    const Float4 scale(1.0f / (directSum / (PixelCountAsFloat(w, h) * world.brightnessKey)));
    WriteDisplayLinear(destination, groups.size(), [&](std::size_t k) {
        const ColourGroup& c = groups[k].direct;
        return PackUnitColour(Saturate(c.r * scale), Saturate(c.g * scale), Saturate(c.b * scale));
    });
}
