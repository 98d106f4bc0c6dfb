#include "kxtrace/gi/KxTracerRadiosity.h"

#include <new>

#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/frame/FrameOutput.h"
#include "kxtrace/tracers/ReflectionLevels.h"
#include "kxtrace/gi/DirectionSampling.h"
#include "kxtrace/gi/NeighbourMaterialStage.h"

using namespace kx;
using namespace kx::gi;

namespace {

constexpr float kBounceBand = 0.9f;  ///< bounce directions keep |z| <= 0.9
constexpr float kBounceTurn = 6.2f;  ///< and azimuths in 0 .. 6.2

/// The paths of one block: the shading kinds' block with per-channel path weights beside the
/// records, where the shared lighting kernels read the records in place.
struct RadiosityPaths {
    PathBlock path;
    ColourLanes weights[4];
};

/// The random bounce directions of group g: uniform over the band |z| <= 0.9 of the sphere,
/// turned into the hemisphere of the faced normal (the zero direction where it lies in the
/// tangent plane). Draws go to lanes 3, 2, 1, 0: four for z, then four for the azimuth.
KxSSEVec3f BounceDirections(ScalarRandom& random, const KxSSEVec3f& n)
{
    const Float4 z = (Float4(1.0f) - Float4(2.0f) * random.LanesFromLast()) * Float4(kBounceBand);
    const Float4 phi = Float4(kBounceTurn) * random.LanesFromLast();
    const Float4 r = Sqrt(Float4(1.0f) - z * z);
    Float4 s, c;
    SinCos(phi, s, c);
    const KxSSEVec3f d = {r * c, r * s, z};
    const Float4 dn = Dot(d, n);
    const Float4 sign = Select(dn > Float4::Zero(), Float4(1.0f), Select(dn < Float4::Zero(), Float4(-1.0f), Float4::Zero()));
    return d * sign;
}

/// One random bounce of every live lane from the current hits: the new hits, their surface,
/// and light sums that start again at 0. Dead lanes shoot nothing (t 0, origin 0).
void RandomBounce(RadiosityPaths& paths, ScalarRandom& random, const KxSceneObject& scene)
{
    KxSurfBlock& surf = paths.path.surf;
    KxSSEIBlock& second = paths.path.second;
    Mask4 alive[4];
    for (int g = 0; g < 4; ++g) {
        alive[g] = paths.path.records[g].mask;
        second.group[g].dir = BounceDirections(random, surf.normal[g]);
    }
    ShootFromHits(surf, second, alive, scene);
    for (int g = 0; g < 4; ++g) ClearLight(paths.path.records[g]);
}

}  // namespace

KxTracer* KxTracerRadiosity::Create() { return new (std::nothrow) KxTracerRadiosity; }

std::uint32_t& KxTracerRadiosity::BounceSeedOfInstance()
{
    return StateOfInstance(bounceSeed, seededInstance, instance, static_cast<std::uint32_t>(instance));
}

int KxTracerRadiosity::RenderFrameEx(const FrameBuffer& frame, KxSceneObject* scene)
{
    constexpr const char* kKind = "KxTracerRadiosity";
    if (!HasWorld(kKind) || !CanRender(*this, frame, scene, kKind)) return 0;
    if (!ResetShadowCache(*world, startLevel + 1, kKind)) return 0;
    seeds.SeedFor(instance);
    const DirectLighting lighting{*world, camera->position, *scene, shadowCache};
    const bool areaLights = world->areaLightScale > 0;
    ScalarRandom random{BounceSeedOfInstance()};

    return RenderBlocks(*this, frame, scene, kKind, [&](KxSSEIBlock& primary, int x, int y) {
        RadiosityPaths paths;
        PathBlock& path = paths.path;
        HitNormals(*scene, path.surf, primary.hit);
        for (int g = 0; g < 4; ++g) {
            PlaceHits(path.surf, g, primary.origin, primary.group[g].dir, primary.hit[g]);
            InitShadeRecord(path.records[g]);
            paths.weights[g] = {Float4(1.0f), Float4(1.0f), Float4(1.0f)};
        }
        ShadeFromNeighbours(*world, MaterialSource::HitObject, path.records, primary.hit, paths.weights);

        for (int level = startLevel;;) {
            // Every light group of the level adds into its sums, which enter the colour once.
            TurnNormalsToRays(path.surf);
            LightSecondaryHits(path.surf, path.records, path.second, *scene);
            if (areaLights) LightSecondaryHitsAny(path.surf, path.records, path.second, *scene);
            if (level < lightingLevel) AddDirectLight(lighting, startLevel - level, path);
            AccumulateWeightedColor(path.records);
            if (level <= 0) break;
            --level;
            RandomBounce(paths, random, *scene);
            ShadeFromNeighbours(*world, MaterialSource::HitObject, path.records, path.second.hit, paths.weights);
        }
        StoreSums(frame, x, y, path.records);
    });
}

bool IsRadiosityFrame(const FrameBuffer& frame, const char* who)
{
    const FrameBuffer* aux = frame.aux;
    if (frame.firstRow != 0 || frame.rowCount != frame.height || frame.bytesPerPixel != 12) {
        report("%s: the two passes need the whole frame at 12 bytes a pixel, not rows %i .. %i at %i bytes\n", who,
               frame.firstRow, frame.firstRow + frame.rowCount - 1, frame.bytesPerPixel);
        return false;
    }
    if (aux && (aux->width != frame.width || aux->height != frame.height || aux->firstRow != 0 ||
                aux->rowCount != aux->height || aux->bytesPerPixel != 12 || !aux->data)) {
        report("%s: the stencil buffer is %ix%i at %i bytes a pixel, not the frame's %ix%i at 12\n", who, aux->width,
               aux->height, aux->bytesPerPixel, frame.width, frame.height);
        return false;
    }
    return true;
}

int KxTracerRadiosity::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    constexpr const char* kKind = "KxTracerRadiosity";
    if (interleave > 1) {
        report("%s: RenderFrame mixes its passes alone; %i instances render through the driver\n", kKind, interleave);
        return 0;
    }
    if (!HasWorld(kKind) || !IsRadiosityFrame(frame, kKind)) return 0;
    lightingLevel = 1;
    startLevel = 0;
    if (!frame.aux) return RenderFrameEx(frame, scene);

    // The bounce pass, filtered, at half strength into the stencil buffer.
    startLevel = 1;
    const int bounced = RenderFrameEx(frame, scene);
    startLevel = 0;
    if (!bounced) return 0;
    FrameBuffer unused;  // the buffer operations write into the frame and its stencil buffer
    UpdateFrameFilterBuffer(this, frame, unused, *world);
    UpdateFrameCopyHalfToStencilBuffer(this, frame, unused, *world);
    // The direct pass, kept in the frame and added to the stencil buffer.
    if (!RenderFrameEx(frame, scene)) return 0;
    UpdateFrameAddToStencilBuffer(this, frame, unused, *world);
    return 1;
}
