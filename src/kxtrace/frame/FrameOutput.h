#pragma once
// Frame output for colour frames ("[RGB]xW/4xH": per group of 4 pixels one four-float vector
// each of R, G and B): arithmetic between a frame and its stencil buffer (its `aux` frame),
// in-place processing, and conversion into 32-bit display pixels 0x00RRGGBB.
//
// Every function has the shape of a tracer kind's update function: (tracer, source,
// destination, world). None reads the tracer. W and H are the source's width and height, and
// each loop runs over (W x H) / 4 groups; the last (W x H) mod 4 pixels are never touched.
// Frame data must be 16-byte aligned. Several functions write the source's data although the
// source is passed as a const reference; each says so. A stencil operation whose source has
// no `aux` frame, or one smaller than the source, does nothing. Nothing is reported.
// Calls must not overlap one another on the same frame, nor calls of one function at all.
#include "kxtrace/common/Export.h"

class KxTracer;
class KxWorld;
struct FrameBuffer;

// Buffer arithmetic. S is the source's data, A its stencil buffer's, D the destination's.

/// A = S.
KX_API void UpdateFrameCopyToStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// S = A (writes the source's data).
KX_API void UpdateFrameCopyFromStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// A = 0.5 S.
KX_API void UpdateFrameCopyHalfToStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// S = 0.5 A (writes the source's data).
KX_API void UpdateFrameCopyHalfFromStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// A = A + S.
KX_API void UpdateFrameAddToStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// S = S + A (writes the source's data).
KX_API void UpdateFrameAddFromStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// A = A + 0.5 S.
KX_API void UpdateFrameAddHalfToStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// S = 1.2 S + A (writes the source's data): the direct pass of a two-pass radiosity frame is
/// lifted by a fifth and the filtered bounce pass added unscaled.
KX_API void UpdateFrameAddHalfFromStencilBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// D = S / the world's `averageCount`. The destination is a colour frame of the source's
/// layout; nothing is written when its data is null or it is smaller than the source.
KX_API void UpdateFrameCopyAverage(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

// Processing in place (all three write the source's data).

/// Replaces R, G and B of every pixel by their mean over the 17 x 17 window centred on it,
/// clipped to the frame (corner pixels average 81 values, inner ones 289). Works at every
/// size. Components that are not finite enter the means as 0. Leaves the frame unchanged
/// when its scratch memory cannot be allocated. The destination and the world are not read.
KX_API void UpdateFrameFilterBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// Clamps every component at 10 x the frame's mean luminance; a NaN component becomes that
/// limit.
KX_API void UpdateFrameNormalizeFrameBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld&);
/// Adds the same non-negative pseudo-random amount to R, G and B of each pixel: the same
/// pattern on every call, with an amplitude of mean luminance x `exposure` x
/// `noiseAmplitude` measured on the first frame whose mean luminance is above 0 and kept
/// for the life of the process. Until then nothing is added.
KX_API void UpdateFrameRandomizeFrameBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer&, KxWorld& world);

// Display conversion: each component c becomes the byte trunc(255 (1 - (1 - x)^2)) with
// x = c e / `averageCount` clamped to 0..1 (NaN as 0). The exposure factor e = 1 / (mean
// luminance x `exposure`) is measured on the first frame whose mean is above 0 and gives a
// finite positive e, and kept for the life of the process, separately for each function;
// until then the frame shows black. The destination's rows are written one after another
// (width / 4 groups, then the stride's spare whole vectors skipped; a stride below 4 width
// counts as 4 width); its data must be 16-byte aligned, and at most as many groups as the
// frame holds are shown.

/// Shows the source.
KX_API void UpdateFrameBufferToDstBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);
/// Shows the source's stencil buffer, whose exposure is measured over its own width and height.
KX_API void UpdateFrameStencilToDstBuffer(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

// Compositions.

/// Copies the frame into the stencil buffer and shows that.
KX_API void UpdateFrameOutput(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);
/// Accumulates the frame into the stencil buffer and shows the sum.
KX_API void UpdateFrameAddAndOutput(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);
/// A = 0.5 A + 0.5 S, a running average in which each older frame weighs half as much, then
/// shows A.
KX_API void UpdateFrameReduceAddAndOutput(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);
/// Filters the frame in place, then shows it through the luminance tone curve
/// (UpdateFrameLtSpecInst).
KX_API void UpdateFrameFilterAndOutput(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);
