#pragma once
// The loop of the mirror kinds ("ShadowMatSpec", "ShadowMatSpecLt"): every pixel's primary
// hit and a fixed number of mirror bounces, each level lit on its own. The kinds leave the
// materials to their update functions, so a level record is the light at the level's hit
// and the hit itself; the kinds differ only in where a level's record lies in the frame.
#include <algorithm>
#include <iterator>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/LightModel.h"
#include "kxtrace/tracers/ReflectionLevels.h"

namespace kx {

/// Stores one level of group g: the light sums on live lanes and the hit's U, V and T; a lane
/// whose path has ended stores light 0, U = V = 0 and T = -1 (its ray, if any, was not
/// traced, so its U and V hold nothing).
inline void StoreMirrorLevel(frame::LitHitGroup& out, const ColourLanes& light, const KxSSEIntersection& hit,
                             Mask4 alive)
{
    out.r = Keep(alive, light.r);
    out.g = Keep(alive, light.g);
    out.b = Keep(alive, light.b);
    out.u = Keep(alive, Float4::Load(hit.u));
    out.v = Keep(alive, Float4::Load(hit.v));
    out.t = Select(alive, Int4::Load(hit.id), Int4(-1));
}

}  // namespace kx

template <class RecordAt>
int KxTracerLight::RenderMirrorLevels(const FrameBuffer& frame, KxSceneObject* scene, const char* kind, int refOrder,
                                      RecordAt&& recordAt)
{
    using namespace kx;
    if (!HasWorld(kind) || !CanRender(*this, frame, scene, kind)) return 0;
    if (!ResetShadowCache(*world, refOrder + 1, kind)) return 0;
    const DirectLighting lighting{*world, camera->position, *scene, shadowCache};

    return RenderBlocks(*this, frame, scene, kind, [&](KxSSEIBlock& primary, int x, int y) {
        alignas(16) KxSurfBlock surf;
        alignas(16) KxSSEIBlock second;  // shadow packets, then the next level's rays
        Mask4 alive[4];
        // The level's hits, kept apart: the shadow packets reuse the second packet.
        KxSSEIntersection hits[4];
        std::copy(std::begin(primary.hit), std::end(primary.hit), hits);
        HitNormals(*scene, surf, primary.hit);
        for (int g = 0; g < 4; ++g) {
            PlaceHits(surf, g, primary.origin, primary.group[g].dir, primary.hit[g]);
            alive[g] = HitLanes(primary.hit[g]);
        }
        for (int level = 0;; ++level) {
            // The level's light alone: sums start at 0 for every level.
            LightSums sums;
            AddDirectLight(lighting, level, surf, alive, second, sums);
            for (int g = 0; g < 4; ++g) StoreMirrorLevel(*recordAt(x, y + g, level), sums.group[g], hits[g], alive[g]);
            if (level == refOrder) break;
            // Only lanes that hit something have a mirror direction; the others stay dead.
            ShootMirrorRays(surf, second, alive, *scene);
            std::copy(std::begin(second.hit), std::end(second.hit), hits);
            for (int g = 0; g < 4; ++g) alive[g] &= HitLanes(second.hit[g]);
        }
    });
}
