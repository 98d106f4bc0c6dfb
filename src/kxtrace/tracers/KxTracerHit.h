#pragma once
#include "kxtrace/framework/KxTracer.h"

/// "Hit": per group of four pixels the distance D, the hit point X, Y, Z, the record index T
/// (-1 for a miss) and the hit object ("[DXYZT]xW/4xH", six vectors).
class KX_API KxTracerHit : public KxTracer {
public:
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerHit"; }
    int GetType() const override { return 17; }
    int GetBytesPerPixel() const override { return 24; }
};

/// Shows a "Hit" frame's distances as grey, the farthest hit white, misses pure red.
KX_API void UpdateFrameDepth(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination,
                             KxWorld& world);
