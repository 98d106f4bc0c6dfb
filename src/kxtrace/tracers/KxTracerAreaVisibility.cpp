/*
 * Follows each pixel's ray through its mirror bounces and stores, for every level, the share of
 * area light samples its hit sees. The surface block carries the path: the primary trace fills it,
 * the light test reads its points, and the mirror step prepares the next level.
 */
#include "kxtrace/tracers/KxTracerAreaVisibility.h"

#include "kxworld/KxWorld.h"
#include "kxtrace/tracers/AreaVisibility.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/ReflectionLevels.h"

namespace {

/// The reduced pass tests every 15th sample, from a start drawn once per pixel and level.
constexpr int kSampleStep = 15;

}  // namespace

int KxTracerAreaVisibility::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    using namespace kx;
    const char* kind = "KxTracerAreaVisibility";
    if (!CanRunVisibilityPass(*this, frame, scene, kind)) return 0;
    const PrimaryRays rays = WholeFrameRays(*camera, frame);
    const int levels = RefOrder + 1;

    ForEachVisibilityBlock(instance, interleave, frame.width, frame.height, [&](int x, int y) {
        alignas(16) KxSSEIBlock primary, packet;
        alignas(16) KxSurfBlock surf;
        TracePrimaryBlock(rays, x, y, *scene, primary, surf);
        Mask4 alive[4];
        for (int g = 0; g < 4; ++g) alive[g] = HitLanes(primary.hit[g]);
        for (int level = 0; level < levels; ++level) {
            // Pixel by pixel, rows outer: the order in which they draw their starts.
            for (int g = 0; g < 4; ++g) {
                alignas(16) float v[4];
                for (int l = 0; l < 4; ++l) {
                    // Drawn for dead lanes too, so the number of draws does not depend on what the
                    // rays hit.
                    const int start = RandomWindowStart(kSampleStep);
                    const bool live = (alive[g].Bits() >> l) & 1;
                    v[l] = live ? AreaLightVisibility(*world, PointOf(surf, g, l), kSampleStep, start, *scene, packet)
                                : 0.0f;
                }
                // With RefOrder 2 a pixel takes 12 bytes, so a group fills 48: level 0 at float 0,
                // level 1 at 4, level 2 at 8.
                float* record = reinterpret_cast<float*>(static_cast<char*>(frame.data) +
                                                         (static_cast<size_t>(y + g) * frame.width + x) * 4 * levels);
                Float4::Load(v).Store(record + 4 * level);
            }
            if (level + 1 == levels) break;
            ShootMirrorRays(surf, packet, alive, *scene);
            // A lane that missed once stays dead. The hits must be read here, before the next
            // level's light tests reuse the packet.
            for (int g = 0; g < 4; ++g) alive[g] &= HitLanes(packet.hit[g]);
        }
    });
    return 1;
}
