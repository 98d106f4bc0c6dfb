#pragma once
#include "kxtrace/framework/KxTracer.h"

/// "EyeMat": per group of four pixels three float vectors of 0.0, then the hit's barycentric
/// U, V and record index T, -1 where the ray missed ("[FFFUVT]xW/4xH"); the update function
/// colours the pixels by the materials. Lights nothing and reads no world.
class KX_API KxTracerColorMaterial : public KxTracer {
public:
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerColorMaterial"; }
    int GetType() const override { return 4; }
    int GetBytesPerPixel() const override { return 24; }
};
