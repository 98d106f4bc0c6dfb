#pragma once
// The loop over reflection levels of the full-shading kinds. Every pixel follows its primary
// ray and up to `refOrder` mirror bounces; at each hit the material stage gives the surface
// colour (already weighted by the product of the reflectivities before it), every light group
// adds into the level's light sums, and colour x light enters the pixel's sums once per level.
#include "kxworld/KxWorld.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/LightModel.h"
#include "kxtrace/tracers/ShadeRecord.h"
#include "kxtrace/tracers/ShadowPacket.h"

namespace kx {

/// Everything one block's paths need between levels, on the rendering thread's stack.
struct PathBlock {
    alignas(16) KxSurfBlock surf;
    alignas(16) ShadeRecord records[4];
    alignas(16) KxSSEIBlock second;  ///< bounce rays, and scratch for every shadow query
};

/// Moves group g's hit-point differentials onto the hits at distances t along D, in the
/// tangent plane: dP += t dD, then dP -= D (dP.N) / (D.N). Missed lanes (N = 0) keep finite
/// values: their reciprocal of D.N is dropped by select.
inline void CarryDifferentials(KxSurfBlock& surf, int g, Float4 t, Mask4 hit)
{
    KxSurfDifferentials& diff = surf.diff[g];
    const KxSSEVec3f& n = surf.normal[g];
    const KxSSEVec3f& d = surf.rayDir[g];
    const Float4 q = Keep(hit, Rcp(surf.ndotd[g]));
    diff.dPdx = diff.dPdx + diff.dDdx * t;
    diff.dPdy = diff.dPdy + diff.dDdy * t;
    diff.dPdx = diff.dPdx - d * (Dot(diff.dPdx, n) * q);
    diff.dPdy = diff.dPdy - d * (Dot(diff.dPdy, n) * q);
}

/// The ray differentials of a primary group: the direction changes by one column and one row
/// step per pixel, and all rays share their origin.
inline void CopyRayPair(KxSurfDifferentials& diff, const KxVec3f& columnStep, const KxVec3f& rowStep)
{
    const KxSSEVec3f zero = {Float4::Zero(), Float4::Zero(), Float4::Zero()};
    diff.dDdx = Splat(columnStep);
    diff.dDdy = Splat(rowStep);
    diff.dPdx = diff.dPdy = zero;
}

/// The scene's barycentric differentials of the hits. They start at 0: the scene leaves a
/// coherent group that missed as it was, and the material stage reads every lane.
inline void HitUVDifferentials(const KxSceneObject& scene, KxSurfBlock& surf, const KxSSEIntersection* hits)
{
    for (KxSurfUVDifferentials& duv : surf.duv) duv = {Float4::Zero(), Float4::Zero(), Float4::Zero(), Float4::Zero()};
    scene.DiffUV(surf, hits);
}

/// The primary level: surface, differentials and fresh records of the eye rays' hits.
inline void StartPaths(PathBlock& path, KxSSEIBlock& primary, const PrimaryRays& rays, const KxSceneObject& scene)
{
    HitNormals(scene, path.surf, primary.hit);
    for (int g = 0; g < 4; ++g) {
        PlaceHits(path.surf, g, primary.origin, primary.group[g].dir, primary.hit[g]);
        CopyRayPair(path.surf.diff[g], rays.ColumnStep(), rays.RowStep());
        CarryDifferentials(path.surf, g, HitDistances(primary.hit[g]), HitLanes(primary.hit[g]));
        InitShadeRecord(path.records[g]);
    }
    HitUVDifferentials(scene, path.surf, primary.hit);
}

/// Turns every normal towards the incoming ray: where D.N > 0, N = -N and D.N = -D.N.
inline void TurnNormalsToRays(KxSurfBlock& surf)
{
    for (int g = 0; g < 4; ++g) {
        const Mask4 away = surf.ndotd[g] > Float4::Zero();
        surf.normal[g] = Select(away, surf.normal[g] * Float4(-1.0f), surf.normal[g]);
        surf.ndotd[g] = Select(away, -surf.ndotd[g], surf.ndotd[g]);
    }
}

/// Mirrors the direction differentials about the normals: dD - 2 (dD.N) N for x and y. The
/// hit-point differentials stay; they are carried to the next hits.
inline void ReflectDifferentials(KxSurfDifferentials& diff, const KxSSEVec3f& n)
{
    diff.dDdx = diff.dDdx - n * (Float4(2.0f) * Dot(diff.dDdx, n));
    diff.dDdy = diff.dDdy - n * (Float4(2.0f) * Dot(diff.dDdy, n));
}

/// Shoots the rays whose directions `second` holds from the hits in `surf`, for the lanes
/// set in `alive` (the others take no part: origin 0, t 0, id -1), and puts the new hits
/// into `surf`: normals, points, directions and D.N.
inline void ShootFromHits(KxSurfBlock& surf, KxSSEIBlock& second, const Mask4 (&alive)[4], const KxSceneObject& scene)
{
    const KxSSEVec3f zero = {Float4::Zero(), Float4::Zero(), Float4::Zero()};
    for (int g = 0; g < 4; ++g) {
        second.group[g].org = Select(alive[g], surf.point[g], zero);
        PresetSegments(second.hit[g], alive[g], kSSE.fltMax);
    }
    AlignIdleLanes(second, alive);
    scene.IntersectBlock(second);
    HitNormals(scene, surf, second.hit);
    for (int g = 0; g < 4; ++g) PlaceHits(surf, g, second.group[g].org, second.group[g].dir, second.hit[g]);
}

/// Shoots the mirror reflections of the hits in `surf` for the lanes set in `alive`, as
/// ShootFromHits. The reflection of D about N is D - 2 (D.N) N whatever the side N faces,
/// and keeps the length of D.
inline void ShootMirrorRays(KxSurfBlock& surf, KxSSEIBlock& second, const Mask4 (&alive)[4], const KxSceneObject& scene)
{
    for (int g = 0; g < 4; ++g)
        second.group[g].dir = surf.rayDir[g] - surf.normal[g] * (Float4(2.0f) * surf.ndotd[g]);
    ShootFromHits(surf, second, alive, scene);
}

/// Mirror bounce of every live lane: reflected rays from the current hit points, their hits,
/// surface and differentials; the light sums start again at 0. Dead lanes shoot nothing (t 0).
inline void Bounce(PathBlock& path, const KxSceneObject& scene)
{
    KxSurfBlock& surf = path.surf;
    KxSSEIBlock& second = path.second;
    Mask4 alive[4];
    for (int g = 0; g < 4; ++g) {
        ReflectDifferentials(surf.diff[g], surf.normal[g]);
        alive[g] = path.records[g].mask;
    }
    ShootMirrorRays(surf, second, alive, scene);
    for (int g = 0; g < 4; ++g) {
        CarryDifferentials(surf, g, HitDistances(second.hit[g]), HitLanes(second.hit[g]));
        ClearLight(path.records[g]);
    }
    HitUVDifferentials(scene, surf, second.hit);
}

/// The light model at the hits of `surf` into the light sums of the four records (any
/// record with mask and lightR/G/B), on the lanes whose path goes on; `level` picks the
/// occluder memory, `packet` is scratch.
template <class Record>
void AddDirectLightTo(const DirectLighting& lighting, int level, const KxSurfBlock& surf, Record* records,
                      KxSSEIBlock& packet)
{
    LightSums sums;
    const Mask4 shaded[4] = {records[0].mask, records[1].mask, records[2].mask, records[3].mask};
    AddDirectLight(lighting, level, surf, shaded, packet, sums);
    for (int g = 0; g < 4; ++g) {
        records[g].lightR += sums.group[g].r;
        records[g].lightG += sums.group[g].g;
        records[g].lightB += sums.group[g].b;
    }
}

/// The same at the block's current hits, the bounce packet as scratch.
inline void AddDirectLight(const DirectLighting& lighting, int level, PathBlock& path)
{
    AddDirectLightTo(lighting, level, path.surf, path.records, path.second);
}

/// Adds the level's colour x light into the path sums of the four records.
inline void AccumulateWeightedColor(ShadeRecord (&records)[4])
{
    for (ShadeRecord& r : records) Accumulate(r);
}

/// Writes the path sums R, G, B of the four records (any record with sumR/G/B) as the
/// "[RGB]" groups of the block at column x, band row y.
template <class Record>
void StoreSums(const FrameBuffer& frame, int x, int y, const Record (&records)[4])
{
    for (int g = 0; g < 4; ++g) {
        float* out = GroupRecord(frame, x, y + g);
        records[g].sumR.Store(out);
        records[g].sumG.Store(out + 4);
        records[g].sumB.Store(out + 8);
    }
}

/// True when some lane of the block has a positive weight (a NaN weight counts as none).
inline bool AnyWeight(const ShadeRecord (&records)[4])
{
    for (const ShadeRecord& r : records)
        if (Any(r.weight > Float4::Zero())) return true;
    return false;
}

/// True when some live lane still reflects: only such a lane can add anything at the next
/// level, since a weight of 0 makes its colour 0.
inline bool AnyPathGoesOn(const ShadeRecord (&records)[4])
{
    for (const ShadeRecord& r : records)
        if (Any(r.mask & (r.weight > Float4::Zero()))) return true;
    return false;
}

}  // namespace kx

template <class ShadeMaterials>
int KxTracerLight::RenderReflectionLevels(const FrameBuffer& frame, KxSceneObject* scene, const char* kind,
                                          int refOrder, ShadeMaterials&& shadeMaterials)
{
    using namespace kx;
    if (!HasWorld(kind) || !CanRender(*this, frame, scene, kind)) return 0;
    if (!ResetShadowCache(*world, refOrder + 1, kind)) return 0;
    seeds.SeedFor(instance);
    const DirectLighting lighting{*world, camera->position, *scene, shadowCache};
    const bool areaLights = world->areaLightScale > 0;

    return RenderBlocks(*this, frame, scene, kind, [&](KxSSEIBlock& primary, int x, int y, const PrimaryRays& rays) {
        PathBlock path;
        StartPaths(path, primary, rays, *scene);
        shadeMaterials(path.records, primary.hit, path.surf);
        // Blocks whose primary surfaces reflect nothing shoot no bounce.
        int bounces = AnyWeight(path.records) ? refOrder : 0;
        for (int level = 0;; ++level) {
            // Every light group adds into the level's sums, which enter the colour once.
            TurnNormalsToRays(path.surf);
            LightSecondaryHits(path.surf, path.records, path.second, *scene);
            if (areaLights) LightSecondaryHitsAny(path.surf, path.records, path.second, *scene);
            AddDirectLight(lighting, level, path);
            AccumulateWeightedColor(path.records);
            if (bounces == 0 || !AnyPathGoesOn(path.records)) break;
            --bounces;
            Bounce(path, *scene);
            shadeMaterials(path.records, path.second.hit, path.surf);
        }
        // The linear, unclamped sums of each group.
        StoreSums(frame, x, y, path.records);
    });
}
