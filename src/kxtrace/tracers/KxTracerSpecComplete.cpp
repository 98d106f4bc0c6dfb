#include "kxtrace/tracers/KxTracerSpecComplete.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/tracers/HemisphereSampling.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/LightModel.h"
#include "kxtrace/tracers/MaterialStage.h"
#include "kxtrace/tracers/ReflectionLevels.h"
#include "kxtrace/tracers/ShadeRecord.h"
#include "kxtrace/tracers/ShadowPacket.h"

namespace kx {
namespace {

/// Transmitted rays start this share of the hit distance past the hit point (at 0.999 of
/// it), just behind the surface: the float with bits 0x3B031200, a little under 0.002.
const Float4 kThroughShare = Float4::FromBits(0x3B031200u);

/// Adds the lit share of the current hit: colour x light x weight x diffuse on live lanes.
void AddLitColour(SpecShadeRecord& r)
{
    r.sumR += Keep(r.mask, r.colorR * r.lightR * r.weightR * r.diffuse);
    r.sumG += Keep(r.mask, r.colorG * r.lightG * r.weightG * r.diffuse);
    r.sumB += Keep(r.mask, r.colorB * r.lightB * r.weightB * r.diffuse);
}

/// Adds the block's direct light at the surface's hits (live lanes only) into the records.
void GatherDirectLight(const DirectLighting& lighting, const SpecSurface& s, SpecShadeRecord* records,
                       KxSSEIBlock& packet)
{
    packet.occluderCache = nullptr;
    AddDirectLightTo(lighting, s.level, s.surf, records, packet);
}

/// The new hits in `packet` become the surface's: normals, points, directions, distances
/// and hit-point differentials carried to them.
void TakeHits(SpecSurface& s, const KxSSEIBlock& packet, const KxSceneObject& scene)
{
    HitNormals(scene, s.surf, packet.hit);
    for (int g = 0; g < 4; ++g) {
        PlaceHits(s.surf, g, packet.group[g].org, packet.group[g].dir, packet.hit[g]);
        s.t[g] = HitDistances(packet.hit[g]);
        CarryDifferentials(s.surf, g, s.t[g], HitLanes(packet.hit[g]));
    }
}

/// Per lane |N.D| / |D|, the cosine of the angle of incidence.
Float4 IncidenceCosine(Float4 ndotd, const KxSSEVec3f& d) { return Abs(ndotd) * RSqrt(Dot(d, d)); }

/// F = r + (1 - r)(1 - c)^5, Schlick's approximation with reflectance r at normal incidence.
Float4 Schlick(Float4 r, Float4 c)
{
    const Float4 m = Float4(1.0f) - c, m2 = m * m;
    return r + (Float4(1.0f) - r) * (m2 * m2 * m);
}

/// The lanes of a level that send secondary rays (live, roughness below 1, some weight left)
/// and those of them that also pass through the surface (transparency above 0). A path whose
/// weight has run down to exactly 0 in every channel adds nothing from here on: it ends, so
/// that a closed scene's paths end long before a very large order would stop them.
struct SecondaryLanes {
    Mask4 alive[4], through[4];
    bool anyAlive = false, anyThrough = false;
};

SecondaryLanes ChooseSecondaryLanes(const SpecShadeRecord* records)
{
    SecondaryLanes lanes;
    for (int g = 0; g < 4; ++g) {
        const SpecShadeRecord& r = records[g];
        // NaN weights compare unequal to 0 and carry on, as they did.
        const Mask4 weighted = (r.weightR != Float4::Zero()) | (r.weightG != Float4::Zero()) | (r.weightB != Float4::Zero());
        lanes.alive[g] = (r.roughness < Float4(1.0f)) & r.mask & weighted;
        lanes.through[g] = (records[g].transparency > Float4::Zero()) & lanes.alive[g];
        lanes.anyAlive |= Any(lanes.alive[g]);
        lanes.anyThrough |= Any(lanes.through[g]);
    }
    return lanes;
}

/// The Fresnel split of group g: glossy lanes first turn their normal to a micro-normal
/// sampled from `seed`, then F = Schlick(r, cos) scales the transmitted and lit shares by
/// 1 - F. The group's through lanes are aimed straight on from just behind the surface.
void SplitFresnel(SpecSurface& s, int g, SpecShadeRecord& r, Mask4 alive, Mask4 through, uint32_t& seed,
                  KxSSEIBlock& packet)
{
    KxSSEVec3f& n = s.surf.normal[g];
    s.keptNormal[g] = n;
    s.keptNdotD[g] = s.surf.ndotd[g];
    BuildTangentFrame4(n, s.tangent1[g], s.tangent2[g]);
    const Mask4 glossy = (r.roughness > Float4::Zero()) & alive;
    if (Any(glossy)) {
        KxSSEVec3f h;
        KxTracerSpecComplete::SampleSecondaryDirections(h, s.keptNormal[g], s.tangent1[g], s.tangent2[g], seed,
                                                        r.roughness);
        n = Select(glossy, h, n);
        s.surf.ndotd[g] = Select(glossy, Dot(h, s.surf.rayDir[g]), s.surf.ndotd[g]);
    }
    const Float4 f = Keep(alive, Schlick(r.fresnel, IncidenceCosine(s.surf.ndotd[g], s.surf.rayDir[g])));
    r.fresnel = f;
    r.transparency = (Float4(1.0f) - f) * r.transparency;
    r.diffuse = (Float4(1.0f) - f) * r.diffuse;

    const KxSSEVec3f& d = s.surf.rayDir[g];
    packet.group[g].org = s.surf.point[g] + d * (kThroughShare * s.t[g]);
    packet.group[g].dir = d;
    PresetSegments(packet.hit[g], through, kSSE.fltMax);
}

/// The reflected share of the live lanes: F of the weight goes on along the mirror ray
/// about the (micro-)normal, whose hits, distances and differentials replace the surface's;
/// the records' direct light is cleared for the new hits.
void ShootReflections(const KxSceneObject& scene, SpecSurface& s, KxSSEIBlock& packet, SpecShadeRecord* records,
                      const Mask4 (&alive)[4])
{
    for (int g = 0; g < 4; ++g) {
        SpecShadeRecord& r = records[g];
        r.weightR *= r.fresnel, r.weightG *= r.fresnel, r.weightB *= r.fresnel;
        r.mask &= alive[g];
        ReflectDifferentials(s.surf.diff[g], s.surf.normal[g]);
    }
    const Mask4 reflected[4] = {records[0].mask, records[1].mask, records[2].mask, records[3].mask};
    ShootMirrorRays(s.surf, packet, reflected, scene);
    for (int g = 0; g < 4; ++g) {
        s.t[g] = HitDistances(packet.hit[g]);
        CarryDifferentials(s.surf, g, s.t[g], HitLanes(packet.hit[g]));
        records[g].lightR = records[g].lightG = records[g].lightB = Float4::Zero();
    }
    HitUVDifferentials(scene, s.surf, packet.hit);
}

}  // namespace
}  // namespace kx

using namespace kx;

KxTracer* KxTracerSpecComplete::Create() { return new (std::nothrow) KxTracerSpecComplete; }

void KxTracerSpecComplete::SampleSecondaryDirections(KxSSEVec3f& out, const KxSSEVec3f& normal, const KxSSEVec3f& t1,
                                                     const KxSSEVec3f& t2, uint32_t& state, Float4 roughness)
{
    ScalarRandom random{state};
    float draws[8];
    for (float& u : draws) u = random.Draw();
    // Lane l: a from draw 4 - l, u' from draw 8 - l; a = 0 would put the sample at the horizon.
    Float4 a(draws[3], draws[2], draws[1], draws[0]);
    const Float4 phiShare(draws[7], draws[6], draws[5], draws[4]);
    a = Select(a == Float4::Zero(), Float4(1.0f), a);
    const Float4 cosTheta = RSqrt(Float4(1.0f) + roughness * (Float4(1.0f) - a) * Rcp(a));
    const Float4 sin2 = Float4(1.0f) - cosTheta * cosTheta;
    const Float4 sinTheta = Keep(sin2 > Float4::Zero(), Sqrt(Max(sin2, Float4::Zero())));
    Float4 sinPhi, cosPhi;
    SinCos(Float4(6.28318531f) * phiShare, sinPhi, cosPhi);
    out = normal * cosTheta + t1 * (cosPhi * sinTheta) + t2 * (sinPhi * sinTheta);
}

void KxTracerSpecComplete::ShadeMaterialBlock(SpecShadeRecord* records, KxSSEIntersection* hits,
                                              const KxSurfBlock& surf) const
{
    // The shared stage leaves the plain colour; the rest comes from each lane's material.
    ShadeRecord stage[4];
    for (int g = 0; g < 4; ++g) {
        stage[g].mask = records[g].mask;
        stage[g].lightR = records[g].lightR, stage[g].lightG = records[g].lightG, stage[g].lightB = records[g].lightB;
    }
    kx::ShadeMaterialBlock(*environment, stage, hits, surf, SurfaceColour::Plain);
    for (int g = 0; g < 4; ++g) {
        SpecShadeRecord& r = records[g];
        const ShadeRecord& s = stage[g];
        r.mask = s.mask;
        r.lightR = s.lightR, r.lightG = s.lightG, r.lightB = s.lightB;
        r.colorR = s.colorR, r.colorG = s.colorG, r.colorB = s.colorB;
        r.texS = s.texS, r.texT = s.texT, r.footprint = s.footprint;
        alignas(16) float reflectivity[4], transparency[4], roughness[4];
        for (int l = 0; l < 4; ++l) {
            r.materials[l] = s.materials[l];
            reflectivity[l] = s.materials[l]->reflectivity;
            transparency[l] = s.materials[l]->transparency;
            roughness[l] = s.materials[l]->roughness;
        }
        r.fresnel = Float4::Load(reflectivity);
        r.transparency = Float4::Load(transparency);
        r.roughness = Float4::Load(roughness);
    }
}

void KxTracerSpecComplete::ShadeSpecCompleteBlock(const KxSceneObject& scene, KxSSEIBlock& packet,
                                                  SpecShadeRecord* records)
{
    int depth = 0;
    for (;;) {
        // Down: a level whose pass transmits is left waiting while the hits behind it shade.
        while (ShadeUntilTransmission(scene, packet, depth, records)) ++depth;
        // Up: everything behind a waiting level is done; it reflects and shades on, or its
        // paths end too and the level before it takes over.
        do {
            if (depth == 0) return;
            --depth;
            EndTransmission(depth, records);
        } while (!Reflect(scene, packet, depth, records));
    }
}

bool KxTracerSpecComplete::ShadeUntilTransmission(const KxSceneObject& scene, KxSSEIBlock& packet, int depth,
                                                  SpecShadeRecord* records)
{
    SpecDepth& at = depths[static_cast<size_t>(depth)];
    SpecSurface& s = at.surface;
    for (;;) {
        // Direct light at this level's hits; the lit share starts as all that does not pass.
        GatherDirectLight(*lighting, s, records, packet);
        for (int g = 0; g < 4; ++g) records[g].diffuse = Float4(1.0f) - records[g].transparency;
        if (++s.level > RefOrder) {
            // No secondary ray left: the lit share is 1 - T.
            for (int g = 0; g < 4; ++g) AddLitColour(records[g]);
            --s.level;
            return false;
        }

        // The three-way split of each live lane, its lit share added at once.
        const SecondaryLanes lanes = ChooseSecondaryLanes(records);
        for (int g = 0; g < 4; ++g) SplitFresnel(s, g, records[g], lanes.alive[g], lanes.through[g], seed, packet);
        for (int g = 0; g < 4; ++g) AddLitColour(records[g]);
        std::copy(std::begin(lanes.alive), std::end(lanes.alive), at.alive);
        at.anyAlive = lanes.anyAlive;

        if (lanes.anyThrough) {
            BeginTransmission(scene, packet, depth, records, lanes.through);
            return true;
        }
        if (!Reflect(scene, packet, depth, records)) return false;
    }
}

void KxTracerSpecComplete::BeginTransmission(const KxSceneObject& scene, KxSSEIBlock& packet, int depth,
                                             SpecShadeRecord* records, const Mask4 (&through)[4])
{
    // A new surface behind this one, with its ray differentials and level.
    if (depths.size() == static_cast<size_t>(depth) + 1) depths.emplace_back();
    SpecDepth& front = depths[static_cast<size_t>(depth)];
    SpecSurface& behind = depths[static_cast<size_t>(depth) + 1].surface;
    behind.level = front.surface.level;
    for (int g = 0; g < 4; ++g) behind.surf.diff[g] = front.surface.surf.diff[g];

    // The weight that passes: colour x transparency of each channel.
    for (int g = 0; g < 4; ++g) {
        SpecShadeRecord& r = records[g];
        front.kept[g] = {r.weightR, r.weightG, r.weightB, r.fresnel, r.mask};
        r.weightR *= r.colorR * r.transparency;
        r.weightG *= r.colorG * r.transparency;
        r.weightB *= r.colorB * r.transparency;
    }

    AlignIdleLanes(packet, through);
    scene.IntersectBlock(packet);
    TakeHits(behind, packet, scene);
    HitUVDifferentials(scene, behind.surf, packet.hit);
    for (int g = 0; g < 4; ++g) records[g].lightR = records[g].lightG = records[g].lightB = Float4::Zero();
    ShadeMaterialBlock(records, packet.hit, behind.surf);
}

void KxTracerSpecComplete::EndTransmission(int depth, SpecShadeRecord* records) const
{
    const SpecDepth& at = depths[static_cast<size_t>(depth)];
    for (int g = 0; g < 4; ++g) {
        SpecShadeRecord& r = records[g];
        r.weightR = at.kept[g].weightR, r.weightG = at.kept[g].weightG, r.weightB = at.kept[g].weightB;
        r.fresnel = at.kept[g].fresnel;
        r.mask = at.kept[g].mask;
    }
}

bool KxTracerSpecComplete::Reflect(const KxSceneObject& scene, KxSSEIBlock& packet, int depth,
                                   SpecShadeRecord* records)
{
    SpecDepth& at = depths[static_cast<size_t>(depth)];
    if (!at.anyAlive) return false;
    // The reflected share becomes this level's next hits.
    ShootReflections(scene, at.surface, packet, records, at.alive);
    ShadeMaterialBlock(records, packet.hit, at.surface.surf);
    return true;
}

int KxTracerSpecComplete::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    const char* kind = "SpecComplete";
    if (!environment) {
        report("%s: no world to read the lights from\n", kind);
        return 0;
    }
    if (!CanRender(*this, frame, scene, kind)) return 0;
    StateOfInstance(seed, seededInstance, instance, static_cast<uint32_t>(instance));
    if (!ResetShadowCache(*environment, RefOrder + 1, kind)) return 0;
    const DirectLighting frameLighting{*environment, camera->position, *scene, shadowCache};
    lighting = &frameLighting;

    // A path that goes deeper than any before adds a surface: memory can run out mid-frame.
    const int result = RenderOrReportMemory(kind, [&] {
        if (depths.empty()) depths.emplace_back();
        return RenderBlocks(*this, frame, scene, kind, [&](KxSSEIBlock& primary, int x, int y, const PrimaryRays& rays) {
            // The primary surface and its ray differentials.
            SpecSurface& s = depths[0].surface;
            s.level = 0;
            for (int g = 0; g < 4; ++g) {
                primary.group[g].org = primary.origin;
                CopyRayPair(s.surf.diff[g], rays.ColumnStep(), rays.RowStep());
            }
            TakeHits(s, primary, *scene);
            HitUVDifferentials(*scene, s.surf, primary.hit);

            alignas(16) SpecShadeRecord records[4];
            for (SpecShadeRecord& r : records) {
                r.sumR = r.sumG = r.sumB = r.lightR = r.lightG = r.lightB = Float4::Zero();
                r.weightR = r.weightG = r.weightB = Float4(1.0f);
                r.mask = Mask4::All();
            }
            ShadeMaterialBlock(records, primary.hit, s.surf);
            alignas(16) KxSSEIBlock packet;
            ShadeSpecCompleteBlock(*scene, packet, records);
            StoreSums(frame, x, y, records);
        });
    });
    lighting = nullptr;
    return result;
}
