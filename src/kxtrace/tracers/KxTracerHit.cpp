#include "kxtrace/tracers/KxTracerHit.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "kxtrace/common/SSEConstants.h"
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
    struct Group {
        float d[4], x[4], y[4], z[4];
        int t[4], object[4];
    };
    const auto* groups = static_cast<const Group*>(source.data);
    const int count = source.width * source.height / 4;
    float farthest = 0;
    for (int k = 0; k < count; ++k)
        for (int lane = 0; lane < 4; ++lane)
            if (groups[k].t[lane] != -1) farthest = std::max(farthest, groups[k].d[lane]);

    auto* pixel = static_cast<uint32_t*>(destination.data);
    constexpr uint32_t kMissRed = 0x00FF0000;
    for (int k = 0; k < count; ++k)
        for (int lane = 0; lane < 4; ++lane) {
            uint32_t& out = pixel[4 * k + lane];
            if (groups[k].t[lane] == -1) {
                out = kMissRed;
                continue;
            }
            // Clamp before converting: a NaN or an overflow has no integer value.
            const float scaled = groups[k].d[lane] / farthest * 255.0f;
            const uint32_t grey = scaled >= 0 && scaled <= 255.0f ? static_cast<uint32_t>(scaled) & 0xFF : 0;
            out = grey | grey << 8 | grey << 16;
        }
}
