#pragma once
// The surface at a packet's hits, as the shading code reads it from the surface block:
// shading normals, hit points, ray directions and D.N. Missed lanes get finite stand-ins
// (zero normal, the ray's origin as point), so that no NaN or infinity enters the lanes that
// are later masked away.
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/scene/KxSurfBlock.h"

namespace kx {

/// Lanes of a group whose ray hit something.
inline Mask4 HitLanes(const KxSSEIntersection& hit) { return ~(Int4::Load(hit.id) == Int4(-1)); }

/// The scene's shading normals of the four groups' hits; (0, 0, 0) on missed lanes, whose
/// normal the scene leaves as it was or reads from a guard entry.
inline void HitNormals(const KxSceneObject& scene, KxSurfBlock& surf, const KxSSEIntersection* hits)
{
    const KxSSEVec3f zero = {Float4::Zero(), Float4::Zero(), Float4::Zero()};
    for (KxSSEVec3f& n : surf.normal) n = zero;
    scene.NormalsBlock(surf, hits);
    for (int g = 0; g < 4; ++g) surf.normal[g] = Select(HitLanes(hits[g]), surf.normal[g], zero);
}

/// The hit distances of group g with missed lanes at 0, as later packets must see them.
inline Float4 HitDistances(const KxSSEIntersection& hit) { return Keep(HitLanes(hit), Float4::Load(hit.t)); }

/// Group g's hit points, just in front of the surface at 0.999 of the hit distance from
/// `origin` along `dir`, the direction and D.N with the group's normals. A missed lane's
/// point is its origin (its distance may be FLT_MAX, whose product overflows).
inline void PlaceHits(KxSurfBlock& surf, int g, const KxSSEVec3f& origin, const KxSSEVec3f& dir,
                      const KxSSEIntersection& hit)
{
    surf.point[g] = origin + dir * (kSSE.surfaceShare * HitDistances(hit));
    surf.rayDir[g] = dir;
    surf.ndotd[g] = Dot(dir, surf.normal[g]);
}

}  // namespace kx
