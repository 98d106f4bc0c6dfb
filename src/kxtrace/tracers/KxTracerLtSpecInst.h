#pragma once
#include "kxtrace/tracers/KxTracerReflecting.h"

struct KxSSEIntersection;

/// "ShadowMatSpecInst", full shading: every pixel's primary hit and up to RefOrder mirror
/// bounces, each shaded with its material or texture colour and lit by the world's line,
/// area, point, camera and spot lights with shadows, weighted by the product of the
/// reflectivities met before it; per group of four pixels the linear R, G, B sums
/// ("[RGB]xW/4xH"), 0 where the primary ray missed.
class KX_API KxTracerLtSpecInst : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerLtSpecInst() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLtSpecInst"; }
    int GetType() const override { return 7; }
    int GetBytesPerPixel() const override { return 12; }

    /// The material stage of this kind over the world (see kx::ShadeMaterialBlock).
    void ShadeMaterialBlock(kx::ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf) const;
};
