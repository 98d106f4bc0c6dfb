#pragma once
#include "kxtrace/tracers/KxTracerReflecting.h"

struct KxSSEIntersection;

/// "ShadowMatSpecInstTF": the full shading of "ShadowMatSpecInst" with another material
/// stage: materials by triangle record alone, texture coordinates from the world's default
/// object, and textures filtered trilinearly between the two mip levels around the pixel's
/// footprint. Per group of four pixels the linear R, G, B sums ("[RGB]xW/4xH").
class KX_API KxTracerLtSpecInstTF : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerLtSpecInstTF() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLtSpecInstTF"; }
    int GetType() const override { return 7; }
    int GetBytesPerPixel() const override { return 12; }

    /// The material stage of this kind for the block's four groups: a group whose four hits
    /// share a record index (misses included) looks its material up once. Missed lanes end
    /// (mask and light 0); (0, 0) where the default object has no texture mapping for the
    /// triangle. Each record leaves with colour x weight and weight x reflectivity.
    void ShadeMaterialBlock(kx::ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf) const;
};
