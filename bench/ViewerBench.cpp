// One frame of the viewer's "DEye" on a tree with rectangle occluders against the hosted
// "Eye" on the plain tree, on the same view of a generated house, one thread each: pixels
// per second of RenderFrameOnCPU and of the driver's RenderFrame.
#include <benchmark/benchmark.h>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/viewer/KxDTracerEye.h"
#include "kxtrace/viewer/TileScheduler.h"
#include "kxtrace/viewer/ViewerShared.h"
#include "../tests/support/HouseScene.h"
#include "QuietBuild.h"

namespace {

constexpr int kWidth = 512, kHeight = 384;

/// The house tree, built once per setting with the builder's printouts sent away.
const KxSceneKDTree& House(const char* setting)
{
    static KxWorld plainWorld, quadWorld;
    auto build = [](KxWorld& world, const char* s) {
        if (*s) world.parser.AddSetting(s);
        return bench_support::WithoutStandardOutput([&] { return kxtest::BuildTree(kxtest::House(12), world, "house"); });
    };
    static const auto plain = build(plainWorld, "");
    static const auto quads = build(quadWorld, "quads");
    return *setting ? *quads : *plain;
}

/// A view from one room through a door into the next, the picture centred for the viewer's
/// spans (both divided by the height).
KxCameraPerspective View(bool viewerSpans)
{
    KxCameraPerspective c;
    c.LookAt({3, 1.6f, 2}, KxVec3f{12, 1.2f, 13} - KxVec3f{3, 1.6f, 2}, {0, 1, 0});
    const float top = 0.6f, aspect = static_cast<float>(kWidth) / kHeight;
    if (viewerSpans) c.SetFrustum(-top * aspect, -top * aspect + 2 * top, -top, top, 1, 1000);
    else c.SetFrustum(-top * aspect, top * aspect, -top, top, 1, 1000);
    c.Update();
    return c;
}

struct Frame {
    kx::AlignedPtr<uint32_t> pixels = kx::MakeAligned<uint32_t>(kWidth * kHeight, kx::kCacheAlignment);
    FrameBuffer frame;
    Frame()
    {
        frame.width = kWidth, frame.height = kHeight, frame.pixelCount = kWidth * kHeight;
        frame.stride = 4 * kWidth, frame.bytesPerPixel = 4, frame.rowCount = kHeight;
        frame.data = pixels.get();
        frame.brightnessScale = 9;
    }
};

void BM_ViewerDEyeWithQuads(benchmark::State& state)
{
    KxSceneKDTree& tree = const_cast<KxSceneKDTree&>(House("quads"));
    KxCameraPerspective camera = View(true);
    KxDTracerEye tracer;
    tracer.SetCamera(&camera);
    Frame frame;
    kx::viewer::Shared().tiles.Reset(kx::viewer::TileCount(kWidth, kHeight));
    for (auto _ : state) {
        kx::viewer::Shared().tiles.Clear();
        tracer.RenderFrameOnCPU(frame.frame, &tree, 0);
        benchmark::DoNotOptimize(frame.pixels[0]);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ViewerDEyeWithQuads)->Unit(benchmark::kMillisecond);

void BM_HostedEye(benchmark::State& state)
{
    KxSceneKDTree& tree = const_cast<KxSceneKDTree&>(House(""));
    KxCameraPerspective camera = View(false);
    KxDriver driver;
    driver.CreateContext("Eye", 1, 0);
    driver.SetCamera(&camera);
    Frame frame;
    for (auto _ : state) {
        driver.RenderFrame(frame.frame, &tree);
        benchmark::DoNotOptimize(frame.pixels[0]);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HostedEye)->Unit(benchmark::kMillisecond);

}  // namespace
