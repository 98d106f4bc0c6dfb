#include "kxtrace/tracers/KxTracerAmbientOcclusion.h"

#include <new>

#include "kxworld/KxWorld.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxQueue.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/tracers/HemisphereSampling.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/MaterialStage.h"
#include "kxtrace/tracers/ReflectionLevels.h"
#include "kxtrace/tracers/ShadeRecord.h"
#include "kxtrace/tracers/ShadowPacket.h"

namespace kx {
namespace {

/// Geometry farther than this along an occlusion ray does not darken.
constexpr float kReach = 2.0f;
/// Passes of a block at most, and the spread of its red sums that asks for another.
constexpr int kMaxPasses = 5;
constexpr float kSpreadShare = 0.2f;
/// Sub-pixel strata per side, and occlusion strata per side.
constexpr int kPixelStrata = 4;
constexpr int kDirectionStrata = 3;
/// The squared cosine of the occlusion rays runs over [0.1, 0.99999): never the horizon,
/// never exactly the normal.
constexpr float kLowestCos2 = 0.1f, kCos2Span = 0.89999f;
/// The full turn of the azimuth as the strata use it, a little short of 2 pi.
constexpr float kTurn = 6.283184f;

/// The frame's primary-ray geometry: the camera and one pixel's step across and down.
struct SampleRays {
    KxSSEVec3f origin;
    KxVec3f corner, columnStep, rowStep;
    int firstRow;
};

/// A block's four rows of rays through sub-pixel stratum (sx, sy), each jittered by a
/// quarter pixel at most; lane l of row g aims at column x + l + sx + jx / 4 and row
/// y + firstRow + g + sy + jy / 4.
void AimStratum(KxSSEIBlock& block, const SampleRays& rays, int x, int y, float sx, float sy, SeedTable& seeds)
{
    block.origin = rays.origin;
    const Float4 lanes(0, 1, 2, 3), quarter(0.25f);
    for (int g = 0; g < 4; ++g) {
        const Float4 jx = seeds.Draw(), jy = seeds.Draw();
        const Float4 column = Float4(static_cast<float>(x) + sx) + lanes + quarter * jx;
        const Float4 row = Float4(static_cast<float>(y + rays.firstRow + g) + sy) + quarter * jy;
        block.group[g].dir = Splat(rays.corner) + Splat(rays.columnStep) * column + Splat(rays.rowStep) * row;
        block.group[g].org = rays.origin;
    }
    PresetHits(block);
}

/// The share of nine stratified, cosine-weighted directions about each turned normal that
/// leave the hit without meeting geometry within the reach; lanes outside `mask` shoot
/// nothing.
void OpenShare(const KxSurfBlock& surf, const ShadeRecord (&records)[4], KxSSEIBlock& rays, SeedTable& seeds,
               const KxSceneObject& scene, Float4 (&share)[4])
{
    KxSSEVec3f t1[4], t2[4];
    Mask4 active[4];
    Float4 open[4];
    for (int g = 0; g < 4; ++g) {
        BuildTangentFrame4(surf.normal[g], t1[g], t2[g]);
        active[g] = records[g].mask;
        open[g] = Float4::Zero();
    }
    const Float4 third(1.0f / 3);
    for (int i = 0; i < kDirectionStrata; ++i)
        for (int j = 0; j < kDirectionStrata; ++j) {
            const Float4 s1(static_cast<float>(i) / kDirectionStrata), s2(static_cast<float>(j) / kDirectionStrata);
            for (int g = 0; g < 4; ++g) {
                const Float4 u = seeds.Draw(), v = seeds.Draw();
                const Float4 c = Float4(kLowestCos2) + Float4(kCos2Span) * (s1 + u * third);
                const Float4 cosTheta = Sqrt(c), sinTheta = Sqrt(Float4(1.0f) - c);
                Float4 sinPhi, cosPhi;
                SinCos(Float4(kTurn) * (s2 + v * third), sinPhi, cosPhi);
                rays.group[g].dir = t1[g] * (cosPhi * sinTheta) + t2[g] * (sinPhi * sinTheta) + surf.normal[g] * cosTheta;
                rays.group[g].org = surf.point[g];
                PresetSegments(rays.hit[g], active[g], Float4(kReach));
            }
            AlignIdleLanes(rays, active);
            scene.IntersectAnyDiffOriginBlock(rays);
            for (int g = 0; g < 4; ++g) open[g] += Keep(FreeLanes(rays.hit[g]), Float4(1.0f));
        }
    const Float4 ninth = Rcp(Float4(static_cast<float>(kDirectionStrata * kDirectionStrata)));
    for (int g = 0; g < 4; ++g) share[g] = open[g] * ninth;
}

/// The working state of one block: its primary and occlusion rays, the primary hits'
/// surface, and the colour sums of its four groups.
struct alignas(16) OcclusionBlock {
    KxSSEIBlock primary, occlusion;
    KxSurfBlock surf;
    ShadeRecord records[4];
};

/// Adds one sub-pixel stratum (sx, sy) to the block's sums: the surface colour of each
/// primary hit times the open share of the hemisphere above it, seen from the ray's side.
void SampleStratum(OcclusionBlock& block, const SampleRays& rays, int x, int y, float sx, float sy, SeedTable& seeds,
                   const KxSceneObject& scene, const KxTracerAmbientOcclusion& tracer)
{
    // The stratum's primary hits, their surface colour and differentials.
    AimStratum(block.primary, rays, x, y, sx, sy, seeds);
    scene.IntersectBlock(block.primary);
    HitNormals(scene, block.surf, block.primary.hit);
    for (int g = 0; g < 4; ++g) {
        PlaceHits(block.surf, g, rays.origin, block.primary.group[g].dir, block.primary.hit[g]);
        CopyRayPair(block.surf.diff[g], rays.columnStep, rays.rowStep);
        CarryDifferentials(block.surf, g, HitDistances(block.primary.hit[g]), HitLanes(block.primary.hit[g]));
        block.records[g].mask = Mask4::All();
    }
    HitUVDifferentials(scene, block.surf, block.primary.hit);
    tracer.ShadeMaterialBlock(block.records, block.primary.hit, block.surf);

    // The open share of the hemisphere above each hit, seen from the ray's side.
    TurnNormalsToRays(block.surf);
    Float4 share[4];
    OpenShare(block.surf, block.records, block.occlusion, seeds, scene, share);
    for (int g = 0; g < 4; ++g) {
        ShadeRecord& r = block.records[g];
        r.sumR += Keep(r.mask, r.colorR * share[g]);
        r.sumG += Keep(r.mask, r.colorG * share[g]);
        r.sumB += Keep(r.mask, r.colorB * share[g]);
    }
}

/// True when the block's red sums spread by more than a fifth of their largest.
bool Spread(const ShadeRecord (&records)[4])
{
    Float4 hi = records[0].sumR, lo = records[0].sumR;
    for (const ShadeRecord& r : records) hi = Max(hi, r.sumR), lo = Min(lo, r.sumR);
    const float largest = HorizontalMax(hi)[0], smallest = HorizontalMin(lo)[0];
    return largest - smallest > kSpreadShare * largest;
}

}  // namespace
}  // namespace kx

using namespace kx;

KxTracer* KxTracerAmbientOcclusion::Create() { return new (std::nothrow) KxTracerAmbientOcclusion; }

void KxTracerAmbientOcclusion::ShadeMaterialBlock(ShadeRecord* records, KxSSEIntersection* hits,
                                                  const KxSurfBlock& surf) const
{
    kx::ShadeMaterialBlock(*world, records, hits, surf, SurfaceColour::Plain);
}

int KxTracerAmbientOcclusion::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    const char* kind = "AmbientOcclusion";
    if (!HasWorld(kind) || !CanRender(*this, frame, scene, kind)) return 0;
    seeds.SeedFor(instance);
    const KxCameraPerspective& cam = *camera;
    const float width = static_cast<float>(frame.width), height = static_cast<float>(frame.height);
    const SampleRays rays{Splat(cam.position), cam.corner,
                          {cam.horizontalSpan.x / width, cam.horizontalSpan.y / width, cam.horizontalSpan.z / width},
                          {cam.verticalSpan.x / height, cam.verticalSpan.y / height, cam.verticalSpan.z / height},
                          frame.firstRow};

    ForEachClaimedBlock(*this, frame.width, frame.rowCount, [&](int x, int y) {
        alignas(16) OcclusionBlock block;
        for (ShadeRecord& r : block.records) InitShadeRecord(r);
        float samples = 0;
        for (int pass = 1;; ++pass) {
            for (int i = 0; i < kPixelStrata; ++i)
                for (int j = 0; j < kPixelStrata; ++j) {
                    SampleStratum(block, rays, x, y, static_cast<float>(i) / kPixelStrata,
                                  static_cast<float>(j) / kPixelStrata, seeds, *scene, *this);
                    samples += 1;
                }
            if (pass >= kMaxPasses || !Spread(block.records)) break;
        }
        // The mean over all samples; missed samples count as black.
        const Float4 mean = Rcp(Float4(samples));
        for (int g = 0; g < 4; ++g) {
            float* out = GroupRecord(frame, x, y + g);
            (block.records[g].sumR * mean).Store(out);
            (block.records[g].sumG * mean).Store(out + 4);
            (block.records[g].sumB * mean).Store(out + 8);
        }
    });
    return 1;
}
