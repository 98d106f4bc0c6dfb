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
        ClearMissedLanes(record, Int4::Load(hit.id) == Int4(-1));

        // Materials by record index; the default object's mapping for every hit. A uniform
        // group looks up once and hands one material to the filter.
        const bool uniform = hit.id[0] == hit.id[1] && hit.id[0] == hit.id[2] && hit.id[0] == hit.id[3];
        GroupTextures tex;
        for (int l = 0; l < (uniform ? 1 : 4); ++l) {
            const int id = hit.id[l];
            const KxWMaterial& m = MaterialOrDefault(world->GetMaterial(id));
            const LaneTexture lane = id == -1 ? LaneTexture{} : TextureOfLane(*world, m, id, -1);
            for (int k = l; k < (uniform ? 4 : l + 1); ++k) {
                record.materials[k] = &m;
                tex.Set(k, lane);
            }
        }

        // Coordinates and the float footprint, then the filtered colour.
        MapTexture(record, hit, tex, surf.duv[g]);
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
