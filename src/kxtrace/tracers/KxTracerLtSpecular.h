#pragma once
#include "kxtrace/tracers/KxTracerReflecting.h"

/// "ShadowMatSpecLt": the levels of "ShadowMatSpec", laid out as RefOrder + 1 whole frame
/// planes of width x height x 24 bytes, plane L holding level L as an "[RGBUVT]xW/4xH"
/// frame whose rows are width x 24 bytes apart. The planes are sized by the frame's height,
/// so a band's data must hold all of them.
class KX_API KxTracerLtSpecular : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerLtSpecular() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLtSpecular"; }
    int GetType() const override { return 8; }
    int GetBytesPerPixel() const override { return 24 * RefOrder + 24; }
};
