/*
 * Renders blocks of 4x4 pixels into records that keep direct light, indirect light and primary
 * surface colour apart. A frame is first checked, then a lone instance rebuilds the main photon
 * map, and the shadow cache is reset before blocks run. Each block shades its primary hits,
 * gathers indirect light there once, and then loops over mirror levels that add only direct light.
 */
#include "kxtrace/gi/KxTracerGI.h"

#include <new>

#include "kxtrace/tracers/ReflectionLevels.h"
#include "kxtrace/gi/NeighbourMaterialStage.h"

using namespace kx;
using namespace kx::gi;

namespace {

/// The output record of a group of four pixels: twelve vectors, the last three not written.
struct GIRecord {
    ColourLanes direct, indirect, surface;
    Float4 unused[3];
};
// Nine colour vectors and three unused ones at 16 bytes each make 192 bytes, which is four pixels
// at 48.
static_assert(sizeof(GIRecord) == 192, "a group of the frame is twelve vectors");

}  // namespace

KxTracer* KxTracerGI::Create() { return new (std::nothrow) KxTracerGI; }

void KxTracerGI::ShadeMaterialBlockGI(ShadeRecord* records, KxSSEIntersection* hits) const
{
    ShadeFromNeighbours(*world, MaterialSource::RecordIndex, records, hits);
}

bool KxTracerGI::CanRenderPhotons(const FrameBuffer& frame, const KxSceneObject* scene) const
{
    constexpr const char* kKind = "KxTracerGI";
    return HasWorld(kKind) && CanRender(*this, frame, scene, kKind) && IsPhotonMesh(scene, kKind);
}

int KxTracerGI::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    constexpr const char* kKind = "KxTracerGI";
    if (!CanRenderPhotons(frame, scene)) return 0;
    // Alone, the instance makes the main map itself, anew for every frame.
    if (interleave == 1) {
        try {
            // Runs after the checks because map building requires a scene that passed
            // IsPhotonMesh.
            InitializeSingleThread(scene);
        } catch (const std::bad_alloc&) {
            ProcessPhotonMaps().MainPhotonMap.Release();
            report("%s: not enough memory for the photon map\n", kKind);
            return 0;
        }
    }
    // Levels run from 0 to RefOrder inclusive, so RefOrder 2 needs three cache levels.
    if (!ResetShadowCache(*world, RefOrder + 1, kKind)) return 0;
    const DirectLighting lighting{*world, camera->position, *scene, shadowCache};
    PhotonMap& caustics = ProcessPhotonMaps().CausticPhotonMap;

    return RenderBlocks(*this, frame, scene, kKind, [&](KxSSEIBlock& primary, int x, int y, const PrimaryRays& rays) {
        PathBlock path;
        StartPaths(path, primary, rays, *scene);
        ShadeMaterialBlockGI(path.records, primary.hit);

        // Indirect light at the primary hits: the final gather and the caustics.
        KxShaderBlock gathered[4];
        for (KxShaderBlock& g : gathered) InitShaderBlock(g);
        StochasticSampler(gathered, &primary, scene);
        Float4 caustic[12];
        // The estimate adds to its output and returns early for a map without photons, so these
        // zeros become the caustic share then.
        for (Float4& c : caustic) c = Float4::Zero();
        indirectLightEstimate(caustic, &primary, scene, caustics, 0);
        GIRecord* out[4];
        for (int g = 0; g < 4; ++g) {
            out[g] = reinterpret_cast<GIRecord*>(GroupRecord(frame, x, y + g));
            out[g]->indirect = {gathered[g].sumR + caustic[3 * g], gathered[g].sumG + caustic[3 * g + 1],
                                gathered[g].sumB + caustic[3 * g + 2]};
            out[g]->surface = {gathered[g].surfaceR, gathered[g].surfaceG, gathered[g].surfaceB};
        }

        // Direct light of the primary hit and of its mirror bounces; reflections get no gather.
        for (int level = 0;; ++level) {
            TurnNormalsToRays(path.surf);
            AddDirectLight(lighting, level, path);
            AccumulateWeightedColor(path.records);
            // Tested after lighting, so RefOrder 0 still lights the primary hit.
            if (level == RefOrder || !AnyPathGoesOn(path.records)) break;
            Bounce(path, *scene);
            // Shades the new hits now, since the next pass lights them from these records.
            ShadeMaterialBlockGI(path.records, path.second.hit);
        }
        for (int g = 0; g < 4; ++g) out[g]->direct = {path.records[g].sumR, path.records[g].sumG, path.records[g].sumB};
    });
}
