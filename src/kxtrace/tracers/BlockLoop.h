#pragma once
// The block loop of the shading kinds: every kind cuts its band into 4x4-pixel blocks,
// shares them with the other instances through the work counters, shoots one packet of 16
// primary rays per block and hands the hits to its own shading.
#include <new>
#include <type_traits>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/framework/HostedScene.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxQueue.h"
#include "kxtrace/framework/KxTracer.h"

namespace kx {

/// Primary rays of one frame. Columns are sampled at pixel centres, rows at their lower edge;
/// directions are not normalised.
class PrimaryRays {
public:
    PrimaryRays(const KxCameraPerspective& camera, const FrameBuffer& frame)
        : origin_(Splat(camera.position)),
          columnStep_(Divided(camera.horizontalSpan, static_cast<float>(frame.width))),
          rowStep_(Divided(camera.verticalSpan, static_cast<float>(frame.height)))
    {
        const KxVec3f first = camera.corner + rowStep_ * static_cast<float>(frame.firstRow);
        const KxVec3f lanes[4] = {first + columnStep_ * 0.5f, first + columnStep_ * 1.5f, first + columnStep_ * 2.5f,
                                  first + columnStep_ * 3.5f};
        base_ = Gather(lanes);
    }

    /// The common origin and the 16 directions of the block at column x, band row y:
    /// group g is row y + g, lane l column x + l.
    void Aim(KxSSEIBlock& block, int x, int y) const
    {
        block.origin = origin_;
        KxSSEVec3f d = base_ + Splat(columnStep_ * static_cast<float>(x) + rowStep_ * static_cast<float>(y));
        const KxSSEVec3f down = Splat(rowStep_);
        for (KxSSERayGroup& group : block.group) {
            group.dir = d;
            d = d + down;
        }
    }

    const KxSSEVec3f& Origin() const { return origin_; }
    /// The change of a primary direction from one column to the next, and from one row to the next.
    const KxVec3f& ColumnStep() const { return columnStep_; }
    const KxVec3f& RowStep() const { return rowStep_; }

private:
    static KxVec3f Divided(const KxVec3f& v, float by) { return {v.x / by, v.y / by, v.z / by}; }

    KxSSEVec3f origin_;
    KxSSEVec3f base_;
    KxVec3f columnStep_, rowStep_;
};

/// The vectors of group column x / 4 of band row `row`: bytesPerPixel / 4 vectors of four floats.
inline float* GroupRecord(const FrameBuffer& frame, int x, int row)
{
    char* rowStart = static_cast<char*>(frame.data) + static_cast<size_t>(row) * frame.width * frame.bytesPerPixel;
    return reinterpret_cast<float*>(rowStart + static_cast<size_t>(x) * frame.bytesPerPixel);
}

/// True when `tracer` can render `frame` of `scene`: a band of whole blocks, a camera, a scene
/// without rectangle occluders. Otherwise reports why, naming `kind`, and returns false.
inline bool CanRender(const KxTracer& tracer, const FrameBuffer& frame, const KxSceneObject* scene, const char* kind)
{
    if (!IsBlockBand(frame, kind)) return false;
    if (!tracer.GetCamera() || !scene) {
        report("%s: no camera or scene to render\n", kind);
        return false;
    }
    return !RefusesQuadOccluders(*scene, kind);
}

/// Runs `render` and returns its result. A failed allocation inside it is reported, naming
/// `kind`, and gives 0: nothing is thrown across the library's interface.
template <class Render>
int RenderOrReportMemory(const char* kind, Render&& render) noexcept
{
    try {
        return render();
    } catch (const std::bad_alloc&) {
        report("%s: not enough memory to render the frame\n", kind);
        return 0;
    }
}

/// For every block this instance claims: aims the 16 primary rays, finds their nearest hits
/// (preset: no hit, object 0) and calls shade(block, x, y), or shade(block, x, y, primary)
/// where the kind also needs the frame's primary rays. Returns 1, or 0 after reporting a
/// frame it cannot render.
template <class Shade>
int RenderBlocks(const KxTracer& tracer, const FrameBuffer& frame, KxSceneObject* scene, const char* kind,
                 Shade&& shade)
{
    if (!CanRender(tracer, frame, scene, kind)) return 0;
    const PrimaryRays primary(*tracer.GetCamera(), frame);
    ForEachClaimedBlock(tracer, frame.width, frame.rowCount, [&](int x, int y) {
        alignas(16) KxSSEIBlock block;
        primary.Aim(block, x, y);
        PresetHits(block);
        scene->IntersectEyeBlock(block);
        if constexpr (std::is_invocable_v<Shade, KxSSEIBlock&, int, int, const PrimaryRays&>)
            shade(block, x, y, primary);
        else
            shade(block, x, y);
    });
    return 1;
}

}  // namespace kx
