/*
 * Runs the shared direct-light loop with a writer that stores unshaded light beside the hit it
 * belongs to, so that materials can be applied afterwards.
 */
#include "kxtrace/tracers/KxTracerLightColorMaterial.h"

#include <new>

#include "kxtrace/tracers/DirectLight.h"
#include "kxtrace/tracers/HitRecord.h"

KxTracer* KxTracerLightColorMaterial::Create() { return new (std::nothrow) KxTracerLightColorMaterial; }

int KxTracerLightColorMaterial::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    return RenderDirectLight(frame, scene, "ShadowMat",
                             [](float* record, const kx::ColourLanes& light, const KxSSEIntersection& hit) {
                                 light.r.Store(record);
                                 light.g.Store(record + 4);
                                 light.b.Store(record + 8);
                                 // U, V and T follow as floats 12 to 23, completing the group's 4
                                 // x 24 = 96 bytes.
                                 kx::StoreHitUVT(record + 12, hit);
                             });
}
