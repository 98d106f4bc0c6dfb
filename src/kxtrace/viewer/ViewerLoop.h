#pragma once
// The interactive viewer: the loop that the self-hosted kinds' RenderFrame runs.
#include "kxtrace/common/Export.h"

class KxDTracerEye;
class KxSceneObject;
class KxTracer;
struct FrameBuffer;

namespace kx::viewer {

/// Render threads a viewer runs at most: the frame's per-thread tables have 8 entries.
inline constexpr int kViewerMaxThreads = 8;

/// The render threads of a run: the interleave count clamped to 1 .. 8, 0 meaning 8.
int ViewerThreads(const KxTracer& tracer);

}  // namespace kx::viewer

/// KxDTracerEye::RenderFrame: the whole viewer run (see there).
int RunViewer(KxDTracerEye& tracer, const FrameBuffer& frame, KxSceneObject* scene);
