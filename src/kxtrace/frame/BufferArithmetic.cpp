// Arithmetic between a colour frame and its stencil buffer, group by group, and the
// compositions that show its results.
#include <cstddef>
#include <span>

#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameOutput.h"
#include "kxtrace/frame/FrameSettings.h"

namespace kx::frame {
namespace {

/// Runs `op(S[k], A[k])` over the source's groups and as many of its stencil buffer's. Does
/// nothing when the source has no stencil buffer or one that holds fewer groups.
template <class Op>
void WithStencil(const FrameBuffer& source, Op op)
{
    // Takes its size from the source's own width and height; the trailing (W x H) mod 4 pixels
    // belong to no group and are never touched.
    std::span<ColourGroup> frame = GroupsOf<ColourGroup>(source);
    if (frame.empty() || !source.aux) return;
    std::span<ColourGroup> stencil = GroupsOf<ColourGroup>(*source.aux);
    // Both buffers are walked with one index, so a shorter stencil buffer would be overrun. Only
    // group counts are compared: an 8 x 2 and a 4 x 4 buffer both hold 4 groups and pair up in
    // storage order.
    if (stencil.size() < frame.size()) return;
    for (std::size_t k = 0; k < frame.size(); ++k) op(frame[k], stencil[k]);
}

/// A = 0.5 A, the first step of the running average.
void HalveStencilBuffer(const FrameBuffer& source)
{
    WithStencil(source, [](const ColourGroup&, ColourGroup& a) { a = 0.5f * a; });
}

}  // namespace
}  // namespace kx::frame

using kx::frame::ColourGroup;
using kx::frame::WithStencil;

void UpdateFrameCopyToStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    WithStencil(source, [](const ColourGroup& s, ColourGroup& a) { a = s; });
}

// Writes into the source although it arrives as a const reference: the constness covers the
// FrameBuffer record, not the pixels its data points to.
void UpdateFrameCopyFromStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    WithStencil(source, [](ColourGroup& s, const ColourGroup& a) { s = a; });
}

void UpdateFrameCopyHalfToStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    WithStencil(source, [](const ColourGroup& s, ColourGroup& a) { a = 0.5f * s; });
}

void UpdateFrameCopyHalfFromStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    WithStencil(source, [](ColourGroup& s, const ColourGroup& a) { s = 0.5f * a; });
}

// Each call adds one more frame to the sum already held, so the stencil buffer needs a starting
// value, for example from UpdateFrameCopyToStencilBuffer.
void UpdateFrameAddToStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    WithStencil(source, [](const ColourGroup& s, ColourGroup& a) { a = a + s; });
}

void UpdateFrameAddFromStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    WithStencil(source, [](ColourGroup& s, const ColourGroup& a) { s = s + a; });
}

void UpdateFrameAddHalfToStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    WithStencil(source, [](const ColourGroup& s, ColourGroup& a) { a = a + 0.5f * s; });
}

void UpdateFrameAddHalfFromStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&)
{
    // The frame is lifted by 1.2, not halved; the stencil buffer is added unscaled.
    WithStencil(source, [](ColourGroup& s, const ColourGroup& a) { s = 1.2f * s + a; });
}

void UpdateFrameCopyAverage(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    std::span<const ColourGroup> frame = kx::frame::GroupsOf<ColourGroup>(source);
    std::span<ColourGroup> average = kx::frame::GroupsOf<ColourGroup>(destination);
    // A larger destination is accepted; its groups past the source's count keep their old values.
    if (average.size() < frame.size()) return;
    // With a frameCount of 4 the scale is 0.25, so a summed component of 6 is stored as 1.5.
    const float scale = 1.0f / kx::frame::FrameSettingsOf(world).frameCount;
    for (std::size_t k = 0; k < frame.size(); ++k) average[k] = scale * frame[k];
}

// Without a usable stencil buffer both steps return early and the destination keeps its previous
// pixels.
void UpdateFrameOutput(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    UpdateFrameCopyToStencilBuffer(tracer, source, destination, world);
    UpdateFrameStencilToDstBuffer(tracer, source, destination, world);
}

void UpdateFrameAddAndOutput(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    UpdateFrameAddToStencilBuffer(tracer, source, destination, world);
    // The stencil buffer keeps the undivided sum; the division by frameCount happens only in the
    // displayed pixels.
    UpdateFrameStencilToDstBuffer(tracer, source, destination, world);
}

void UpdateFrameReduceAddAndOutput(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    // Halving must come before the addition. With A = 8 and S = 4 this gives 4 + 2 = 6, the mean
    // of both; the reverse order would give (8 + 2) / 2 = 5. Repeated calls halve the weight of
    // each older frame again.
    kx::frame::HalveStencilBuffer(source);
    UpdateFrameAddHalfToStencilBuffer(tracer, source, destination, world);
    UpdateFrameStencilToDstBuffer(tracer, source, destination, world);
}

void UpdateFrameFilterAndOutput(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    UpdateFrameFilterBuffer(tracer, source, destination, world);
    // Shows the source through the tone curve, not the stencil buffer, so the exposure kept for
    // stencil pictures plays no part here.
    UpdateFrameLtSpecInst(tracer, source, destination, world);
}
