#pragma once
#include "kxtrace/tracers/KxTracerLight.h"

/// The reduced pass of "KxTracerLVI" (not registered): per pixel and reflection level the
/// fraction of the tested samples of the world's area lights that the level's hit sees, one
/// float each, level k in vector k of each group ("[V x <ref+1>]", 4 RefOrder + 4 bytes a
/// pixel). Levels after a miss are 0. Draws its window starts from the calling thread's
/// generator. Renders the blocks of instance i of n by rows, without work counters.
class KX_API KxTracerAreaVisibility : public KxTracerLight {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerAreaVisibility() = default;

    /// Renders the whole frame (its first row and row count are not read); 0, reported,
    /// without a world, camera or scene, or for a frame of no whole 4x4 blocks.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerAreaVisibility"; }
    int GetType() const override { return 7; }
    /// RefOrder = order, or 1 for a negative order; the second argument is ignored.
    void SetRefOrder(int order, int) override { RefOrder = order >= 0 ? order : 1; }
    int GetReflections() const override { return RefOrder; }
    int GetBytesPerPixel() const override { return 4 * RefOrder + 4; }

protected:
    int RefOrder = 0;  ///< mirror levels after the primary hit
};
