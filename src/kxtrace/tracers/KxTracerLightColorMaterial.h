#pragma once
#include "kxtrace/tracers/KxTracerLight.h"

/// "ShadowMat": per group of four pixels the R, G and B sums of the direct light and the
/// hit's barycentric U, V and record index T, -1 where the ray missed ("[RGBUVT]xW/4xH");
/// the update function applies the materials.
class KX_API KxTracerLightColorMaterial : public KxTracerLight {
public:
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLightColorMaterial"; }
    int GetType() const override { return 3; }
    int GetBytesPerPixel() const override { return 24; }
};
