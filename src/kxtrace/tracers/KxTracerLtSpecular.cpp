#include "kxtrace/tracers/KxTracerLtSpecular.h"

#include <new>

#include "kxtrace/tracers/MirrorLevels.h"

KxTracer* KxTracerLtSpecular::Create() { return new (std::nothrow) KxTracerLtSpecular; }

int KxTracerLtSpecular::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    // One plane of width x height pixels per level; rows of width x 24 bytes within a plane.
    const kx::frame::LevelPlanes planes(frame.width, frame.height);
    auto recordAt = [&](int x, int row, int level) {
        return static_cast<kx::frame::LitHitGroup*>(frame.data) + planes.GroupAt(level, row, x);
    };
    return RenderMirrorLevels(frame, scene, "ShadowMatSpecLt", RefOrder, recordAt);
}
