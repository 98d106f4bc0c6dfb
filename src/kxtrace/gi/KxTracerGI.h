#pragma once
#include <cstdint>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/gi/PhotonStorage.h"

struct KxSSEIntersection;
struct KxWMaterial;

/// "KxTracerGI", photon-map global illumination. Per pixel three colours ("[RGBRGB]xW/4xH",
/// twelve vectors per group of four pixels, 48 bytes a pixel): the direct light of the
/// world's point, camera and spot lights times the surface colour, over the primary hit and
/// RefOrder mirror bounces; the indirect light, a final gather over the main photon map plus
/// the caustic map's estimate at the primary hit; the primary surface colour. Vectors 9-11
/// are not written.
///
/// Photons come from the SetLights array; the maps belong to the process (kx::gi::PhotonMaps).
/// Through the driver they are prepared before the first frame of a context; an instance
/// that renders alone rebuilds the main map at the start of every frame.
class KX_API KxTracerGI : public KxTracerLight {
public:
    using PhotonMap = kx::gi::PhotonStorage<kx::gi::PhotonItem>;

    /// The record of one group of four rays: the main records of the level loop use the
    /// light, colour, mask and surface fields; the gather records carry the gathered light in
    /// sumR/G/B and the primary surface colour in surfaceR/G/B.
    struct alignas(16) KxShaderBlock {
        kx::Float4 sumR, sumG, sumB;
        kx::Float4 surfaceR, surfaceG, surfaceB;
        kx::Float4 weight;
        kx::Float4 lightR, lightG, lightB;
        kx::Float4 colorR, colorG, colorB;
        kx::Mask4 mask;
        kx::Float4 texS, texT;
        kx::Float4 footprint;
        const KxWMaterial* materials[4];
    };
    /// Starts a record for a block: sums and light 0, weight 1, every lane alive; the other
    /// fields keep what they held.
    static void InitShaderBlock(KxShaderBlock& record)
    {
        record.sumR = record.sumG = record.sumB = kx::Float4::Zero();
        record.lightR = record.lightG = record.lightB = kx::Float4::Zero();
        record.weight = kx::Float4(1.0f);
        record.mask = kx::Mask4::All();
    }

    /// No world, no lights, RefOrder 0; generator state of instance 1.
    KxTracerGI() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks. Alone (interleave count 1) it first rebuilds the main
    /// map. Returns 0, having reported why, without world, camera or a scene that is a
    /// triangle mesh with its vertices, or when the maps cannot be made.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerGI"; }
    int GetType() const override { return 6; }
    /// RefOrder = order, or 1 for a negative order; the second argument is ignored. The
    /// reflections do not show in the frame's layout, so GetReflections stays 0.
    void SetRefOrder(int order, int) override { RefOrder = KeptReflectionOrder(order); }
    int GetBytesPerPixel() const override { return 48; }
    /// True when this instance can render `frame` of `scene`: a world, a camera, a band of
    /// whole blocks, a scene without rectangle occluders that is a triangle mesh the photon
    /// maps can read. Otherwise reports why and returns false.
    bool CanRenderPhotons(const FrameBuffer& frame, const KxSceneObject* scene) const;

    // Preparation of the maps (see PhotonMapPreparation.cpp). The scene must pass
    // kx::gi::IsPhotonMesh; the operations throw std::bad_alloc when memory runs out.

    /// Sizes both maps for this tracer's interleave count and the scene, then generates this
    /// instance's caustic photons.
    void Initialize(KxSceneObject* scene);
    /// Rebuilds the main map for this instance alone: photons, slot sort, trees, control
    /// points. Drops the caustic map when it was made for another scene.
    void InitializeSingleThread(KxSceneObject* scene);
    /// This instance's share of the once-bounced photons into its buffer of `map`.
    void GeneratePhotonMap(KxSceneObject* scene, PhotonMap& map);
    /// This instance's share of the mirror-caustic photons into its buffer of `map`.
    void GenerateCausticPhotonMap(KxSceneObject* scene, PhotonMap& map);
    /// This instance's share of the main map's per-slot photon trees, after the slot sort.
    void BuildKDTree();
    /// This instance's share of the main map's control-point trees. All instances must
    /// finish before any makes values.
    void BuildControlPointTrees();
    /// This instance's share of the main map's control-point values.
    void BuildControlPointValues();
    /// Both control-point steps for this instance, one after the other: for one instance only.
    void BuildControlPoints(KxSceneObject* scene);

    // Indirect light (see FinalGather.cpp).

    /// Adds `map`'s estimate at every hit of the packet into out[3g .. 3g + 2] (R, G, B of
    /// group g): the nearest control point's value of the hit's slot (main map) or the
    /// caustic estimate (caustic map). packetMode 0: rays start at the packet's origin; 1:
    /// at each group's own origin. Nothing for misses or a map without photons.
    void indirectLightEstimate(kx::Float4* out, KxSSEIBlock* packet, KxSceneObject* scene, PhotonMap& map,
                               char packetMode);
    /// The final gather of a 4x4 block whose eye hits `packet` holds: N x N stratified rays
    /// per pixel over its face normal's hemisphere (0.1 <= cos < 0.8), each main-map estimate
    /// weighted by the colour the ray hit, summed over (hits + 1). Writes sumR/G/B and
    /// surfaceR/G/B of out[0 .. 3].
    void StochasticSampler(KxShaderBlock* out, KxSSEIBlock* packet, KxSceneObject* scene);
    /// The same gather of the colours of emitting surfaces, plus a fifth of the primary
    /// colour where the primary surface emits.
    void AmbientStochasticSampler(KxShaderBlock* out, KxSSEIBlock* packet, KxSceneObject* scene);

    /// The material stage of this kind: colour x weight and weight x reflectivity, the
    /// footprint from the neighbouring pixels, materials by record index alone and texture
    /// coordinates from the default object.
    void ShadeMaterialBlockGI(kx::ShadeRecord* records, KxSSEIntersection* hits) const;

protected:
    /// The generator state for this instance: instance number - 1 until first used.
    std::uint32_t& SeedOfInstance();
    /// Gathers one block: the shared frame of both samplers.
    template <class GatherHit>
    void GatherBlock(KxShaderBlock* out, KxSSEIBlock* packet, KxSceneObject* scene, int samples, float noMaterial,
                     GatherHit&& gatherHit);

    int RefOrder = 0;               ///< mirror bounces after the primary hit
    std::uint32_t secondSeed = 0;   ///< the photon and gather generator
    int seededInstance = 1;         ///< the instance number secondSeed was started for
};
