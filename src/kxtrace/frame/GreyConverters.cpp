// Grey pictures of one value per pixel: triangle indices and light values.
#include <span>

#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameSettings.h"
#include "kxtrace/frame/FrameStatistics.h"
#include "kxtrace/frame/PixelPacker.h"

namespace kx::frame {
namespace {

/// The largest of 0 and every index.
int LargestIndex(std::span<const Int4> indices)
{
    Int4 largest = Int4::Zero();
    for (Int4 index : indices) largest = Select(index > largest, index, largest);
    int m = 0;
    for (int lane = 0; lane < 4; ++lane) m = largest[lane] > m ? largest[lane] : m;
    return m;
}

}  // namespace
}  // namespace kx::frame

void UpdateFrameEmpty(const KxTracer*, const FrameBuffer&, FrameBuffer&, KxWorld&) {}

void UpdateFrameIndex(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld&)
{
    using namespace kx::frame;
    using kx::Float4;
    std::span<const kx::Int4> indices = GroupsOf<kx::Int4>(source);
    const int largest = LargestIndex(indices);
    // With no index above 0 every pixel is black rather than 0 x infinity.
    const Float4 scale(largest > 0 ? 255.0f / static_cast<float>(largest) : 0.0f);
    // A miss (-1) gives a negative product, clamped to 0 before the conversion to int.
    WriteDisplayRows(destination, indices.size(),
                     [&](std::size_t k) { return PackGrey(ScaledToByte(kx::ToFloat(indices[k]) * scale)); });
}

void UpdateFrameLight(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    using kx::Float4;
    std::span<const Float4> light = GroupsOf<Float4>(source);
    const float w = static_cast<float>(source.width), h = static_cast<float>(source.height);
    // A black frame has total 0 and s infinite: 0 x infinity is NaN, which shows black.
    const Float4 s(255.0f * (h * FrameSettingsOf(world).brightnessKey * w) / ValueSum(light));
    WriteDisplayRows(destination, light.size(), [&](std::size_t k) { return PackGrey(ScaledToByte(light[k] * s)); });
}
