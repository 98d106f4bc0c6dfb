// Indirect light at surface points from the prepared photon maps, and the final gather: from
// every primary hit N x N stratified rays over the hemisphere of its face normal, each
// weighted by the colour of the surface it meets and that surface's photon-map estimate.
#include <cmath>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneTriMesh.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/ShadowPacket.h"
#include "kxtrace/gi/DirectionSampling.h"
#include "kxtrace/gi/KxTracerGI.h"
#include "kxtrace/gi/SurfaceColour.h"

using namespace kx;
using namespace kx::gi;

namespace {

constexpr float kGatherPullBack = 0.899f;  ///< gather rays start a tenth of the way back towards the eye
constexpr float kGatherCosMin = 0.1f;      ///< gather cosines to the normal lie in 0.1 .. 0.8
constexpr float kGatherCosSpan = 0.7f;
constexpr float kGatherJitter = 0.9f;      ///< jitters cover 0.9 of a stratum
constexpr float kGatherTurn = 6.283184f;   ///< the azimuth range of the strata
constexpr float kCoherentNormals = 0.5f;   ///< normals within 60 degrees of pixel (0, 0)'s count as one surface
constexpr float kEmittedShare = 0.2f;      ///< an emitting primary surface adds this share of its colour

/// The unit face normals of a group's hits; a miss reads the mesh's guard normal.
KxSSEVec3f UnitFaceNormals(const KxSceneTriMesh& mesh, const KxSSEIntersection& hit)
{
    return NormaliseOrUp(FaceNormals(mesh, hit));
}

/// Lanes whose hit surface's material emits.
Mask4 EmittingLanes(const KxWorld& world, const KxSSEIntersection& hit)
{
    int emitting = 0;
    for (int l = 0; l < 4; ++l)
        if (hit.id[l] >= 0 && Emits(world.GetMaterial(hit.id[l]))) emitting |= 1 << l;
    return Mask4::FromBits(emitting);
}

/// The gather frame of one group: origins, normal facing the viewer, tangent and bitangent.
struct GatherFrame {
    KxSSEVec3f origin, n, t, b;
    Mask4 hit;
};

/// The gather frame of group g of the eye packet: origins pulled back towards the eye, so
/// that the gather rays do not start inside the surface, and `unitNormal` turned to the eye.
GatherFrame FrameOf(const KxSSEIBlock& packet, int g, const KxSSEVec3f& unitNormal)
{
    GatherFrame f;
    const KxSSEIntersection& hit = packet.hit[g];
    const KxSSEVec3f& d = packet.group[g].dir;
    f.hit = HitLanes(hit);
    f.origin = packet.origin + d * (Float4(kGatherPullBack) * Keep(f.hit, Float4::Load(hit.t)));
    const KxSSEVec3f n = unitNormal;
    f.n = Select(Dot(d, n) > Float4::Zero(), n * Float4(-1.0f), n);
    // Two tangents perpendicular to n; the second serves where the first has no length
    // (a normal along (1, -1, 1)), which is tested before normalising.
    const KxSSEVec3f& m = f.n;
    const KxSSEVec3f first = {m.y + m.z, m.z - m.x, -m.x - m.y};
    const KxSSEVec3f second = {m.y - m.z, -m.x - m.z, m.x + m.y};
    f.t = NormaliseOrUp(Select(Dot(first, first) < Float4(1e-6f), second, first));
    f.b = NormaliseOrUp(Cross(f.t, f.n));
    return f;
}

/// One gather ray per pixel of the hit lanes in stratum (i, j) of n x n over the frames'
/// hemispheres: uniform in cos theta and in phi within the stratum.
void AimGatherStratum(KxSSEIBlock& gather, const GatherFrame (&frames)[4], int i, int j, float n, ScalarRandom& random)
{
    Mask4 active[4];
    for (int g = 0; g < 4; ++g) {
        const Float4 ucos = random.LanesFromLast(), uphi = random.LanesFromLast();
        const Float4 cosTheta =
            Float4(kGatherCosMin) + (Float4(static_cast<float>(i)) + Float4(kGatherJitter) * ucos) * Float4(kGatherCosSpan / n);
        const Float4 phi = (Float4(static_cast<float>(j)) + Float4(kGatherJitter) * uphi) * Float4(kGatherTurn / n);
        const Float4 sinTheta = Sqrt(Float4(1.0f) - cosTheta * cosTheta);
        Float4 sinPhi, cosPhi;
        SinCos(phi, sinPhi, cosPhi);
        const GatherFrame& f = frames[g];
        gather.group[g].org = f.origin;
        gather.group[g].dir = f.t * (cosPhi * sinTheta) + f.b * (sinPhi * sinTheta) + f.n * cosTheta;
        active[g] = f.hit;
        PresetSegments(gather.hit[g], f.hit, kSSE.fltMax);
    }
    AlignIdleLanes(gather, active);
}

}  // namespace

std::uint32_t& KxTracerGI::SeedOfInstance()
{
    return StateOfInstance(secondSeed, seededInstance, instance, static_cast<std::uint32_t>(instance - 1));
}

void KxTracerGI::indirectLightEstimate(Float4* out, KxSSEIBlock* packet, KxSceneObject* scene, PhotonMap& map,
                                       char packetMode)
{
    const auto* mesh = dynamic_cast<const KxSceneTriMesh*>(scene);
    if (map.photonCount < 1 || !mesh) return;
    const int thread = instance - 1;
    for (int g = 0; g < 4; ++g) {
        const KxSSEIntersection& hit = packet->hit[g];
        const KxSSEVec3f& start = packetMode ? packet->group[g].org : packet->origin;
        const KxSSEVec3f& dir = packet->group[g].dir;
        alignas(16) float add[3][4] = {};
        for (int l = 0; l < 4; ++l) {
            const int id = hit.id[l];
            if (id < 0 || id >= mesh->triangleCount || id >= map.triangleCount) continue;
            // The point itself, not pulled back towards the ray's origin.
            const float t = hit.t[l];
            const KxVec3f d{dir.x[l], dir.y[l], dir.z[l]};
            const float p[3] = {start.x[l] + t * d.x, start.y[l] + t * d.y, start.z[l] + t * d.z};
            // The side the ray arrives at; a NaN product counts as the back.
            const KxVec3f unit = d * (1.0f / std::sqrt(Dot(d, d)));
            const int side = Dot(unit, mesh->faceNormals[id]) < 0 ? 0 : 1;
            float value[3];
            if (map.mode == kSlotControlPoints)
                map.ControlPointValue(2 * id + side, p, value, thread);
            else
                map.EstimateNearestPhotons(p, value, thread);
            for (int c = 0; c < 3; ++c) add[c][l] = value[c];
        }
        out[3 * g] += Float4::Load(add[0]);
        out[3 * g + 1] += Float4::Load(add[1]);
        out[3 * g + 2] += Float4::Load(add[2]);
    }
}

template <class GatherHit>
void KxTracerGI::GatherBlock(KxShaderBlock* out, KxSSEIBlock* packet, KxSceneObject* scene, int samples,
                             float noMaterial, GatherHit&& gatherHit)
{
    const auto& mesh = dynamic_cast<const KxSceneTriMesh&>(*scene);
    GatherFrame frames[4];
    ColourLanes surface[4], sums[4];
    Float4 counters[4];
    for (int g = 0; g < 4; ++g) {
        frames[g] = FrameOf(*packet, g, UnitFaceNormals(mesh, packet->hit[g]));
        surface[g] = SurfaceColours(*world, packet->hit[g], noMaterial);
        sums[g] = {Float4::Zero(), Float4::Zero(), Float4::Zero()};
        counters[g] = Float4::Zero();
    }

    ScalarRandom random{SeedOfInstance()};
    const float n = static_cast<float>(samples);
    alignas(16) KxSSEIBlock gather;
    for (int i = 0; i < samples; ++i) {
        for (int j = 0; j < samples; ++j) {
            AimGatherStratum(gather, frames, i, j, n, random);
            scene->IntersectBlock(gather);
            gatherHit(gather, sums, counters);
        }
    }

    for (int g = 0; g < 4; ++g) {
        const Float4 divisor = counters[g] + Float4(1.0f);
        out[g].sumR = sums[g].r / divisor;
        out[g].sumG = sums[g].g / divisor;
        out[g].sumB = sums[g].b / divisor;
        out[g].surfaceR = surface[g].r;
        out[g].surfaceG = surface[g].g;
        out[g].surfaceB = surface[g].b;
    }
}

void KxTracerGI::StochasticSampler(KxShaderBlock* out, KxSSEIBlock* packet, KxSceneObject* scene)
{
    // Blocks on one flat surface take the coherent sample count. The unflipped normals are
    // compared; a miss takes part with the guard normal, and a NaN fails the test.
    const auto& mesh = dynamic_cast<const KxSceneTriMesh&>(*scene);
    KxSSEVec3f normals[4];
    for (int g = 0; g < 4; ++g) normals[g] = UnitFaceNormals(mesh, packet->hit[g]);
    const KxSSEVec3f first = Splat(KxVec3f{normals[0].x[0], normals[0].y[0], normals[0].z[0]});
    bool coherent = true;
    for (int g = 0; g < 4; ++g) coherent &= All(Dot(normals[g], first) >= Float4(kCoherentNormals));
    const int samples = coherent ? world->gatherSamplesCoherent : world->gatherSamples;

    PhotonMap& main = ProcessPhotonMaps().MainPhotonMap;
    GatherBlock(out, packet, scene, samples, 1.0f, [&](KxSSEIBlock& gather, ColourLanes* sums, Float4* counters) {
        Float4 estimate[12];
        for (Float4& e : estimate) e = Float4::Zero();
        indirectLightEstimate(estimate, &gather, scene, main, 1);
        for (int g = 0; g < 4; ++g) {
            const Mask4 hit = HitLanes(gather.hit[g]);
            const ColourLanes c = SurfaceColours(*world, gather.hit[g], 1.0f);
            sums[g].r += Keep(hit, c.r * estimate[3 * g]);
            sums[g].g += Keep(hit, c.g * estimate[3 * g + 1]);
            sums[g].b += Keep(hit, c.b * estimate[3 * g + 2]);
            counters[g] += Keep(hit, Float4(1.0f));
        }
    });
}

void KxTracerGI::AmbientStochasticSampler(KxShaderBlock* out, KxSSEIBlock* packet, KxSceneObject* scene)
{
    GatherBlock(out, packet, scene, world->gatherSamples, 0.0f, [&](KxSSEIBlock& gather, ColourLanes* sums, Float4* counters) {
        for (int g = 0; g < 4; ++g) {
            const KxSSEIntersection& hit = gather.hit[g];
            const Mask4 lit = EmittingLanes(*world, hit);
            const ColourLanes c = SurfaceColours(*world, hit, 0.0f);
            sums[g].r += Keep(lit, c.r);
            sums[g].g += Keep(lit, c.g);
            sums[g].b += Keep(lit, c.b);
            counters[g] += Keep(HitLanes(hit), Float4(1.0f));
        }
    });
    // An emitting primary surface adds a fifth of its own colour.
    for (int g = 0; g < 4; ++g) {
        const Mask4 lit = EmittingLanes(*world, packet->hit[g]);
        out[g].sumR += Keep(lit, Float4(kEmittedShare) * out[g].surfaceR);
        out[g].sumG += Keep(lit, Float4(kEmittedShare) * out[g].surfaceG);
        out[g].sumB += Keep(lit, Float4(kEmittedShare) * out[g].surfaceB);
    }
}
