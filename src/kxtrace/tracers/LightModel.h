#pragma once
// The direct light of the world's point, camera and spot lights at the 16 hit points of a
// block. Each light gives its colour x the cosine at the surface x an attenuation by distance
// x a fade towards the end of its range (x a cone falloff for spot lights); point and spot
// lights that cast shadows are tested with one packet of 16 shadow segments.
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"

class KxSceneObject;
class KxWorld;

namespace kx {

class ShadowCache;

/// Red, green and blue of four lanes.
struct ColourLanes {
    Float4 r, g, b;
};

/// The light sums of a block, one set per group.
struct LightSums {
    ColourLanes group[4] = {{Float4::Zero(), Float4::Zero(), Float4::Zero()},
                            {Float4::Zero(), Float4::Zero(), Float4::Zero()},
                            {Float4::Zero(), Float4::Zero(), Float4::Zero()},
                            {Float4::Zero(), Float4::Zero(), Float4::Zero()}};
};

/// What the light model reads besides the block: the lights, the camera position (where
/// camera lights sit), the scene for shadow segments and the occluder memory.
struct DirectLighting {
    const KxWorld& world;
    KxVec3f cameraPosition;
    const KxSceneObject& scene;
    ShadowCache& cache;
};

/// Adds the light of every point, camera and spot light, in that order, into `sums`, at the
/// points surf.point[g] with unit normals surf.normal[g] seen along rays with
/// surf.ndotd[g] = D.N. Only the lanes set in `shaded` receive light; every other lane gets
/// exactly 0, whatever its point, normal or D.N hold (a miss's point lies near infinity).
/// Shadow segments use the cache entries of hit level `level` and `shadow` as scratch.
void AddDirectLight(const DirectLighting& lighting, int level, const KxSurfBlock& surf, const Mask4 (&shaded)[4],
                    KxSSEIBlock& shadow, LightSums& sums);

}  // namespace kx
