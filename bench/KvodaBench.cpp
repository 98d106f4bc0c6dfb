// The flat C interface on a saved tree of the generated room: single rays, groups of four
// and packets of 16 with their own origins, stores included.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "kxtrace/kvoda.h"
#include "ProcessBenchScene.h"

namespace {

using namespace process_bench;

/// Saves the room once and loads it through the interface.
void LoadRoom()
{
    // A static initialiser runs once, so every benchmark can call LoadRoom and only the first call
    // saves and loads. The load is tried only if the save succeeded, and a failure is remembered,
    // not retried.
    static const bool loaded = [] {
        const char* path = "kvoda-bench.kdf";
        // Room() hands out a const reference, but the tree itself was created non-const, so
        // casting the const away is allowed.
        KxSceneKDTree& tree = const_cast<KxSceneKDTree&>(Room());
        const bool ok = tree.Save(path, "bench", true) && kvodaLoadAS(path, 2);
        std::remove(path);
        return ok;
    }();
    if (!loaded) std::fprintf(stderr, "the room could not be saved and loaded\n");
}

struct Ray {
    float o[3], d[3];
};

std::vector<Ray> Rays()
{
    // The fixed seed gives every benchmark the same 4096 rays, so their times can be compared.
    // Directions are not normalised.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> x(-4.5f, 4.5f), y(0.1f, 3.9f), d(-1, 1);
    std::vector<Ray> rays(4096);
    for (Ray& r : rays) r = {{x(random), y(random), x(random)}, {d(random), d(random), d(random)}};
    return rays;
}

void BM_KvodaIntersectAS(benchmark::State& state)
{
    LoadRoom();
    const std::vector<Ray> rays = Rays();
    double normal[3];
    float distance;
    for (auto _ : state)
        for (const Ray& r : rays) benchmark::DoNotOptimize(kvodaIntersectAS(r.o, r.d, normal, &distance));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rays.size()));
}

// The interface keeps the stored rays between calls: `store` puts one ray into slot k, and
// `traverse` receives only the box and the output arrays. All N slots are therefore refilled
// before each traversal, inside the timed loop.
template <int N>
void Groups(benchmark::State& state, void (*store)(const float*, const float*, int),
            void (*traverse)(const float*, const float*, int*, float*))
{
    LoadRoom();
    const std::vector<Ray> rays = Rays();
    const TKxBox<float>& box = Room().box;
    // Sized for the largest group, 16; groups of four use the same arrays.
    int ids[16];
    float distances[16];
    for (auto _ : state)
        for (std::size_t i = 0; i + N <= rays.size(); i += N) {
            for (int k = 0; k < N; ++k) store(rays[i + k].o, rays[i + k].d, k);
            // Each corner is passed as a pointer to its x, with y and z expected right behind it.
            traverse(&box.min.x, &box.max.x, ids, distances);
            benchmark::DoNotOptimize(ids[0]);
        }
    // 4096 divides evenly by 4 and by 16, into 1024 or 256 groups, so no ray is left over and the
    // full count is correct.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rays.size()));
}

void BM_KvodaTraverseGroupAS4(benchmark::State& s)
{
    Groups<4>(s, kvodaStoreRayAS4, kvodaTraverseGroupAS4);
}
void BM_KvodaTraverseGroupASEye4(benchmark::State& s)
{
    Groups<4>(s, kvodaStoreRayASEye4, kvodaTraverseGroupASEye4);
}
void BM_KvodaTraverseGroupAS16(benchmark::State& s)
{
    Groups<16>(s, kvodaStoreRayAS16, kvodaTraverseGroupAS16);
}

BENCHMARK(BM_KvodaIntersectAS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvodaTraverseGroupAS4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvodaTraverseGroupASEye4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvodaTraverseGroupAS16)->Unit(benchmark::kMillisecond);

}  // namespace
