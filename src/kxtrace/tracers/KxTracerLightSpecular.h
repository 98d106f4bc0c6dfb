#pragma once
#include "kxtrace/tracers/KxTracerReflecting.h"

/// "ShadowMatSpec": every pixel's primary hit and RefOrder mirror bounces, each level lit by
/// the point, camera and spot lights with shadows. Per group of four pixels the RefOrder + 1
/// level records follow one another, level 0 first, each the light R, G, B at the level's
/// hit and its U, V, T (T = -1 where that level's ray, or an earlier one, hit nothing):
/// "[[RGBUVT]x<ref+1>]xW/4xH". The update function applies the materials.
class KX_API KxTracerLightSpecular : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerLightSpecular() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLightSpecular"; }
    int GetType() const override { return 5; }
    int GetBytesPerPixel() const override { return 24 * RefOrder + 24; }
};
