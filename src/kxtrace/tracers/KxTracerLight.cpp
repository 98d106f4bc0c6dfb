#include "kxtrace/tracers/KxTracerLight.h"

#include <new>

#include "kxtrace/tracers/DirectLight.h"

KxTracer* KxTracerLight::Create() { return new (std::nothrow) KxTracerLight; }

bool KxTracerLight::HasWorld(const char* kind) const
{
    if (world) return true;
    report("%s: no world to read the lights from\n", kind);
    return false;
}

int KxTracerLight::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    // "[L]": the red sum alone; a white light gives the same value in all three.
    return RenderDirectLight(frame, scene, "ShadowOnly",
                             [](float* record, const kx::ColourLanes& light, const KxSSEIntersection&) {
                                 light.r.Store(record);
                             });
}
