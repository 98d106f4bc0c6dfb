#pragma once
// "DEye", the first of the viewer's own kinds: its RenderFrame is the interactive viewer,
// and each of the viewer's render threads shades the tiles it gets by hit distance.
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/common/Export.h"
#include "kxtrace/framework/KxTracer.h"

struct FrameBuffer;
class KxSceneObject;

class KX_API KxDTracerEye : public KxTracer {
public:
    KxDTracerEye() = default;
    ~KxDTracerEye() override;

    /// Runs the interactive viewer on `scene`, which must be a KxSceneKDTree, until Escape,
    /// the end of a "stop" count or of a playback; returns the frames of the run then, resets
    /// or not (one per record of a recording). Returns -1, having changed nothing it owns, when
    /// no window can be opened, the scene is no tree, the frame width is no multiple of 4, a
    /// record or playback file cannot be opened, is asked for in counting mode or (played
    /// input) holds a damaged frame rate, or a record write fails; the reason is in
    /// kx::platform::DisplayFailure(). Closing the window, or its destruction by another
    /// program, ends the process with status 0. Only instance 1 runs the viewer; other
    /// instances return 0.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxDTracerEye"; }
    int GetType() const override { return 0; }

    /// Renders the tiles that render thread `cpu` (0 .. interleave count - 1, at most 7) gets:
    /// 32-bit pixels into frame.data (16-byte aligned, width a multiple of 4), element cpu of
    /// the frame's per-thread tables, and the viewer's counters. The viewer's tile flags must
    /// have been cleared for this frame (kx::viewer::Shared().tiles).
    virtual void RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu);

    /// The kind's own input handling, for the viewer loop: nonzero means handled.
    int HandleMessage(void* display, FrameBuffer& frame, KxSceneObject* scene)
    {
        return TracerTranslateMessage(display, frame, scene);
    }

protected:
    /// Scratch storage that a kind may keep between frames; released by the destructor.
    kx::AlignedPtr<int> ownedBuffer;
};

/// A new "DEye" tracer with the base defaults, or null when there is no memory for it; the
/// caller owns it.
KX_API KxTracer* CreateDTracerEye();
