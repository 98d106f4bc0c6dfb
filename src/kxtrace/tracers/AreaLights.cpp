// Triangular area lights at the 16 hit points of a block: N x N stratified samples on the
// light with one shadow segment to every point each, averaged; further passes while the
// block's estimates still differ by more than a threshold that doubles every pass, and a
// 3 x 3 smoothing over the block. The lights are grey, two-sided and do not fall off with
// distance: each sample gives the cosine at the surface towards it.
#include <algorithm>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/ShadeRecord.h"
#include "kxtrace/tracers/ShadowPacket.h"
#include "kxtrace/tracers/WorldVector.h"

using namespace kx;

namespace {

/// The refinement gives up after this many passes of N x N samples, whatever the threshold.
constexpr int kMaxPasses = 16;
/// An estimate this close to the white point stops the refinement: brighter differences
/// do not show.
constexpr float kNearWhite = 0.9922f;

/// True when the 16 normals lie within about 37 degrees of their mean direction. Missed
/// lanes have no normal and break the agreement.
bool NormalsAgree(const KxSurfBlock& surf)
{
    KxSSEVec3f sum = surf.normal[0] + surf.normal[1] + surf.normal[2] + surf.normal[3];
    const KxSSEVec3f total = {Float4(sum.x[0] + sum.x[1] + sum.x[2] + sum.x[3]),
                              Float4(sum.y[0] + sum.y[1] + sum.y[2] + sum.y[3]),
                              Float4(sum.z[0] + sum.z[1] + sum.z[2] + sum.z[3])};
    const KxSSEVec3f mean = total * RSqrt(Dot(total, total));
    for (int g = 0; g < 4; ++g)
        if (!All(Dot(surf.normal[g], mean) >= Float4(0.8f))) return false;  // NaN disagrees
    return true;
}

/// One pass of N x N jittered samples of `light`, added into sum[g].
void SamplePass(const KxWAreaLight& light, int n, const KxSurfBlock& surf, const ShadeRecord* records,
                KxSSEIBlock& packet, const KxSceneObject& scene, SeedTable& seeds, Float4 (&sum)[4])
{
    const KxSSEVec3f c0 = Splat(ToVec(light.corners[0])), c1 = Splat(ToVec(light.corners[1])),
                     c2 = Splat(ToVec(light.corners[2]));
    Mask4 active[4];
    for (int g = 0; g < 4; ++g) active[g] = records[g].mask;
    const Float4 jitter(0.8f / n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int g = 0; g < 4; ++g) {
                // The jitter covers 0.08 to 0.88 of each stratum.
                const Float4 u1 = seeds.Draw(), u2 = seeds.Draw();
                const Float4 r1 = Float4(static_cast<float>(i) / n) + jitter * (u1 + Float4(0.1f));
                const Float4 r2 = Float4(static_cast<float>(j) / n) + jitter * (u2 + Float4(0.1f));
                // The square-root map makes the samples uniform over the triangle.
                const Float4 s = Rcp(RSqrt(r1));
                const KxSSEVec3f q = c0 * (Float4(1.0f) - s) + c1 * (s * (Float4(1.0f) - r2)) + c2 * (s * r2);
                const KxSSEVec3f w = surf.point[g] - q;
                // The first fifth of the way from the light is not tested.
                packet.group[g].org = q + w * Float4(0.2f);
                packet.group[g].dir = w * Float4(0.8f);
                PresetSegments(packet.hit[g], active[g], kSSE.surfaceShare);
            }
            AlignIdleLanes(packet, active);
            scene.IntersectAnyDiffOriginBlock(packet);
            for (int g = 0; g < 4; ++g) {
                const KxSSEVec3f& dir = packet.group[g].dir;
                // The direction points away from the light: a surface facing it has N.dir < 0.
                const Float4 cosine = Abs(Min(Dot(surf.normal[g], dir), Float4::Zero())) * RSqrt(Dot(dir, dir));
                sum[g] += Keep(active[g] & FreeLanes(packet.hit[g]), cosine);
            }
        }
}

/// The spread of the block's estimates, scaled to the white point: 0 once some lane is near
/// white, where differences no longer show.
float EstimateSpread(const ShadeRecord* records, const Float4 (&sum)[4], float passes, int n, float invScale)
{
    const Float4 invT = Rcp(Float4(passes * static_cast<float>(n) * static_cast<float>(n)));
    Float4 mx(-3.4e38f), mn(3.4e38f);
    for (int g = 0; g < 4; ++g) {
        const ShadeRecord& r = records[g];
        const Float4 est = ((r.lightR + r.lightG + r.lightB) * Float4(0.333f) + sum[g] * invT) * Float4(invScale);
        mx = Max(mx, est), mn = Min(mn, est);
    }
    const float hi = std::clamp(HorizontalMax(mx)[0], 0.0f, 1.0f), lo = std::clamp(HorizontalMin(mn)[0], 0.0f, 1.0f);
    return hi < kNearWhite ? hi - lo : 0.0f;
}

/// Every pixel the mean of its 3 x 3 neighbourhood inside the block, with the factors 0.1111,
/// 0.16666 and 0.25 for 9, 6 and 4 pixels, as they have always been.
void Smooth(const float (&in)[16], float (&out)[16])
{
    for (int g = 0; g < 4; ++g)
        for (int l = 0; l < 4; ++l) {
            float total = 0;
            int count = 0;
            for (int dg = -1; dg <= 1; ++dg)
                for (int dl = -1; dl <= 1; ++dl) {
                    const int gg = g + dg, ll = l + dl;
                    if (gg < 0 || gg > 3 || ll < 0 || ll > 3) continue;
                    total += in[4 * gg + ll];
                    ++count;
                }
            out[4 * g + l] = total * (count == 9 ? 0.1111f : count == 6 ? 0.16666f : 0.25f);
        }
}

}  // namespace

void KxTracerLight::LightSecondaryHitsAny(KxSurfBlock& surf, ShadeRecord* records, KxSSEIBlock& packet,
                                          const KxSceneObject& scene)
{
    const int n = world->areaLightSamples;
    if (n <= 0 || world->areaLightCount <= 0) return;  // no samples: nothing to add
    const bool agree = NormalsAgree(surf);
    const float invScale = 1.0f / world->areaLightScale;
    for (int a = 0; a < world->areaLightCount; ++a) {
        const KxWAreaLight& light = world->areaLights[a];
        Float4 sum[4] = {Float4::Zero(), Float4::Zero(), Float4::Zero(), Float4::Zero()};
        float passes = 1, threshold = light.refinementThreshold;
        SamplePass(light, n, surf, records, packet, scene, seeds, sum);
        // Refine only a smooth patch of surface, where differences come from the light.
        while (agree && passes < kMaxPasses && EstimateSpread(records, sum, passes, n, invScale) > threshold) {
            threshold *= 2;
            passes += 1;
            SamplePass(light, n, surf, records, packet, scene, seeds, sum);
        }
        // The average over all samples, smoothed, as grey light.
        alignas(16) float average[16], smoothed[16];
        const Float4 scale = Rcp(Float4(passes * static_cast<float>(n) * static_cast<float>(n)));
        for (int g = 0; g < 4; ++g) (sum[g] * scale).Store(average + 4 * g);
        Smooth(average, smoothed);
        for (int g = 0; g < 4; ++g) {
            const Float4 c = Float4(light.intensity) * Float4::Load(smoothed + 4 * g);
            records[g].lightR += c;
            records[g].lightG += c;
            records[g].lightB += c;
        }
    }
}
