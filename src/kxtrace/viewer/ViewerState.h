#pragma once
// The state of one viewer run, and the process-wide state that outlives it.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/viewer/DisplayWindow.h"
#include "kxtrace/viewer/KeyFramePath.h"

struct FrameBuffer;
class KxDTracerEye;
class KxSceneKDTree;
class KxWParser;

namespace kx::viewer {

/// The four motion rates, in the order the rate keys list them.
enum Rate { kForward, kYaw, kPitch, kRoll };

/// What keeps its value from one viewer run to the next within a process.
struct ViewerProcessState {
    float rate[4] = {0, 0, 0, 0};              ///< per second: forward speed, yaw, pitch, roll
    float step[4] = {0.01f, 0.01f, 0.01f, 0.001f};  ///< yaw, pitch, roll and forward steps
    bool sideMovesRight = true;  ///< the keypad's minus and plus move sideways, else up and down
    int screenshot = -1;         ///< incremented before each use: the first is number 0
    bool pointerLeft = false;    ///< the pointer has left the window since the last restore
    bool changed = true;         ///< the view changed: present whole frames
};
/// The process's viewer state, made on first use; only the viewer's thread touches it.
ViewerProcessState& Process();

/// Step indices of ViewerProcessState::step: the rate keys' steps by their rate, except
/// that the forward step is the last.
inline int StepOf(Rate r) { return r == kForward ? 3 : r - 1; }

/// The open record or playback file of a run, at most one.
struct ViewerFiles {
    enum class Mode { kNone, kRecordInput, kRecordKeys, kPlayInput, kPlayKeys };
    Mode mode = Mode::kNone;
    std::FILE* file = nullptr;
    bool store = false;  ///< a screenshot of every played frame
    int writeError = 0;  ///< the first failed write of a key-frame line, as errno gives it
    std::optional<KeyFramePath> path;

    /// A played file drives the camera, so the window's own input is ignored.
    bool Playing() const { return mode == Mode::kPlayInput || mode == Mode::kPlayKeys; }
};

/// One viewer run.
struct ViewerState {
    /// A run of `t`, whose camera must be set, over the band `f` of scene `s`, with the
    /// settings of `p`. All four must outlive the run.
    ViewerState(KxDTracerEye& t, FrameBuffer& f, const KxSceneKDTree& s, KxWParser& p);

    KxDTracerEye& tracer;
    KxCameraPerspective& camera;
    FrameBuffer& frame;
    const KxSceneKDTree& scene;
    KxWParser& parser;
    int threads = 1;

    DisplayState display;
    AlignedPtr<uint32_t> frameCopy;
    void* hostBuffer = nullptr;
    KxCameraPerspective savedCamera;
    KxVec3f savedPosition;  ///< the camera position / extent between frames
    float extent = 1, inverseExtent = 1;
    float target = 1;  ///< the brightness the adaptation aims the largest value at

    double tickRate = 1;
    uint64_t frameStart = 0;
    int frameCounter = 0;
    int smoothingCounter = 0;
    float currentMinimum = 0, previousMinimum = 0, maximum = 0;
    int adaptationOff = 0;
    float fps = 0, tpp = 0, xpp = 0, secondsPerFrame = 1;
    char status[kStatusLineSize] = {};
    void* font = nullptr;
    int referenceX = 0, referenceY = 0;  ///< the pointer after the last centring
    int centreOffsetX = 0, centreOffsetY = 0;
    int windowX = 0, windowY = 0;  ///< the window's top-left corner as last read
    int startWindowX = 0, startWindowY = 0;  ///< the window's top-left corner when the run started
    int countdown = 0;             ///< frames left in counting mode; 0: off
    int presentFrames = 0;         ///< frames still to present whole after a change
    int framesRun = 0;             ///< frames of the whole run that got past Escape, resets or not
    /// Shift, Control and the space bar as the last key or character message handed to the
    /// viewer gave them (display::HeldKeyBit): none held when the window opens, as the window
    /// module counts them. 0 when a message did not say, and the keyboard is asked instead.
    uint32_t heldKeys = display::kHeldKeysGiven;
    bool screenshotFailed = false;  ///< a screenshot could not be written, and the user was told
    ViewerFiles files;

    /// Marks the view changed: this frame and those until the smoothing settles are shown whole.
    void Changed();
};

/// Frames presented whole after a change: by then the view smoothing has moved within
/// 0.25^8 of its goal.
inline constexpr int kSettleFrames = 8;

}  // namespace kx::viewer
