/*
 * Runs the reflection-level frame loop with its own material stage, which works group by group:
 * material lookup, texture mapping, then trilinear filtering, each step building on the record the
 * one before has filled.
 */
#include "kxtrace/tracers/KxTracerLtSpecInstTF.h"

#include <new>

#include "kxtrace/tracers/MaterialStage.h"
#include "kxtrace/tracers/ReflectionLevels.h"
#include "kxtrace/tracers/TrilinearFilter.h"

KxTracer* KxTracerLtSpecInstTF::Create() { return new (std::nothrow) KxTracerLtSpecInstTF; }

void KxTracerLtSpecInstTF::ShadeMaterialBlock(kx::ShadeRecord* records, KxSSEIntersection* hits,
                                              const KxSurfBlock& surf) const
{
    using namespace kx;
    for (int g = 0; g < 4; ++g) {
        ShadeRecord& record = records[g];
        const KxSSEIntersection& hit = hits[g];
        GroupTextures tex;
        // The lookup must come first, since MapTexture reads the tex it fills; its result, whether
        // the group shares one record index, is kept for the filter.
        const bool uniform = LookUpByRecordIndex(*world, record, hit, tex);

        // Coordinates and the float footprint, then the filtered colour.
        MapTexture(record, hit, tex, surf.duv[g]);
        // The footprint stays a float up to here, because blending two mip levels needs its
        // fraction.
        FilterTextureTrilinear(record, uniform);
    }
}

int KxTracerLtSpecInstTF::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    return RenderReflectionLevels(frame, scene, "ShadowMatSpecInstTF", RefOrder,
                                  [&](kx::ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf) {
                                      ShadeMaterialBlock(records, hits, surf);
                                  });
}
