#pragma once
#include "kxtrace/tracers/KxTracerReflecting.h"

struct KxSSEIntersection;
struct KxSurfBlock;
namespace kx {
struct ShadeRecord;
}

/// "AmbientOcclusion": every pixel's surface colour times the share of the hemisphere above
/// the visible surface that no geometry blocks within 2 scene units. Each pass shoots 16
/// jittered sub-pixel rays per pixel and tests each hit with nine stratified, cosine-weighted
/// occlusion rays; a block takes further passes, five at most, while the red sums of its
/// pixels differ by more than a fifth of their largest. Per group of four pixels R, G, B
/// ("[RGB]xW/4xH"); a pixel whose samples partly miss is darkened in proportion. Needs a
/// scene whose occlusion rays may start anywhere (IntersectAnyDiffOriginBlock); in one that
/// answers none, nothing is occluded. The reflection order is kept but not used.
class KX_API KxTracerAmbientOcclusion : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerAmbientOcclusion() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerAmbientOcclusion"; }
    int GetType() const override { return 7; }
    int GetBytesPerPixel() const override { return 12; }

    /// The material stage of this kind (see kx::ShadeMaterialBlock): each lane's plain
    /// material or texel colour; the path weight is neither applied nor changed.
    void ShadeMaterialBlock(kx::ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf) const;
};
