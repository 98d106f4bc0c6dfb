/*
 * Runs the shared mirror-level loop and supplies only the address at which each group's level
 * record is stored.
 */
#include "kxtrace/tracers/KxTracerLightSpecular.h"

#include <cstddef>
#include <new>

#include "kxtrace/tracers/MirrorLevels.h"

KxTracer* KxTracerLightSpecular::Create() { return new (std::nothrow) KxTracerLightSpecular; }

int KxTracerLightSpecular::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    // A group holds its levels together: 96 bytes a level, 96 (r + 1) a group.
    const int levels = RefOrder + 1;
    auto recordAt = [&](int x, int row, int level) {
        auto* groups = static_cast<kx::frame::LitHitGroup*>(frame.data);
        // With width 640 and RefOrder 2, x = 8, row 1 gives group 160 + 2 = 162, so level 1 is
        // record 162 x 3 + 1 = 487.
        const std::size_t group = static_cast<std::size_t>(row) * (frame.width / 4) + static_cast<std::size_t>(x / 4);
        return groups + group * levels + level;
    };
    return RenderMirrorLevels(frame, scene, "ShadowMatSpec", RefOrder, recordAt);
}
