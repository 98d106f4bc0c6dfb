/*
 * Gives the direct-light kinds two shared guards, which report a failure and return false, and
 * renders the plainest kind by passing RenderDirectLight a writer that stores one vector of four
 * floats per group.
 */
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

bool KxTracerLight::ResetShadowCache(const KxWorld& w, int levels, const char* kind)
{
    // A failed allocation becomes a reported false here instead of an exception leaving the frame
    // call.
    try {
        shadowCache.Reset(levels, w.pointLightCount, w.spotLightCount);
        return true;
    } catch (const std::bad_alloc&) {
        // Levels are not counted: 3 point and 2 spot lights report 5.
        report("%s: not enough memory for the occluder memory of %i lights\n", kind, w.pointLightCount + w.spotLightCount);
        return false;
    }
}

int KxTracerLight::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    // "[L]": the red sum alone; a white light gives the same value in all three.
    return RenderDirectLight(frame, scene, "ShadowOnly",
                             [](float* record, const kx::ColourLanes& light, const KxSSEIntersection&) {
                                 light.r.Store(record);
                             });
}
