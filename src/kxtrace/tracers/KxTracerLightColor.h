#pragma once
#include "kxtrace/tracers/KxTracerLight.h"

/// "ShadowColor": per group of four pixels the R, G and B sums of the direct light
/// ("[RGB]xW/4xH"); 0 where the ray missed.
class KX_API KxTracerLightColor : public KxTracerLight {
public:
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLightColor"; }
    int GetType() const override { return 2; }
    int GetBytesPerPixel() const override { return 12; }
};
