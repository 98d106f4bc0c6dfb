// The transparency kernels on segments through a room whose coloured surfaces are glass, so
// that a segment filters its light through many surfaces before the walls stop it.
#include <benchmark/benchmark.h>

#include "kxtrace/common/KxSpectrum.h"
#include "ProcessBenchScene.h"

namespace {

using namespace process_bench;

/// The generated room with every material but the first (the walls) made transparent.
const KxSceneKDTree& GlassRoom()
{
    static KxWorld world;
    static const std::unique_ptr<KxSceneKDTree> tree = [] {
        auto t = std::make_unique<KxSceneKDTree>();
        generated_scene::MakeRoom(50000).Fill(*t, world);
        for (int m = 1; m < world.materialCount; ++m) world.materials[m]->transparency = 0.7f;
        bench_support::WithoutStandardOutput([&] { return t->Build("bench", world); });
        t->GetMaterialPointers();
        return t;
    }();
    return *tree;
}

/// Segments of one octant per packet from points of the room to others (the general-ray
/// packets of the Process benchmarks, moved into the first ray area).
std::vector<KxSSEIBlock> Segments(const KxSceneKDTree& tree, KxSpectrum* out)
{
    std::vector<KxSSEIBlock> blocks = SecondAreaPackets(tree, true, false);
    for (KxSSEIBlock& b : blocks)
        for (int g = 0; g < 4; ++g) {
            b.group[g] = b.second.group[g];
            b.group[g].dir = b.group[g].dir * kx::Float4(4.0f);
            for (int lane = 0; lane < 4; ++lane) b.transmittance[g][lane] = &out[4 * g + lane];
        }
    return blocks;
}

template <class Kernel>
void Transmit(benchmark::State& state, Kernel kernel)
{
    const KxSceneKDTree& tree = GlassRoom();
    KxSpectrum out[16];
    std::vector<KxSSEIBlock> blocks = Segments(tree, out);
    for (auto _ : state)
        for (KxSSEIBlock& b : blocks) {
            kernel(tree, b);
            benchmark::DoNotOptimize(out[0].r);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()) * 16);
}

void BM_IntersectTransparency4x4(benchmark::State& s)
{
    Transmit(s, [](const KxSceneKDTree& tree, KxSSEIBlock& b) { tree.IntersectTransparency4x4(b); });
}

void BM_IntersectTransparency4x1(benchmark::State& s)
{
    Transmit(s, [](const KxSceneKDTree& tree, KxSSEIBlock& b) {
        for (int g = 0; g < 4; ++g) tree.IntersectTransparency4x1(b, g);
    });
}

BENCHMARK(BM_IntersectTransparency4x4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectTransparency4x1)->Unit(benchmark::kMillisecond);

}  // namespace
