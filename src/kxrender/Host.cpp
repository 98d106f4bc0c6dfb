#include "kxrender/Host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <numbers>
#include <ostream>
#include <sstream>

#include "kxrender/FrameMemory.h"
#include "kxrender/HostError.h"
#include "kxrender/ImageFiles.h"
#include "kxrender/ObjLoader.h"
#include "kxrender/Options.h"
#include "kxrender/Room.h"
#include "kxrender/Staging.h"
#include "kxrender/TreeSetup.h"
#include "kxrender/WorldSetup.h"

namespace kxrender {
namespace {

/// The kinds that run the interactive viewer themselves instead of rendering for a host.
bool IsSelfHosted(const std::string& kind)
{
    int index = KxTracer::GetTracerIndex(kind.c_str());
    bool viewerName = kind == "DEye" || kind == "DShadowOnly" || kind == "DShadowMatSpecInst";
    return viewerName || (index >= 0 && !KxTracer::GetTracerFormat(index) && kind.starts_with("D"));
}

void ListKinds(std::ostream& out)
{
    for (int i = 0; i < KxTracer::GetTracerCount(); ++i) {
        const char* format = KxTracer::GetTracerFormat(i);
        out << std::left << std::setw(22) << KxTracer::GetTracerName(i) << ' '
            << (IsSelfHosted(KxTracer::GetTracerName(i)) ? "the interactive viewer" : format ? format : "") << '\n';
    }
}

void CheckKind(const std::string& kind)
{
    if (KxTracer::GetTracerIndex(kind.c_str()) < 0) throw HostError("unknown tracer kind " + kind + " (--list shows the kinds)");
}

HostScene LoadScene(const RenderOptions& options, std::ostream& err)
{
    if (options.scenePath.empty()) return MakeRoom();
    std::string warnings;
    HostScene scene = LoadObjScene(options.scenePath, warnings);
    std::istringstream lines(warnings);
    for (std::string line; std::getline(lines, line);) err << "kxrender: warning: " << line << '\n';
    return scene;
}

/// The camera for `view` on a frame of width x height square pixels. The camera's right
/// axis is direction x up, so looking along the vertical needs another up.
void AimCamera(KxCameraPerspective& camera, const View& view, int width, int height)
{
    KxVec3f direction = view.at - view.eye;
    KxVec3f up{0, 1, 0};
    if (std::fabs(direction.y) > 0.999f * Length(direction)) up = {0, 0, direction.y > 0 ? 1.0f : -1.0f};
    camera.LookAt(view.eye, direction, up);
    float halfY = view.fovDegrees * std::numbers::pi_v<float> / 360;
    float halfX = std::atan(std::tan(halfY) * static_cast<float>(width) / static_cast<float>(height));
    camera.SetFrustum(2 * halfX, 2 * halfY, 1, 1000);
    camera.Update();
}

/// Renders the frames and returns the mean time of one, in seconds.
double RenderFrames(KxDriver& driver, const FrameBuffer& frame, KxSceneKDTree& tree, int count)
{
    double total = 0;
    for (int i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        int rendered = driver.RenderFrame(frame, &tree);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!rendered) throw HostError("the kind " + std::string(driver.GetTracer(0)->GetName()) + " refused the frame");
    }
    return total / count;
}

struct Timings {
    TreeOutcome tree;
    int frames = 0;
    double secondsPerFrame = 0;
};

/// The closing line's first clause: how the tree came to be and how long that took.
std::string TreeClause(const TreeOutcome& tree)
{
    std::ostringstream clause;
    clause << std::fixed << std::setprecision(3) << (tree.loaded ? "loaded" : "built") << " the tree in " << tree.seconds
           << " s";
    return clause.str();
}

/// The closing line of a hosted run: the tree, then the frames and the file written.
std::string ClosingLine(const Timings& t, const std::string& written)
{
    std::ostringstream line;
    line << TreeClause(t.tree);
    if (t.frames > 0)
        line << ", " << std::fixed << std::setprecision(1) << t.secondsPerFrame * 1e3 << " ms a frame (" << t.frames
             << (t.frames == 1 ? " frame)" : " frames)") << ", wrote " << written;
    else
        line << ", no frame rendered";
    return line.str();
}

/// Writes display pixels 0x00RRGGBB as a BMP or PNG file, by the path's extension. A viewer's
/// frame has its row 0 at the top (`rowZeroAtTop`), a hosted kind's at the bottom. Both
/// writers replace the file whole or not at all; a failure throws HostError.
void WriteDisplayPixels(const FrameBuffer& display, bool rowZeroAtTop, const std::string& path)
{
    if (HasExtension(path, ".bmp")) {
        if (!KxWorld::SaveImageAsBMP(display, path.c_str(), rowZeroAtTop)) throw HostError("cannot write " + path);
        return;
    }
    WritePng(path, rowZeroAtTop ? PictureFromTopDownFrame(display.data, display.width, display.height, display.stride)
                                : PictureFromFrame(display.data, display.width, display.height, display.stride));
}

/// The viewer's camera on `view`, upright and centred. The viewer divides both image spans
/// by the frame height and turns the up vector over while it runs (its row 0 is the top), so
/// the frustum is W / H times as wide as it is tall, from left = -top W / H to left + 2 top.
void AimViewerCamera(KxCameraPerspective& camera, const View& view, int width, int height)
{
    AimCamera(camera, view, width, height);
    const float top = std::tan(view.fovDegrees * std::numbers::pi_v<float> / 360);
    const float left = -top * static_cast<float>(width) / static_cast<float>(height);
    camera.SetFrustum(left, left + 2 * top, -top, top, 1, 1000);
    camera.Update();
}

/// Runs the interactive viewer of a self-hosted kind until it returns; writes its last frame.
std::string RunViewerKind(const RenderOptions& options, const View& view, SceneWorld& sceneWorld, KxSceneKDTree& tree,
                          const Timings& timings)
{
    KxCameraPerspective camera;
    AimViewerCamera(camera, view, options.width, options.height);
    std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer(options.tracer.c_str(), options.threads));
    if (!tracer) throw HostError("no tracer of the kind " + options.tracer + " could be made");
    tracer->SetEnvironment(&sceneWorld.World());
    tracer->SetCamera(&camera);
    std::vector<KxLight> lights = sceneWorld.TracerLights();
    tracer->SetLights(static_cast<int>(lights.size()), lights.data());
    // The kind's order counts the primary hit as its first level.
    tracer->SetRefOrder(options.reflections + 1, 0);
    FrameMemory frame(options.width, options.height, 4);
    const int frames = tracer->RenderFrame(frame.frame, &tree);
    if (frames < 0) throw HostError("the viewer failed: " + kx::platform::DisplayFailure());
    // The viewer's frame has its row 0 at the top, as the window shows it.
    WriteDisplayPixels(frame.frame, true, options.outPath);
    std::ostringstream line;
    line << TreeClause(timings.tree) << ", the viewer ran " << frames << (frames == 1 ? " frame" : " frames") << ", wrote "
         << options.outPath;
    return line.str();
}

/// The driver with one context of the kind, configured as the kind needs.
void ConfigureDriver(KxDriver& driver, const RenderOptions& options, SceneWorld& sceneWorld, KxCameraPerspective& camera)
{
    driver.CreateContext(options.tracer.c_str(), options.threads, 0);
    if (driver.GetTracerCount() == 0) throw HostError("no tracer of the kind " + options.tracer + " could be made");
    driver.SetEnvironment(&sceneWorld.World());
    driver.SetCamera(&camera);
    const std::vector<KxLight>& lights = sceneWorld.TracerLights();
    driver.SetLights(static_cast<int>(lights.size()), lights.data());
    driver.SetRefOrder(options.reflections, 0);
}

/// The kind's frame, and for the radiosity kind the stencil frame beside it.
struct KindFrames {
    std::unique_ptr<FrameMemory> frame, stencil;
};

KindFrames MakeFrames(const KxDriver& driver, const RenderOptions& options)
{
    // The kinds address a frame with 32-bit byte offsets.
    const int bytesPerPixel = driver.GetBytesPerPixel();
    const long long bytes = static_cast<long long>(options.width) * options.height * bytesPerPixel;
    if (bytes > std::numeric_limits<int>::max())
        throw HostError("--size " + std::to_string(options.width) + "x" + std::to_string(options.height) + ": a frame of " +
                        options.tracer + " would take " + std::to_string(bytes) + " bytes, more than a kind can address");
    KindFrames frames;
    frames.frame = std::make_unique<FrameMemory>(options.width, options.height, bytesPerPixel);
    if (driver.GetMode() == kDriverRadiosity) {
        frames.stencil = std::make_unique<FrameMemory>(options.width, options.height, bytesPerPixel);
        frames.frame->frame.aux = &frames.stencil->frame;
    }
    return frames;
}

/// Converts the kind's frame to display pixels and writes them, right way up.
void WritePicture(KxDriver& driver, const FrameBuffer& frame, KxWorld& world, const RenderOptions& options)
{
    UpdateFrameFunc update = KxTracer::GetTracerUpdateFrame(options.tracer.c_str());
    if (!update) throw HostError("the kind " + options.tracer + " has no converter to display pixels");
    FrameMemory display(options.width, options.height, 4);
    update(&driver, frame, display.frame, world);
    WriteDisplayPixels(display.frame, false, options.outPath);
}

/// True for the kinds whose converter shows the frame's mean luminance at `brightnessKey`.
bool ShowsByMean(const std::string& kind)
{
    for (const char* k : {"ShadowOnly", "ShadowColor", "ShadowMat", "KxTracerGI", "KxTracerLVI"})
        if (kind == k) return true;
    return false;
}

/// The share of the picture that shows the scene, from a coarse "Eye" frame of the same view.
/// A converter that shows the mean at a level would otherwise overexpose a model that fills
/// a small part of a black picture.
float SceneCoverage(KxSceneKDTree& tree, const View& view, const RenderOptions& options, KxWorld& world)
{
    const int width = 64, height = std::max(4, 64 * options.height / options.width / 4 * 4);
    KxCameraPerspective camera;
    AimCamera(camera, view, width, height);
    KxDriver eye;
    eye.CreateContext("Eye", 1, 0);
    eye.SetEnvironment(&world);
    eye.SetCamera(&camera);
    FrameMemory frame(width, height, eye.GetBytesPerPixel());
    if (eye.RenderFrame(frame.frame, &tree) != 1) return 1;
    const int* ids = static_cast<const int*>(frame.frame.data);
    const long hits = std::count_if(ids, ids + width * height, [](int id) { return id >= 0; });
    return static_cast<float>(hits) / static_cast<float>(width * height);
}

bool SetOnCommandLine(const RenderOptions& options, const std::string& key)
{
    return std::any_of(options.settings.begin(), options.settings.end(),
                       [&](const std::string& s) { return s.rfind(key + "=", 0) == 0; });
}

/// Everything after the options: returns the closing line.
std::string Run(const RenderOptions& options, std::ostream& err)
{
    CheckKind(options.tracer);

    // The scene and what the host supplies around it.
    HostScene scene = LoadScene(options, err);
    // The tree multiplies the mesh by `scale`; the view and the lights must stand around
    // the mesh it holds. A scene's own camera and lights are placed for its own units.
    const float scale = TreeScale(options.settings);
    if (scale != 1 && (scene.hasView || !scene.lights.Empty()))
        throw HostError("--set scale: the scene " + scene.name + " brings its own camera and lights, which the scale would leave "
                        "behind; scale a scene of an OBJ file instead");
    View view = ChooseView(scene, options, scale);
    SceneWorld sceneWorld(scene);
    KindSettings settings = SettingsForKind(options.tracer);
    sceneWorld.ApplySettings(settings);
    sceneWorld.SetLights(ChooseLights(scene, options, view, scale), settings);
    sceneWorld.ApplyCommandSettings(options.settings);

    // The tree.
    Timings timings;
    KxSceneKDTree tree;
    FillTree(scene.mesh, tree);
    timings.tree = BuildOrLoadTree(tree, sceneWorld.World(), scene.name, options.treePath, scene.mesh.TriangleCount());
    if (options.frames == 0) return ClosingLine(timings, "");
    PrepareForShading(tree);

    if (IsSelfHosted(options.tracer)) return RunViewerKind(options, view, sceneWorld, tree, timings);

    // The frames.
    KxCameraPerspective camera;
    AimCamera(camera, view, options.width, options.height);
    // No hosted kind draws a tree with rectangle occluders: the kind itself says so in one
    // line, and a probe frame first would only add a second refusal.
    if (ShowsByMean(options.tracer) && !SetOnCommandLine(options, "brightnessKey") && !tree.HasQuadOccluders())
        sceneWorld.World().brightnessKey *= std::max(SceneCoverage(tree, view, options, sceneWorld.World()), 0.05f);
    KxDriver driver;
    ConfigureDriver(driver, options, sceneWorld, camera);
    KindFrames frames = MakeFrames(driver, options);
    timings.frames = options.frames;
    timings.secondsPerFrame = RenderFrames(driver, frames.frame->frame, tree, options.frames);
    if (!options.rawPath.empty()) WriteRaw(options.rawPath, frames.frame->frame.data, frames.frame->byteCount);
    WritePicture(driver, frames.frame->frame, sceneWorld.World(), options);
    return ClosingLine(timings, options.outPath);
}

}  // namespace

int RunKxRender(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    switch (parsed.action) {
        case ParsedCommandLine::Action::kPrintHelp:
            out << parsed.text;
            return 0;
        case ParsedCommandLine::Action::kFail:
            err << "kxrender: " << parsed.text << '\n';
            return 1;
        case ParsedCommandLine::Action::kRun:
            break;
    }
    if (parsed.options.list) {
        ListKinds(out);
        return 0;
    }
    try {
        std::string closing = Run(parsed.options, err);
        out << "kxrender: " << closing << std::endl;
        return 0;
    } catch (const HostError& e) {
        err << "kxrender: " << e.what() << std::endl;
    } catch (const std::bad_alloc&) {
        err << "kxrender: out of memory" << std::endl;
    } catch (const std::exception& e) {
        err << "kxrender: " << e.what() << std::endl;
    }
    return 1;
}

}  // namespace kxrender
