#include "kxtrace/tracers/KxTracerLtSpecular.h"

#include <cstddef>
#include <new>

#include "kxtrace/tracers/MirrorLevels.h"

KxTracer* KxTracerLtSpecular::Create() { return new (std::nothrow) KxTracerLtSpecular; }

int KxTracerLtSpecular::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    // One plane of width x height pixels per level; rows of width x 24 bytes within a plane.
    const std::size_t groupsPerRow = static_cast<std::size_t>(frame.width / 4);
    const std::size_t plane = groupsPerRow * static_cast<std::size_t>(frame.height);
    auto recordAt = [&](int x, int row, int level) {
        auto* groups = static_cast<kx::frame::LitHitGroup*>(frame.data);
        return groups + static_cast<std::size_t>(level) * plane + static_cast<std::size_t>(row) * groupsPerRow +
               static_cast<std::size_t>(x / 4);
    };
    return RenderMirrorLevels(frame, scene, "ShadowMatSpecLt", RefOrder, recordAt);
}
