#include "kxtrace/tracers/AreaVisibility.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/common/LaneRandom.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/ShadowPacket.h"
#include "kxtrace/tracers/WorldVector.h"

namespace kx {
namespace {

/// The generator of each rendering thread, as a C runtime keeps one per thread.
thread_local Random15 threadRandom;

/// Samples per shadow packet, one per ray.
constexpr int kWindow = 16;
/// The unit direction from the light's centre to the point, (0, 1, 0) at the centre itself.
KxVec3f FromCentre(const KxWAreaLight& light, const KxVec3f& p) { return UnitOrUp(p - ToVec(light.centre)); }

/// The samples of one window that the point sees: one packet of 16 segments from the point
/// to the samples, those on the far side of the surface taking no part.
int SeenInWindow(const KxWAreaLight& light, int start, int q, const VisibilityPoint& at, const KxSceneObject& scene,
                 KxSSEIBlock& packet)
{
    const KxSSEVec3f p = Splat(at.p), n = Splat(at.n);
    const Float4 c(at.ndotd);
    Mask4 active[4];
    packet.group[0].org = p;  // every segment of the packet starts at the point
    for (int g = 0; g < 4; ++g) {
        KxVec3f q4[4];
        for (int l = 0; l < 4; ++l) q4[l] = ToVec(light.samplePoints[start + (4 * g + l) * q]);
        KxSSEVec3f& d = packet.group[g].dir;
        d = Gather(q4) - p;
        active[g] = Dot(d, n) * c <= Float4::Zero();
        PresetSegments(packet.hit[g], active[g], Float4(1.0f));
        // Idle lanes count as blocked.
        Select(active[g], Int4(-1), Int4::Zero()).Store(packet.hit[g].id);
    }
    AlignIdleLanes(packet, active);
    packet.occluderCache = nullptr;
    scene.IntersectAnyBlock(packet);
    int seen = 0;
    for (int g = 0; g < 4; ++g) seen += __builtin_popcount(static_cast<unsigned>(FreeLanes(packet.hit[g]).Bits()));
    return seen;
}

}  // namespace

int RandomWindowStart(int q)
{
    // In single precision a step near 2^31 rounds up to 2^31, which no int holds: at most q.
    const float start = static_cast<float>(threadRandom.Draw()) / 32767.0f * static_cast<float>(q);
    return static_cast<int>(std::min(static_cast<std::int64_t>(start), std::int64_t{q}));
}

bool CanRunVisibilityPass(const KxTracerLight& tracer, const FrameBuffer& frame, const KxSceneObject* scene,
                          const char* kind)
{
    if (!tracer.GetWorld() || !tracer.GetCamera() || !scene) {
        report("%s: no world, camera or scene to render\n", kind);
        return false;
    }
    if (RefusesQuadOccluders(*scene, kind)) return false;
    if (frame.data && frame.width > 0 && frame.height > 0 && frame.width % 4 == 0 && frame.height % 4 == 0) return true;
    report("%s: the frame is no whole number of 4x4 blocks (%d x %d)\n", kind, frame.width, frame.height);
    return false;
}

PrimaryRays WholeFrameRays(const KxCameraPerspective& camera, const FrameBuffer& frame)
{
    FrameBuffer whole = frame;
    whole.firstRow = 0;
    return PrimaryRays(camera, whole);
}

void TracePrimaryBlock(const PrimaryRays& rays, int x, int y, const KxSceneObject& scene, KxSSEIBlock& primary,
                       KxSurfBlock& surf)
{
    rays.Aim(primary, x, y);
    PresetHits(primary);
    scene.IntersectEyeBlock(primary);
    HitNormals(scene, surf, primary.hit);
    for (int g = 0; g < 4; ++g) PlaceHits(surf, g, primary.origin, primary.group[g].dir, primary.hit[g]);
}

float AreaLightVisibility(const KxWorld& world, const VisibilityPoint& at, int q, int sharedStart,
                          const KxSceneObject& scene, KxSSEIBlock& packet)
{
    int seen = 0, total = 0;
    for (int i = 0; i < world.areaLightCount; ++i) {
        const KxWAreaLight& light = world.areaLights[i];
        const KxVec3f v = FromCentre(light, at.p);
        int start = sharedStart >= 0 ? sharedStart : RandomWindowStart(q);
        // Only the side the light faces is lit.
        if (!(Dot(v, ToVec(light.lightNormal)) > 0)) continue;
        // Windows while one fits after the start; a light with too few samples gives none.
        // The window's span is counted in 64 bits: a huge step must skip the light, not wrap.
        const std::int64_t span = std::int64_t{kWindow} * q;
        for (std::int64_t first = start; first < light.sampleCount - span; first += span) {
            total += kWindow;
            seen += SeenInWindow(light, static_cast<int>(first), q, at, scene, packet);
        }
    }
    return total > 0 ? static_cast<float>(seen) / static_cast<float>(total) : 0.0f;
}

void AreaLightValue(const KxWorld& world, const KxSurfBlock& surf, int q, Float4 (&value)[4])
{
    for (Float4& v : value) v = Float4::Zero();
    int visits = 0;
    for (int i = 0; i < world.areaLightCount; ++i) {
        const KxWAreaLight& light = world.areaLights[i];
        // The index steps in 64 bits, so that a huge step ends the loop instead of wrapping.
        for (std::int64_t k = 0; k < light.sampleCount; k += q, ++visits)
            for (int g = 0; g < 4; ++g) {
                const KxSSEVec3f l = Splat(ToVec(light.samplePoints[static_cast<std::size_t>(k)])) - surf.point[g];
                const Float4 ln = Dot(l, surf.normal[g]), l2 = Dot(l, l);
                // |L.N| / |L|^3 on the viewer's side; a sample at the point itself adds nothing.
                const Mask4 side = (ln * surf.ndotd[g] <= Float4::Zero()) & (l2 > Float4::Zero());
                const Float4 r = RSqrt(l2);
                value[g] += Keep(side, Abs(ln) * r * r * r);
            }
    }
    if (visits == 0) return;
    const Float4 mean(1.0f / static_cast<float>(visits));
    for (Float4& v : value) v *= mean;
}

}  // namespace kx
