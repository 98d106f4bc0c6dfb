#pragma once
// The frame loop shared by the direct-light kinds ("ShadowOnly", "ShadowColor", "ShadowMat"):
// they differ only in the record they write per group.
#include "kxworld/KxWorld.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/LightModel.h"

template <class Write>
int KxTracerLight::RenderDirectLight(const FrameBuffer& frame, KxSceneObject* scene, const char* kind, Write&& write)
{
    if (!HasWorld(kind) || !kx::CanRender(*this, frame, scene, kind)) return 0;
    if (!ResetShadowCache(*world, 1, kind)) return 0;
    const kx::DirectLighting lighting{*world, camera->position, *scene, shadowCache};
    alignas(16) KxSSEIBlock shadow;
    return kx::RenderBlocks(*this, frame, scene, kind, [&](const KxSSEIBlock& block, int x, int y) {
        // The surface at the primary hits.
        alignas(16) KxSurfBlock surf;
        kx::HitNormals(*scene, surf, block.hit);
        kx::Mask4 shaded[4];
        for (int g = 0; g < 4; ++g) {
            kx::PlaceHits(surf, g, block.origin, block.group[g].dir, block.hit[g]);
            shaded[g] = kx::HitLanes(block.hit[g]);
        }
        // Their light, then the kind's record of each group.
        kx::LightSums sums;
        kx::AddDirectLight(lighting, 0, surf, shaded, shadow, sums);
        for (int g = 0; g < 4; ++g) write(kx::GroupRecord(frame, x, y + g), sums.group[g], block.hit[g]);
    });
}
