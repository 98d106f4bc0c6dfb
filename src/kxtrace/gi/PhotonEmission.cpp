// Photon emission: every point light of the SetLights array shoots photons over n x n strata
// of the sphere of directions (n = min(4 x count, 2000), uniform in z and in the azimuth), 16
// at a time in one packet. The strata are dealt out in 4-row strips: instance i of m takes
// rows 4(i - 1), 4(i - 1) + 4m, ..., so the instances tile them exactly once. Global photons
// bounce once, diffusely, off the first surface and are stored where they land, with that
// surface's colour; caustic photons are stored where a mirror sends them.
#include <algorithm>
#include <cstdint>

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

constexpr int kMaxStrata = 2000;            ///< strata per side at most; a multiple of 4
constexpr float kStrataTurn = 6.28318f;     ///< the azimuth range of the strata
constexpr float kBounceTurn = 6.2831855f;   ///< the azimuth range of the diffuse bounce
constexpr float kBounceCosMin = 0.3f;       ///< the bounce's cosines to the normal lie in 0.3 .. 0.8
constexpr float kBounceCosSpan = 0.5f;
constexpr float kCausticJitter = 0.8f;      ///< caustic jitters lie in 0 .. 0.8 of a stratum

/// The strata of one light and the block being shot.
struct Strata {
    int n;
    float dz, dphi;

    explicit Strata(int count) : n(4 * std::min(count, kMaxStrata / 4)), dz(2.0f / n), dphi(kStrataTurn / n) {}

    /// The directions of group g of block (r, c): row r + g, columns c .. c + 3, jittered.
    KxSSEVec3f Directions(int row, int column, Float4 uz, Float4 uphi) const
    {
        const Float4 columns = Float4(static_cast<float>(column)) + Float4(0, 1, 2, 3);
        const Float4 z = Float4(-1.0f) + (Float4(static_cast<float>(row)) + uz) * Float4(dz);
        const Float4 phi = (columns + uphi) * Float4(dphi);
        Float4 s, c;
        SinCos(phi, s, c);
        const Float4 ring = Sqrt(Max(Float4(1.0f) - z * z, Float4::Zero()));
        return {ring * c, ring * s, z};
    }
};

/// Calls shoot(light, strata, row, column) for this instance's blocks of every light whose
/// photon count (countOf) is above 0.
template <class CountOf, class Shoot>
void ForEachBlock(const KxLight* lights, int lightCount, int instance, int instances, CountOf countOf, Shoot shoot)
{
    for (int k = 0; k < lightCount; ++k) {
        const int count = countOf(lights[k]);
        if (count <= 0) continue;
        const Strata strata(count);
        for (int r = 4 * (instance - 1); r < strata.n; r += 4 * instances)
            for (int c = 0; c < strata.n; c += 4) shoot(lights[k], strata, r, c);
    }
}

/// The caustic jitter, from a 15-bit generator of its own that every caustic map restarts.
struct CausticJitter {
    Random15 random;
    float Draw() { return kCausticJitter * static_cast<float>(random.Draw()) / 32767.0f; }
};

/// Photons of one instance in the map's buffer, with the light's power.
struct PhotonSink {
    std::vector<PhotonItem>& buffer;
    const KxLight& light;

    /// Stores the photon of lane l at position p with the surface colour `colour`.
    void Store(const KxSSEVec3f& p, int l, const ColourLanes& colour, int triangle, std::uint8_t side)
    {
        PhotonItem item{};
        item.x = p.x[l], item.y = p.y[l], item.z = p.z[l];
        item.side = side;
        item.power[0] = colour.r[l] * light.power.r;
        item.power[1] = colour.g[l] * light.power.g;
        item.power[2] = colour.b[l] * light.power.b;
        item.triangle = triangle;
        buffer.push_back(item);
    }
};

/// Lanes whose hit lies on a triangle of the mesh.
Mask4 TriangleLanes(const KxSSEIntersection& hit, int triangles)
{
    const Int4 id = Int4::Load(hit.id);
    return ~(id < Int4::Zero()) & (id < Int4(triangles));
}

/// A tangent frame about the unit normals n: t1 = n x (1, -1, 1), or n x (-1, 1, 1) where
/// that is zero, and t2 = t1 x n, both normalised.
void TangentFrame(const KxSSEVec3f& n, KxSSEVec3f& t1, KxSSEVec3f& t2)
{
    const KxSSEVec3f a = Cross(n, Splat(KxVec3f{1, -1, 1}));
    const KxSSEVec3f b = Cross(n, Splat(KxVec3f{-1, 1, 1}));
    const Float4 zero = Float4::Zero();
    const Mask4 none = (a.x == zero) & (a.y == zero) & (a.z == zero);
    t1 = NormaliseOrUp(Select(none, b, a));
    t2 = NormaliseOrUp(Cross(t1, n));
}

/// The rays of one block of photons: those from the light, and those they go on along after
/// their first surface; `carried` marks the lanes whose photon goes on, `colour` the first
/// surface's colour that it carries.
struct alignas(16) PhotonBlock {
    KxSSEIBlock first, second;
    ColourLanes colour[4];
    Mask4 carried[4];
};

/// Shoots the block's photons from the light over block (r, c) of the strata, each group's
/// jitters drawn by jitter(uz, uphi), and finds the first surfaces they meet.
template <class Jitter>
void ShootFromLight(PhotonBlock& block, const KxSceneObject& scene, const KxLight& light, const Strata& strata, int r,
                    int c, Jitter jitter)
{
    block.first.origin = Splat(KxVec3f{light.position.x, light.position.y, light.position.z});
    for (int g = 0; g < 4; ++g) {
        Float4 uz, uphi;
        jitter(uz, uphi);
        block.first.group[g].dir = strata.Directions(r + g, c, uz, uphi);
    }
    PresetHits(block.first);
    scene.IntersectEyeBlock(block.first);
}

/// Aims one diffuse bounce from each first hit on a triangle, off the side the photon came
/// from: cos theta to the normal uniform in 0.3 .. 0.8, the azimuth uniform.
void AimDiffuseBounces(PhotonBlock& block, const KxSceneTriMesh& mesh, const KxWorld& world, ScalarRandom& random)
{
    for (int g = 0; g < 4; ++g) {
        const KxSSEIntersection& hit = block.first.hit[g];
        const KxSSEVec3f& d = block.first.group[g].dir;
        block.colour[g] = SurfaceColours(world, hit, 0.5f);
        block.carried[g] = TriangleLanes(hit, mesh.triangleCount);
        KxSSEVec3f n = FaceNormals(mesh, hit);
        n = NormaliseOrUp(Select(Dot(d, n) > Float4::Zero(), n * Float4(-1.0f), n));
        KxSSEVec3f t1, t2;
        TangentFrame(n, t1, t2);
        const Float4 cosTheta = Float4(kBounceCosMin) + Float4(kBounceCosSpan) * random.LanesInOrder();
        const Float4 phi = Float4(kBounceTurn) * random.LanesInOrder();
        Float4 sinPhi, cosPhi;
        SinCos(phi, sinPhi, cosPhi);
        const Float4 sinTheta = Sqrt(Float4(1.0f) - cosTheta * cosTheta);
        // A miss has t 0 here: its bounce starts at the light and takes no part.
        block.second.group[g].org =
            block.first.origin + d * (kSSE.surfaceShare * Keep(block.carried[g], Float4::Load(hit.t)));
        block.second.group[g].dir = t1 * (cosPhi * sinTheta) + t2 * (sinPhi * sinTheta) + n * cosTheta;
        PresetSegments(block.second.hit[g], block.carried[g], kSSE.fltMax);
    }
}

/// Aims the mirror reflection of each first hit on a reflective material about its face
/// normal; false when no lane met one.
bool AimMirrorReflections(PhotonBlock& block, const KxSceneTriMesh& mesh, const KxWorld& world)
{
    int any = 0;
    for (int g = 0; g < 4; ++g) {
        const KxSSEIntersection& hit = block.first.hit[g];
        int reflective = 0;
        for (int l = 0; l < 4; ++l) {
            const int id = hit.id[l];
            const KxWMaterial* m = id >= 0 && id < mesh.triangleCount ? world.GetMaterial(id) : nullptr;
            if (m && m->reflectivity > 0) reflective |= 1 << l;
        }
        block.carried[g] = Mask4::FromBits(reflective);
        any |= block.carried[g].Bits();
        block.colour[g] = SurfaceColours(world, hit, 0.5f);
        const KxSSEVec3f& d = block.first.group[g].dir;
        const KxSSEVec3f dn = d * RSqrt(Dot(d, d));
        const KxSSEVec3f n = FaceNormals(mesh, hit);
        const KxSSEVec3f nn = n * RSqrt(Dot(n, n));
        block.second.group[g].org =
            block.first.origin + d * (kSSE.surfaceShare * Keep(block.carried[g], Float4::Load(hit.t)));
        block.second.group[g].dir = dn - nn * (Float4(2.0f) * Dot(dn, nn));
        PresetSegments(block.second.hit[g], block.carried[g], kSSE.fltMax);
    }
    return any != 0;
}

/// Traces the carried photons on and stores one where each lands on a triangle. A global
/// photon (`onSurface`) keeps the triangle it landed on and the side it arrived at; a
/// caustic photon keeps neither (triangle -1, side 0).
void StoreLandings(PhotonBlock& block, const KxSceneObject& scene, const KxSceneTriMesh& mesh, PhotonSink sink,
                   bool onSurface)
{
    AlignIdleLanes(block.second, block.carried);
    scene.IntersectBlock(block.second);
    for (int g = 0; g < 4; ++g) {
        const KxSSEIntersection& hit = block.second.hit[g];
        const Mask4 landed = block.carried[g] & TriangleLanes(hit, mesh.triangleCount);
        if (None(landed)) continue;
        const KxSSEVec3f& d = block.second.group[g].dir;
        const KxSSEVec3f p = block.second.group[g].org + d * Keep(landed, Float4::Load(hit.t));
        for (int l = 0; l < 4; ++l) {
            if (!((landed.Bits() >> l) & 1)) continue;
            if (!onSurface) {
                sink.Store(p, l, block.colour[g], -1, 0);
                continue;
            }
            const KxVec3f n = UnitFaceNormal(mesh, hit.id[l]);
            const float facing = d.x[l] * n.x + d.y[l] * n.y + d.z[l] * n.z;
            sink.Store(p, l, block.colour[g], hit.id[l], facing >= 0 ? 1 : 0);
        }
    }
}

/// Replaces the buffer of instance `instance` of `map` by what emit(buffer, mesh) stores,
/// and sets its count; an empty buffer without a world or a mesh. An instance without a
/// buffer in the map stores nothing.
template <class Emit>
void EmitIntoBuffer(int instance, const KxWorld* world, KxSceneObject* scene, KxTracerGI::PhotonMap& map, Emit emit)
{
    const std::size_t slot = static_cast<std::size_t>(instance - 1);
    if (instance < 1 || slot >= map.buffers.size()) return;
    std::vector<PhotonItem>& buffer = map.buffers[slot];
    buffer.clear();
    const auto* mesh = dynamic_cast<const KxSceneTriMesh*>(scene);
    if (mesh && world) emit(buffer, *mesh);
    map.bufferCount[slot] = static_cast<int>(buffer.size());
}

}  // namespace

void KxTracerGI::GeneratePhotonMap(KxSceneObject* scene, PhotonMap& map)
{
    EmitIntoBuffer(instance, world, scene, map, [&](std::vector<PhotonItem>& buffer, const KxSceneTriMesh& mesh) {
        ScalarRandom random{SeedOfInstance()};
        ForEachBlock(lights, lightCount, instance, interleave, [](const KxLight& l) { return l.globalPhotons; },
                     [&](const KxLight& light, const Strata& strata, int r, int c) {
            alignas(16) PhotonBlock block;
            ShootFromLight(block, *scene, light, strata, r, c, [&](Float4& uz, Float4& uphi) {
                uz = random.LanesInOrder();
                uphi = random.LanesInOrder();
            });
            AimDiffuseBounces(block, mesh, *world, random);
            StoreLandings(block, *scene, mesh, PhotonSink{buffer, light}, true);
        });
    });
}

void KxTracerGI::GenerateCausticPhotonMap(KxSceneObject* scene, PhotonMap& map)
{
    EmitIntoBuffer(instance, world, scene, map, [&](std::vector<PhotonItem>& buffer, const KxSceneTriMesh& mesh) {
        CausticJitter jitter;
        ForEachBlock(lights, lightCount, instance, interleave, [](const KxLight& l) { return l.causticPhotons; },
                     [&](const KxLight& light, const Strata& strata, int r, int c) {
            alignas(16) PhotonBlock block;
            ShootFromLight(block, *scene, light, strata, r, c, [&](Float4& uz, Float4& uphi) {
                // One jitter per photon, shared by its z and its azimuth.
                const float a = jitter.Draw(), b = jitter.Draw(), cc = jitter.Draw(), d = jitter.Draw();
                uz = uphi = Float4(a, b, cc, d);
            });
            if (!AimMirrorReflections(block, mesh, *world)) return;
            StoreLandings(block, *scene, mesh, PhotonSink{buffer, light}, false);
        });
    });
}
