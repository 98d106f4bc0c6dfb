#pragma once
#include "kxtrace/tracers/KxTracerReflecting.h"

/// The reduced pass of "KxTracerLVI" (not registered): per pixel and reflection level the
/// fraction of the tested samples of the world's area lights that the level's hit sees, one
/// float each, level k in vector k of each group ("[V x <ref+1>]", 4 RefOrder + 4 bytes a
/// pixel). Levels after a miss are 0. Draws its window starts from the calling thread's
/// generator. Renders the blocks of instance i of n by rows, without work counters.
class KX_API KxTracerAreaVisibility : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerAreaVisibility() = default;

    /// Renders the whole frame (its first row and row count are not read); 0, reported,
    /// without a world, camera or scene, or for a frame of no whole 4x4 blocks.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerAreaVisibility"; }
    int GetType() const override { return 7; }
    int GetBytesPerPixel() const override { return 4 * RefOrder + 4; }
};
