/*
 * Plugs the shared material stage, bound to this tracer's world, into the reflection-level frame
 * loop, which calls it back for each level it shades.
 */
#include "kxtrace/tracers/KxTracerLtSpecInst.h"

#include <new>

#include "kxtrace/tracers/MaterialStage.h"
#include "kxtrace/tracers/ReflectionLevels.h"

KxTracer* KxTracerLtSpecInst::Create() { return new (std::nothrow) KxTracerLtSpecInst; }

void KxTracerLtSpecInst::ShadeMaterialBlock(kx::ShadeRecord* records, KxSSEIntersection* hits,
                                            const KxSurfBlock& surf) const
{
    // The kx:: is needed: the bare name would find this three-argument member. A direct call needs
    // a world set beforehand, as it is dereferenced here.
    kx::ShadeMaterialBlock(*world, records, hits, surf);
}

int KxTracerLtSpecInst::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    return RenderReflectionLevels(frame, scene, "ShadowMatSpecInst", RefOrder,
                                  [&](kx::ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf) {
                                      ShadeMaterialBlock(records, hits, surf);
                                  });
}
