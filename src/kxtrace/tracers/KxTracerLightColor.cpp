/*
 * Runs the shared direct-light frame loop with a writer that keeps all three colour sums of a
 * group and ignores the hit.
 */
#include "kxtrace/tracers/KxTracerLightColor.h"

#include <new>

#include "kxtrace/tracers/DirectLight.h"

KxTracer* KxTracerLightColor::Create() { return new (std::nothrow) KxTracerLightColor; }

int KxTracerLightColor::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    return RenderDirectLight(frame, scene, "ShadowColor",
                             [](float* record, const kx::ColourLanes& light, const KxSSEIntersection&) {
                                 // Planar by channel: pixel 2 of the group has its red at
                                 // record[2], green at record[6] and blue at record[10].
                                 light.r.Store(record);
                                 light.g.Store(record + 4);
                                 light.b.Store(record + 8);
                             });
}
