#pragma once
#include "kxtrace/framework/KxTracer.h"

/// "Eye": the record index of the nearest hit of every pixel, -1 for a miss ("[t]xWxH").
class KX_API KxTracerEye : public KxTracer {
public:
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerEye"; }
    int GetType() const override { return 0; }
};
