// Building and loading trees of generated scenes from 10 thousand to 1 million triangles:
// the build time with its peak memory, and the time to load the saved tree with its checks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "../examples/GeneratedScene.h"

namespace {

using namespace generated_scene;

/// The process's peak resident memory so far, in megabytes.
double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// Sends the builder's printouts to /dev/null for the lifetime of the object, so that they
/// stay out of the benchmark's table.
struct QuietOutput {
    int saved;
    QuietOutput()
    {
        std::cout.flush();
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietOutput()
    {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void BM_BuildTree(benchmark::State& state)
{
    const int triangles = static_cast<int>(state.range(0));
    Mesh mesh = MakeRoom(triangles);
    for (auto _ : state) {
        state.PauseTiming();
        KxWorld world;
        auto tree = std::make_unique<KxSceneKDTree>();
        mesh.Fill(*tree, world);
        state.ResumeTiming();
        QuietOutput quiet;
        benchmark::DoNotOptimize(tree->Build("bench", world));
    }
    state.counters["triangles"] = static_cast<double>(mesh.materials.size());
    state.counters["peak_MB"] = PeakMegabytes();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildTree)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN)->Iterations(1);

void BM_LoadTree(benchmark::State& state)
{
    const int triangles = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const std::string path = "bench-" + std::to_string(triangles) + ".kdf";
    KxWorld world;
    {
        Mesh mesh = MakeRoom(triangles);
        KxSceneKDTree tree;
        mesh.Fill(tree, world);
        std::remove(path.c_str());
        QuietOutput quiet;
        if (!tree.Build(path.c_str(), "bench", world, 1)) {
            state.SkipWithError("the tree could not be built and saved");
            return;
        }
    }
    for (auto _ : state) {
        KxSceneKDTree loaded;
        loaded.world = &world;
        benchmark::DoNotOptimize(loaded.Load(path.c_str(), mode));
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadTree)->ArgsProduct({{10000, 100000, 1000000}, {1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
