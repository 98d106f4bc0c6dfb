// One frame of the built-in room by each shading kind, at the host's settings for the kind,
// on one thread: the times of the kinds are read against "ShadowOnly".
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxrender/Room.h"
#include "kxrender/Staging.h"
#include "kxrender/TreeSetup.h"
#include "kxrender/WorldSetup.h"

namespace {

constexpr int kWidth = 512, kHeight = 384, kReflections = 2;

/// The room with its tree, made once.
struct Room {
    kxrender::HostScene scene = kxrender::MakeRoom();
    kxrender::View view;
    KxSceneKDTree tree;
    std::unique_ptr<kxrender::SceneWorld> builder;

    // The order matters: the builder must exist before its world is handed to the tree build, the
    // triangles must be in the tree before it is built, and the preparation for shading works on
    // the finished tree.
    Room()
    {
        view = kxrender::ChooseView(scene, kxrender::RenderOptions{});
        builder = std::make_unique<kxrender::SceneWorld>(scene);
        kxrender::FillTree(scene.mesh, tree);
        kxrender::BuildOrLoadTree(tree, builder->World(), "room", "", scene.mesh.TriangleCount());
        kxrender::PrepareForShading(tree);
    }
};

// The first call pays for the building. The benchmark calls this before its timed loop, so that
// cost stays out of the frame times, and all the kinds share one room.
Room& TheRoom()
{
    static Room room;
    return room;
}

void BM_RoomFrame(benchmark::State& state, const char* kind)
{
    Room& room = TheRoom();
    kxrender::SceneWorld& world = *room.builder;
    const kxrender::KindSettings settings = kxrender::SettingsForKind(kind);
    // The world is shared by all the kinds and keeps what the last one set, so settings and lights
    // are applied again at the start of each benchmark.
    world.ApplySettings(settings);
    world.SetLights(kxrender::ChooseLights(room.scene, kxrender::RenderOptions{}, room.view), settings);

    KxCameraPerspective camera;
    // LookAt is given a direction, not a target point, so the eye is subtracted first.
    const KxVec3f direction = room.view.at - room.view.eye;
    camera.LookAt(room.view.eye, direction, {0, 1, 0});
    // Dividing by 360 instead of 180 gives half the view angle in radians: 60 degrees becomes
    // about 0.524, which is 30 degrees.
    const float halfY = room.view.fovDegrees * std::numbers::pi_v<float> / 360;
    // The aspect ratio scales the tangent, not the angle. For 60 degrees of height, tan 30 = 0.577
    // times 4/3 is 0.770, whose arctangent is 37.6 degrees, so the width spans about 75 degrees.
    // The product runs from the left in floating point; kWidth / kHeight alone would be an integer
    // division giving 1.
    camera.SetFrustum(2 * std::atan(std::tan(halfY) * kWidth / kHeight), 2 * halfY, 1, 1000);
    camera.Update();

    KxDriver driver;
    driver.CreateContext(kind, 1, 0);
    driver.SetEnvironment(&world.World());
    driver.SetCamera(&camera);
    driver.SetLights(static_cast<int>(world.TracerLights().size()), world.TracerLights().data());
    driver.SetRefOrder(kReflections, 0);
    // The pixel size is asked of the driver, so the context for this kind has to be created first.
    const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * driver.GetBytesPerPixel();
    kx::AlignedPtr<float> data = kx::MakeAligned<float>(bytes / 4, 64);
    std::memset(data.get(), 0, bytes);
    FrameBuffer frame;
    frame.width = kWidth;
    frame.height = frame.rowCount = kHeight;
    frame.pixelCount = kWidth * kHeight;
    frame.bytesPerPixel = driver.GetBytesPerPixel();
    // Rows follow each other without padding, which matches the byte count allocated above.
    frame.stride = kWidth * frame.bytesPerPixel;
    frame.data = data.get();
    for (auto _ : state) benchmark::DoNotOptimize(driver.RenderFrame(frame, &room.tree));
}

}  // namespace

// The second argument only labels the row in the results; the string is what reaches CreateContext
// and selects the kind.
BENCHMARK_CAPTURE(BM_RoomFrame, ShadowOnly, "ShadowOnly")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, ShadowMatSpec, "ShadowMatSpec")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, ShadowMatSpecLt, "ShadowMatSpecLt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, ShadowMatSpecInst, "ShadowMatSpecInst")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, ShadowMatSpecInstTF, "ShadowMatSpecInstTF")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, SpecComplete, "SpecComplete")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, AmbientOcclusion, "AmbientOcclusion")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, KxTracerLVI, "KxTracerLVI")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoomFrame, EyeMat, "EyeMat")->Unit(benchmark::kMillisecond);
