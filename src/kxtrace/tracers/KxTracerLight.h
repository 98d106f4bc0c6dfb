#pragma once
#include "kxtrace/framework/KxTracer.h"
#include "kxtrace/tracers/SeedTable.h"
#include "kxtrace/tracers/ShadowCache.h"

struct KxSSEIBlock;
struct KxSurfBlock;

namespace kx {
struct ShadeRecord;
struct LightSums;
}  // namespace kx

/// The base of the lighting kinds, and itself "ShadowOnly": per group of four pixels the red
/// sum of the direct light of the world's point, camera and spot lights, with shadows
/// ("[L]xW/4xH"). It keeps the world the kinds read lights, materials and settings from, the
/// SetLights array, the instance's random states and its occluder memory.
class KX_API KxTracerLight : public KxTracer {
public:
    /// No world, no lights; random states of instance 1.
    KxTracerLight() = default;
    /// A new "ShadowOnly" tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLight"; }
    int GetType() const override { return 1; }
    /// Keeps the array (borrowed: it must outlive the frames) and its count.
    void SetLights(int count, const KxLight* newLights) override
    {
        lightCount = count;
        lights = newLights;
    }
    int GetLightsNum() const override { return lightCount; }
    /// The world to read lights, materials and settings from; borrowed.
    void SetEnvironment(KxWorld* newWorld) override { world = newWorld; }

    /// The world set by SetEnvironment; null before.
    KxWorld* GetWorld() const { return world; }
    /// The SetLights array, as kept.
    const KxLight* GetLights() const { return lights; }
    /// The instance's random states.
    kx::SeedTable& Seeds() { return seeds; }

    /// Adds the light of the world's line lights at the block's hits (surf.point, and
    /// surf.normal turned towards the incoming rays) into the records' light sums: the
    /// irradiance of each segment above the tangent plane in closed form, times its
    /// visibility measured by shadow segments from adaptively placed samples. Lanes whose
    /// record mask is clear get nothing. `packet` is scratch.
    void LightSecondaryHits(KxSurfBlock& surf, kx::ShadeRecord* records, KxSSEIBlock& packet,
                            const KxSceneObject& scene);
    /// Adds the grey light of the world's area lights into the records' light sums: N x N
    /// stratified samples per light and point (N = areaLightSamples; none, and nothing added,
    /// for N <= 0), refined by further passes while the block's estimates still differ, then
    /// smoothed over the block. Needs areaLightScale > 0. `packet` is scratch.
    void LightSecondaryHitsAny(KxSurfBlock& surf, kx::ShadeRecord* records, KxSSEIBlock& packet,
                               const KxSceneObject& scene);

protected:
    /// The frame loop of the direct-light kinds: for every block the primary hits' normals and
    /// points and the light model's sums, handed to write(record, sums of group g, hit of g)
    /// for each group g; see DirectLight.h.
    template <class Write>
    int RenderDirectLight(const FrameBuffer& frame, KxSceneObject* scene, const char* kind, Write&& write);

    /// The frame loop of the full-shading kinds: for every block the primary hits and up to
    /// `refOrder` mirror bounces of each live lane, each level shaded by
    /// shadeMaterials(records, hits, surf) and lit by every light group, and the pixels'
    /// RGB sums written per group ("[RGB]"); see ReflectionLevels.h.
    template <class ShadeMaterials>
    int RenderReflectionLevels(const FrameBuffer& frame, KxSceneObject* scene, const char* kind, int refOrder,
                               ShadeMaterials&& shadeMaterials);

    /// The frame loop of the mirror kinds: for every block the primary hits and exactly
    /// `refOrder` mirror bounces of each lane that has hit something so far, each level lit
    /// by the point, camera and spot lights with its own occluder memory; level L of group g
    /// is stored as R, G, B, U, V, T at recordAt(x, band row, L). A lane whose ray missed
    /// stores T = -1 and light 0 at every later level, without tracing; see MirrorLevels.h.
    template <class RecordAt>
    int RenderMirrorLevels(const FrameBuffer& frame, KxSceneObject* scene, const char* kind, int refOrder,
                           RecordAt&& recordAt);

    /// True when a world is set; otherwise reports it, naming `kind`.
    bool HasWorld(const char* kind) const;
    /// Empties the occluder memory for a frame of `levels` hit levels of `world`'s point and
    /// spot lights. False, reported naming `kind`, when memory runs out.
    bool ResetShadowCache(const KxWorld& world, int levels, const char* kind);

    KxWorld* world = nullptr;   ///< not owned
    kx::SeedTable seeds;        ///< this instance's four random states
    int lightCount = 0;         ///< the SetLights count
    const KxLight* lights = nullptr;  ///< the SetLights array, not owned
    kx::ShadowCache shadowCache;      ///< occluder memory of the frame in progress
};
