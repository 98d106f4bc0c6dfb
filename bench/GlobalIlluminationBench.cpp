// The photon-map kind on a generated room of 20 thousand triangles lit by one light of 160
// thousand photon directions: the preparation of the maps (a new context each time, so the
// maps are made anew) and one 256 x 192 frame with maps in place, on 1 and 8 threads, with
// the peak memory. The radiosity kind's two-pass frame beside them.
#include <benchmark/benchmark.h>

#include <memory>

#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "../examples/GeneratedScene.h"
#include "PeakMemory.h"

namespace {

using bench_support::PeakMegabytes;

/// The room, its tree, world, camera and photon light, made once.
struct Room {
    KxSceneKDTree tree;
    KxWorld world;
    KxCameraPerspective camera;
    KxLight photons{{0, 3.5f, 0}, {1, 1, 1}, 100, 20, 0};

    Room()
    {
        generated_scene::MakeRoom(20000).Fill(tree, world);
        tree.Build("gibench", world);
        world.AddPointLight(KxWLight::Point({0, 3.5f, 0}, {1, 1, 1}));
        world.gatherSamples = 6;
        world.gatherSamplesCoherent = 4;
        camera.LookAt({0, 2, -4.5f}, {0, -0.1f, 1}, {0, 1, 0});
        camera.Update();
    }

    void Configure(KxDriver& driver, const char* kind, int threads)
    {
        driver.CreateContext(kind, threads, kAffinityNone);
        driver.SetCamera(&camera);
        driver.SetEnvironment(&world);
        driver.SetLights(1, &photons);
    }
};

Room& TheRoom()
{
    static Room room;
    return room;
}

/// A zeroed tracer frame in owned aligned memory.
struct Frame {
    kx::AlignedPtr<float> data;
    FrameBuffer frame;
    Frame(int w, int h, int bytesPerPixel) : data(kx::MakeAligned<float>(static_cast<std::size_t>(w) * h * bytesPerPixel / 4, 64))
    {
        frame.width = w, frame.height = h, frame.pixelCount = w * h, frame.bytesPerPixel = bytesPerPixel;
        frame.stride = w * bytesPerPixel, frame.rowCount = h, frame.data = data.get();
    }
};

void PhotonMapPreparation(benchmark::State& state)
{
    Room& room = TheRoom();
    Frame frame(4, 4, 48);
    for (auto _ : state) {
        KxDriver driver;  // a new context: the maps are prepared anew
        room.Configure(driver, "KxTracerGI", static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(driver.RenderFrame(frame.frame, &room.tree));
    }
    state.counters["peak MB"] = PeakMegabytes();
}
BENCHMARK(PhotonMapPreparation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void GlobalIlluminationFrame(benchmark::State& state)
{
    Room& room = TheRoom();
    Frame frame(256, 192, 48);
    KxDriver driver;
    room.Configure(driver, "KxTracerGI", static_cast<int>(state.range(0)));
    driver.RenderFrame(frame.frame, &room.tree);  // the maps, once
    for (auto _ : state) benchmark::DoNotOptimize(driver.RenderFrame(frame.frame, &room.tree));
    state.counters["peak MB"] = PeakMegabytes();
}
// One thread rebuilds the main map every frame, as a lone instance does.
BENCHMARK(GlobalIlluminationFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void RadiosityFrame(benchmark::State& state)
{
    Room& room = TheRoom();
    Frame frame(256, 192, 12), stencil(256, 192, 12);
    frame.frame.aux = &stencil.frame;
    KxDriver driver;
    room.Configure(driver, "KxTracerRadiosity", static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(driver.RenderFrame(frame.frame, &room.tree));
}
BENCHMARK(RadiosityFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
