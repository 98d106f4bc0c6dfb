#pragma once
// The frame output's process-wide state: the factors that three functions measure once and
// keep for the life of the process. Plain data without synchronisation: calls of one of
// those functions must not overlap.

namespace kx::frame {

/// A factor measured on the first frame that yields a usable value, then kept.
struct OneTimeFactor {
    bool measured = false;
    float value = 0;
};

/// One factor per function that keeps one.
struct FrameOutputState {
    OneTimeFactor bufferExposure;   ///< UpdateFrameBufferToDstBuffer
    OneTimeFactor stencilExposure;  ///< UpdateFrameStencilToDstBuffer
    OneTimeFactor noiseAmplitude;   ///< UpdateFrameRandomizeFrameBuffer
};

/// The one record, unmeasured when the library loads. Assigning it a fresh record brings
/// back the load-time state (as a test does).
FrameOutputState& FrameOutput();

}  // namespace kx::frame
