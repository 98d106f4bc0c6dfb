// Building and loading trees of generated scenes from 10 thousand to 1 million triangles:
// the build time with its peak memory, and the time to load the saved tree with its checks.
// Then flat soups of overlapping triangles, the worst case for the builder: how its time and
// peak memory grow with the soup under the bound on the tree's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "../examples/GeneratedScene.h"
#include "PeakMemory.h"
#include "QuietBuild.h"

namespace {

using namespace generated_scene;
using bench_support::ChildPeakMegabytes;
using bench_support::PeakMegabytes;
using bench_support::WithoutStandardOutput;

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
        benchmark::DoNotOptimize(WithoutStandardOutput([&] { return tree->Build("bench", world); }));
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
        if (!WithoutStandardOutput([&] { return tree.Build(path.c_str(), "bench", world, 1); })) {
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

// Each build runs in a child process, so that its peak memory is its own; the time is the
// wall time of the child from start to end.
void BM_BuildFlatSoup(benchmark::State& state)
{
    const int triangles = static_cast<int>(state.range(0));
    const Mesh mesh = MakeFlatSoup(triangles, 1);
    double peak = 0;
    for (auto _ : state) {
        peak = ChildPeakMegabytes([&] {
            KxWorld world;
            KxSceneKDTree tree;
            mesh.Fill(tree, world);
            return WithoutStandardOutput([&] { return tree.Build("bench", world); });
        });
        if (peak < 0) state.SkipWithError("the soup's tree could not be built");
    }
    state.counters["peak_MB"] = peak;
    state.counters["peak_KB_per_triangle"] = peak * 1024 / triangles;
}
BENCHMARK(BM_BuildFlatSoup)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
