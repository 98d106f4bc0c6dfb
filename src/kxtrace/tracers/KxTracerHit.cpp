#include "kxtrace/tracers/KxTracerHit.h"

#include <new>
#include <span>

#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/PixelPacker.h"
#include "kxtrace/tracers/BlockLoop.h"

using kx::Float4;

KxTracer* KxTracerHit::Create() { return new (std::nothrow) KxTracerHit; }

int KxTracerHit::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    return kx::RenderBlocks(*this, frame, scene, "Hit", [&](const KxSSEIBlock& block, int x, int y) {
        for (int g = 0; g < 4; ++g) {
            const KxSSEIntersection& hit = block.hit[g];
            float* record = kx::GroupRecord(frame, x, y + g);
            const Float4 t = Float4::Load(hit.t);
            // The point just before the surface, as the shading kinds place it.
            const KxSSEVec3f p = block.origin + block.group[g].dir * (kx::kSSE.surfaceShare * t);
            t.Store(record);
            p.x.Store(record + 4);
            p.y.Store(record + 8);
            p.z.Store(record + 12);
            kx::Int4::Load(hit.id).Store(reinterpret_cast<int*>(record + 16));
            kx::Int4::Load(hit.obj).Store(reinterpret_cast<int*>(record + 20));
        }
    });
}

void UpdateFrameDepth(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld&)
{
    using namespace kx::frame;
    using kx::Int4;
    struct Group {
        Float4 d, x, y, z;
        Int4 t, object;
    };
    const std::span<const Group> groups = GroupsOf<const Group>(source);

    // The farthest hit; a distance that is not a number loses every comparison.
    Float4 farthest = Float4::Zero();
    for (const Group& g : groups) farthest = kx::Max(kx::Select(g.t == Int4(-1), Float4::Zero(), g.d), farthest);
    const Float4 maxD(kx::HorizontalMax(farthest)[0]);

    // Grey d / maxD x 255, truncated (0 / 0 of a frame of hits at distance 0 shows black);
    // misses pure red. Pixels follow one another in memory order, whatever the stride.
    constexpr int kMissRed = 0x00FF0000;
    WriteDisplayLinear(destination, groups.size(), [&](std::size_t k) {
        const Group& g = groups[k];
        return kx::Select(g.t == Int4(-1), Int4(kMissRed), PackGrey(ScaledToByte(g.d / maxD * Float4(255.0f))));
    });
}
