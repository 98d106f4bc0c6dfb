#include "kxtrace/viewer/ViewerLoop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWMaterial.h"
#include "kxworld/KxWParser.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/platform/Clock.h"
#include "kxtrace/platform/DisplayModule.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/framework/CpuTopology.h"
#include "kxtrace/framework/StackStagger.h"
#include "kxtrace/viewer/KxDTracerEye.h"
#include "kxtrace/viewer/TileScheduler.h"
#include "kxtrace/viewer/ViewerInput.h"
#include "kxtrace/viewer/ViewerRecording.h"
#include "kxtrace/viewer/ViewerShared.h"
#include "kxtrace/viewer/ViewerState.h"

namespace kx::viewer {

ViewerProcessState& Process()
{
    static ViewerProcessState state;
    return state;
}

ViewerState::ViewerState(KxDTracerEye& t, FrameBuffer& f, const KxSceneKDTree& s, KxWParser& p)
    : tracer(t), camera(*t.GetCamera()), frame(f), scene(s), parser(p)
{
}

void ViewerState::Changed()
{
    Process().changed = true;
    presentFrames = kSettleFrames;
}

int ViewerThreads(const KxTracer& tracer)
{
    const int n = tracer.GetInterleave();
    return n == 0 ? kViewerMaxThreads : std::clamp(n, 1, kViewerMaxThreads);
}

}  // namespace kx::viewer

using namespace kx;
using namespace kx::viewer;

namespace {

/// The result of a run that could not start or failed on the way.
constexpr int kViewerFailed = -1;
/// Refuses a run before it starts, saying why; returns the result of a failed run.
int Refuse(const std::string& why)
{
    platform::SetDisplayFailure(why);
    return kViewerFailed;
}

/// The status font's height in pixels.
constexpr int kStatusFontHeight = 24;
/// A zero direction component is tilted by extent x this, but never by more than kMaxTilt.
constexpr double kTiltPerExtent = 1e-5;
constexpr double kMaxTilt = 1e-3;

float Extent(const TKxBox<float>& box)
{
    const float e = std::fabs(box.max.x - box.min.x) + std::fabs(box.max.y - box.min.y) + std::fabs(box.max.z - box.min.z);
    return e > 0 && std::isfinite(e) ? e : 1.0f;  // a point scene still moves and is seen
}

/// The light kinds' colours may not exceed 1 in any channel: the world's materials are scaled
/// down in place, keeping their hue.
void ClampMaterialColours(KxWorld* world)
{
    if (!world) return;
    for (int i = 0; i < world->materialCount; ++i) {
        KxWMaterial* m = world->materials[i];
        if (!m) continue;
        const float largest = std::max({0.0f, m->red, m->green, m->blue});
        if (largest > 1) m->red /= largest, m->green /= largest, m->blue /= largest;
    }
}

/// A camera direction along an axis gives corner rays without a sign on that axis: tilt it.
void TiltAxisDirections(KxCameraPerspective& c, float extent)
{
    const float tilt = static_cast<float>(std::min(static_cast<double>(extent) * kTiltPerExtent, kMaxTilt));
    bool changed = false;
    for (int a = 0; a < 3; ++a)
        if (c.direction[a] == 0) c.direction[a] += tilt, changed = true;
    if (!changed) return;
    c.direction = Normalise(c.direction);
    c.right = Cross(c.direction, c.up);
}

/// Row 0 of the frame is the top of the window: the up vector is turned over for the run.
void TurnUpOver(KxCameraPerspective& c)
{
    c.up = -c.up;
    c.right = Cross(c.direction, c.up);
    c.RotAxisUp(0);
    c.Update();
}

/// Start-up after the window exists: modes, the camera's frame, the pointer, the counters.
/// False, with the reason in kx::platform::DisplayFailure(), when the record or playback file
/// that the run is asked for cannot be had; the camera is then as it came.
bool StartRun(ViewerState& v)
{
    if (v.parser.Defined("stop", 2)) v.countdown = GetIntegerOrDefault(v.parser, "frame", 1) + 1;
    if (!(v.countdown == 0 ? OpenViewerFiles(v) : NoFilesWhileCounting(v))) return false;
    TurnUpOver(v.camera);

    int screenW = 0, screenH = 0;
    GetScreenSize(screenW, screenH);
    const int centreX = screenW / 2, centreY = screenH / 2;
    GetWindowOrigin(v.windowX, v.windowY);
    v.startWindowX = v.windowX;
    v.startWindowY = v.windowY;
    SetCursorPos(centreX, centreY);
    GetCursorPos(v.referenceX, v.referenceY);
    v.centreOffsetX = centreX - v.windowX;
    v.centreOffsetY = centreY - v.windowY;

    v.savedPosition = v.camera.position * v.inverseExtent;
    v.savedCamera = v.camera;
    v.frameStart = platform::ReadTimeStampCounter();
    return true;
}

/// The camera in scene coordinates for this frame. The corner and spans are blended with the
/// last frame's, so a jerk of the mouse turns the view over a few frames instead of one.
void PrepareCamera(ViewerState& v)
{
    KxCameraPerspective& c = v.camera;
    const KxVec3f corner = c.corner, horizontal = c.horizontalSpan, vertical = c.verticalSpan;
    c.position = v.savedPosition;
    c.right = Cross(c.direction, c.up);
    c.up = Cross(c.right, c.direction);
    c.Update();
    c.position = c.position * v.extent;
    c.corner = c.corner * v.extent;
    c.horizontalSpan = c.horizontalSpan * v.extent;
    c.verticalSpan = c.verticalSpan * v.extent;
    if (v.smoothingCounter > 1) {
        c.corner = corner * 0.25f + c.corner * 0.75f;
        c.horizontalSpan = horizontal * 0.25f + c.horizontalSpan * 0.75f;
        c.verticalSpan = vertical * 0.25f + c.verticalSpan * 0.75f;
    }
    ++v.smoothingCounter;
}

/// The frame rate, the walk statistics per 4x4 packet, and the status line that shows them.
void MeasureFrame(ViewerState& v)
{
    const uint64_t now = platform::ReadTimeStampCounter();
    const float packets = static_cast<float>(v.frame.width) * static_cast<float>(v.frame.height) * 0.0625f;
    const uint64_t tpp = Shared().tpp.Take(), xpp = Shared().xpp.Take();
    if (v.files.mode != ViewerFiles::Mode::kPlayInput) {
        const double ticks = static_cast<double>(now - v.frameStart);
        const float rate = ticks > 0 ? static_cast<float>(v.tickRate / ticks) : 0.0f;
        v.fps = v.frameCounter == 0 ? 0.0f : v.frameCounter == 1 ? rate : 0.5f * v.fps + 0.5f * rate;
        v.tpp = static_cast<float>(tpp) / packets;
        v.xpp = static_cast<float>(xpp) / packets;
    }
    // Cut at 31 characters: a slow first frame may print more.
    std::snprintf(v.status, sizeof v.status, "%6.2f fps %5.2f tpp %5.2f xpp ", static_cast<double>(v.fps), static_cast<double>(v.tpp),
                  static_cast<double>(v.xpp));
    v.secondsPerFrame = v.fps != 0 ? 1.0f / v.fps : 1.0f;
}

/// One frame thread: its stack lowered by i x 8192 + 1000 bytes, so that the packets of
/// the threads fall into different cache sets.
void CpuRenderThreadProc(KxDTracerEye& tracer, FrameBuffer& frame, KxSceneObject* scene, int i)
{
    CallWithStackLowered(static_cast<size_t>(i) * 8192 + 1000, [&] { tracer.RenderFrameOnCPU(frame, scene, i); });
}

/// Renders into the buffer not on screen with n threads, the calling one last, so the window
/// keeps showing a whole frame while the next is traced.
void RenderFrame(ViewerState& v, KxSceneObject* scene)
{
    v.frame.data = v.frame.data == v.hostBuffer ? static_cast<void*>(v.frameCopy.get()) : v.hostBuffer;
    v.frameStart = platform::ReadTimeStampCounter();
    Shared().tiles.Clear();
    std::vector<std::thread> threads;
    std::vector<int> unstarted;
    for (int i = 0; i + 1 < v.threads; ++i) {
        try {
            threads.emplace_back([&v, scene, i] { CpuRenderThreadProc(v.tracer, v.frame, scene, i); });
        } catch (const std::system_error&) {
            unstarted.push_back(i);
        }
    }
    v.tracer.RenderFrameOnCPU(v.frame, scene, v.threads - 1);
    // A share whose thread could not start is rendered here: its first tile has no other
    // renderer, and its per-thread fields must be written.
    for (int i : unstarted) v.tracer.RenderFrameOnCPU(v.frame, scene, i);
    for (std::thread& t : threads) t.join();
}

/// After a change of view: the nearest hit distance and the largest value of the frame, and
/// the brightness adapted halfway towards the target, so exposure follows the scene smoothly.
void TrackFrame(ViewerState& v)
{
    const int n = v.threads;
    v.previousMinimum = v.currentMinimum;
    const float* minimum = v.frame.threadMinimum;
    const float* maximum = v.frame.threadMaximum;
    v.currentMinimum = std::sqrt(*std::min_element(minimum, minimum + n));
    v.maximum = *std::max_element(maximum, maximum + n);
    if (v.maximum != FLT_MAX && v.maximum > 0 && v.adaptationOff == 0)
        v.frame.brightnessScale = 0.5f * v.target / v.maximum + 0.5f * v.frame.brightnessScale;
}

/// The display thread of this frame: the previous frame's pixels with the status line,
/// whole while the view is changing.
void Present(ViewerState& v)
{
    PresentRequest request;
    request.pixels = static_cast<const uint32_t*>(v.frame.data);
    request.width = v.frame.width;
    request.height = v.frame.height;
    std::memcpy(request.status, v.status, sizeof request.status);
    request.font = v.font;
    request.forced = Process().changed || v.presentFrames > 0;
    if (v.presentFrames > 0) --v.presentFrames;
    StartDisplayThread(request);
}

/// Runs frames until the loop ends; returns the run's result.
int FrameLoop(ViewerState& v, KxSceneObject* scene)
{
    ViewerProcessState& p = Process();
    bool refresh = true;
    for (;;) {
        // Turns and rolls accumulate rounding; renormalise before the frame is rebuilt from them.
        if (refresh) {
            v.camera.direction = Normalise(v.camera.direction);
            v.camera.up = Normalise(v.camera.up);
        }
        Present(v);
        // A played file sets this frame's input or key-frame camera before the rays are made
        // from it; the file's end ends the run.
        const Playback playback = PlaybackStep(v);
        if (playback == Playback::kEnded) return v.framesRun;
        PrepareCamera(v);
        MeasureFrame(v);
        RenderFrame(v, scene);
        if (playback == Playback::kLastFrame) return v.framesRun;
        if (v.countdown > 0 && --v.countdown == 0) return v.framesRun;
        // Key-frame playback moves the camera every frame, so every frame is a changed view.
        p.changed = v.files.mode == ViewerFiles::Mode::kPlayKeys;
        // Played input replaces the window's: only closing and Escape still count.
        PumpMessages(!v.files.Playing());
        if (GetKeyState(display::kVkEscape) < 0) return v.framesRun;
        if (!RecordStep(v)) return kViewerFailed;
        ++v.framesRun;
        NoteHeldKeys(v);
        if (v.tracer.HandleMessage(&v.display, v.frame, scene)) {
            v.Changed();
            refresh = true;
            continue;
        }
        HandleInput(v);
        v.display.message = 0;
        ApplyMotion(v);
        // The first frames count as changed, so that the brightness settles on the scene.
        if (v.frameCounter < 6) p.changed = true;
        ++v.frameCounter;
        refresh = p.changed;
        if (p.changed) TrackFrame(v);
    }
}

/// Closes the status font, stops the window module and empties the tile table: the last
/// steps of every run that got as far as opening the font.
void ReleaseFontAndTiles(ViewerState& v)
{
    if (const display::Api* api = platform::DisplayApi()) {
        api->closeFont(v.font);
        api->shutdown();
    }
    Shared().tiles.Reset(0);
}

/// Releases what the run made and puts back what it changed; returns `result`, or a failure
/// when the key frames that the run recorded could not be written.
int Teardown(ViewerState& v, int result)
{
    WaitDisplayThread();
    DestroyDisplay();
    // The last frame may lie in the copy: the host's buffer gets it.
    if (v.frame.data != v.hostBuffer && v.frameCopy)
        std::memcpy(v.hostBuffer, v.frameCopy.get(), static_cast<size_t>(v.frame.width) * 4 * static_cast<size_t>(v.frame.height));
    v.frame.data = v.hostBuffer;
    if (!CloseViewerFiles(v)) result = kViewerFailed;
    ReleaseFontAndTiles(v);
    // The camera leaves the way it came: in scene coordinates, upright.
    v.camera.position = v.savedPosition * v.extent;
    TurnUpOver(v.camera);
    return result;
}

/// Start-up before the window: the brightness, the materials, the camera, the buffers.
bool Prepare(ViewerState& v)
{
    KxCameraPerspective& c = v.camera;
    v.extent = Extent(v.scene.box);
    v.inverseExtent = 1 / v.extent;
    const float c0 = std::fabs(c.corner.x) + std::fabs(c.corner.y) + std::fabs(c.corner.z);
    if (v.tracer.GetType() == 0) {
        v.target = 220;
        if (v.frame.brightnessScale == 0) v.frame.brightnessScale = 220 * c0 / v.extent;
    } else {
        ClampMaterialColours(const_cast<KxWorld*>(v.scene.getWorld()));
        v.target = 1;
        if (v.frame.brightnessScale == 0) v.frame.brightnessScale = 1;
    }
    TiltAxisDirections(c, v.extent);

    const size_t pixels = static_cast<size_t>(v.frame.width) * static_cast<size_t>(v.frame.height);
    v.frameCopy = MakeAligned<uint32_t>(pixels, kCacheAlignment);
    v.hostBuffer = v.frame.data;
    if (!v.frameCopy || !v.hostBuffer) return false;
    // Pixels outside whole tiles are never rendered: they show what the host's buffer holds.
    std::memcpy(v.frameCopy.get(), v.hostBuffer, pixels * 4);
    return true;
}

}  // namespace

int RunViewer(KxDTracerEye& tracer, const FrameBuffer& hostFrame, KxSceneObject* sceneObject)
{
    // Under a driver every instance would run a viewer on the same process-wide state.
    if (tracer.GetInstanceNumber() != 1) return 0;
    const auto* scene = dynamic_cast<const KxSceneKDTree*>(sceneObject);
    if (!scene || !scene->Root()) return Refuse("the scene is no built kd-tree");
    if (!tracer.GetCamera()) return Refuse("the tracer has no camera");
    if (hostFrame.width <= 0 || hostFrame.height <= 0 || hostFrame.width % 4 != 0)
        return Refuse("the frame is " + std::to_string(hostFrame.width) + "x" + std::to_string(hostFrame.height) +
                      ", its width no positive multiple of 4");
    // The viewer swaps the frame's data pointer while it runs and writes its viewer fields.
    auto& frame = const_cast<FrameBuffer&>(hostFrame);
    ViewerState v(tracer, frame, *scene, KxWParser::GetGlobalParser());
    Shared().tiles.Reset(TileCount(frame.width, frame.height));
    if (!Prepare(v)) {
        Shared().tiles.Reset(0);
        return Refuse("no memory for a second frame, or the frame has no pixels");
    }
    const display::Api* api = platform::DisplayApi();
    char why[256] = {};
    v.font = api ? api->openFont(kStatusFontHeight, why, sizeof why) : nullptr;
    // The viewer runs on without it, its window without the status line.
    if (api && !v.font) report("The status line is not shown: %s\n", why);

    v.tickRate = platform::TimeStampFrequency();
    report("CPUFrequency = %6.3f GHz\n", v.tickRate / 1e9);
    if (tracer.GetInterleave() == 0) tracer.SetInterleave(tracer.GetInstanceNumber(), kViewerMaxThreads);
    v.threads = ViewerThreads(tracer);
    unsigned char logical = 0, physical = 0;
    DetectCpuTopology(&logical, &physical);
    report("LogicalNum = %i, PhysicalNum = %i, threads = %i\n", logical, physical, v.threads);

    v.display.width = frame.width;
    v.display.height = frame.height;
    if (!CreateDisplay("fps:", &v.display)) {
        report("Unsupported DirectDraw resolution %ix%i\n", frame.width, frame.height);
        ReleaseFontAndTiles(v);
        return kViewerFailed;
    }
    if (!StartRun(v)) {
        DestroyDisplay();
        ReleaseFontAndTiles(v);
        return kViewerFailed;
    }
    return Teardown(v, FrameLoop(v, sceneObject));
}
