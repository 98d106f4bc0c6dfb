// In-place processing of colour frames: the 17 x 17 box filter, the clamp at ten times the
// mean luminance, and additive noise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kxtrace/common/Report.h"
#include "kxtrace/frame/BoxFilter.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameOutput.h"
#include "kxtrace/frame/FrameOutputState.h"
#include "kxtrace/frame/FrameSettings.h"
#include "kxtrace/frame/FrameStatistics.h"

namespace kx::frame {
namespace {

/// Half the side of the colour filter's window: 17 x 17 taps.
constexpr int kFilterRadius = 8;
/// The luminance clamp's limit in multiples of the frame's mean luminance.
constexpr float kLuminanceLimit = 10.0f;

/// The noise generator: a 31-bit linear congruential sequence restarted from the same seed
/// on every call, so that the noise pattern stays still from frame to frame.
class NoiseSequence {
public:
    /// The next value u in 0..1 (the conversion to float may round 2^31 - 1 up to 2^31).
    float Next()
    {
        state_ = (state_ * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return static_cast<float>(state_) * 0x1p-31f;
    }

private:
    uint32_t state_ = 13;
};

/// One channel of every group into the filter's plane, lane i of group k at 4k + i, and back.
/// The plane's last (W x H) mod 4 values belong to no group and stay 0.
void ExtractChannel(std::span<const ColourGroup> frame, Float4 ColourGroup::*channel, std::span<float> plane)
{
    std::fill(plane.begin(), plane.end(), 0.0f);
    for (std::size_t k = 0; k < frame.size(); ++k) (frame[k].*channel).StoreUnaligned(&plane[4 * k]);
}

void WriteBackChannel(std::span<const float> plane, Float4 ColourGroup::*channel, std::span<ColourGroup> frame)
{
    for (std::size_t k = 0; k < frame.size(); ++k) frame[k].*channel = Float4::LoadUnaligned(&plane[4 * k]);
}

/// The noise amplitude, mean luminance x exposure x noiseAmplitude, measured on the first
/// frame whose mean is above 0 and whose amplitude is finite; 0 until then.
float NoiseAmplitude(OneTimeFactor& factor, std::span<const ColourGroup> frame, const FrameBuffer& source,
                     const FrameSettings& settings)
{
    if (factor.measured) return factor.value;
    const float mean = MeanLuminance(frame, source.width, source.height);
    const float amplitude = mean * settings.exposure * settings.noiseAmplitude;
    if (!(mean > 0.0f) || !std::isfinite(amplitude)) return 0.0f;
    factor = {true, amplitude};
    return amplitude;
}

}  // namespace
}  // namespace kx::frame

void UpdateFrameFilterBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    using namespace kx::frame;
    std::span<ColourGroup> frame = GroupsOf<ColourGroup>(source);
    if (frame.empty()) return;
    BoxFilter filter(source.width, source.height);
    if (!filter.Ready()) {
        report("UpdateFrameFilterBuffer: not enough memory to filter a %ix%i frame; left as it is\n", source.width,
               source.height);
        return;
    }
    for (auto channel : {&ColourGroup::r, &ColourGroup::g, &ColourGroup::b}) {
        ExtractChannel(frame, channel, filter.Plane());
        filter.Apply(kFilterRadius);
        WriteBackChannel(filter.Plane(), channel, frame);
    }
}

void UpdateFrameNormalizeFrameBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    using namespace kx::frame;
    using kx::Float4;
    std::span<ColourGroup> frame = GroupsOf<ColourGroup>(source);
    if (frame.empty()) return;
    const Float4 limit(kLuminanceLimit * MeanLuminance(frame, source.width, source.height));
    // c < limit is false for a NaN c, which therefore becomes the limit.
    auto clamp = [&](Float4 c) { return kx::Select(c < limit, c, limit); };
    for (ColourGroup& group : frame) group = {clamp(group.r), clamp(group.g), clamp(group.b)};
}

void UpdateFrameRandomizeFrameBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld& world)
{
    using namespace kx::frame;
    using kx::Float4;
    std::span<ColourGroup> frame = GroupsOf<ColourGroup>(source);
    if (frame.empty()) return;
    const float amplitude = NoiseAmplitude(FrameOutput().noiseAmplitude, frame, source, FrameSettingsOf(world));
    NoiseSequence noise;
    for (ColourGroup& group : frame) {
        // The draws fill the lanes from the last to the first.
        const float u3 = noise.Next(), u2 = noise.Next(), u1 = noise.Next(), u0 = noise.Next();
        const Float4 n = Float4(u0, u1, u2, u3) * Float4(amplitude);
        group = {group.r + n, group.g + n, group.b + n};
    }
}
