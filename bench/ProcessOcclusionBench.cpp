// The occlusion kernels of the Process family on shadow segments from random lights in the
// generated room: the dispatcher with its occluder cache, the per-lane kernel and the group
// kernel.
#include <benchmark/benchmark.h>

#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/Rays.h"
#include "ProcessBenchScene.h"

namespace {

using namespace process_bench;

template <class Kernel>
void Shadows(benchmark::State& state, Kernel kernel)
{
    const KxSceneKDTree& tree = Room();
    std::vector<KxSSEIBlock> blocks = SecondAreaPackets(tree, false, true);
    TracePackets(state, tree, blocks, 0.995f, kernel);
}

void BM_ProcessAny4x4Universal(benchmark::State& s)
{
    KxOccluderEntry cache[1];
    Shadows(s, [&](const KxSceneKDTree& t, KxSSEIBlock& b) { return t.ProcessAny4x4Universal(b, cache, -1); });
}
void BM_ProcessAny4x4Omni(benchmark::State& s)
{
    Shadows(s, [](const KxSceneKDTree& t, KxSSEIBlock& b) {
        for (int g = 0; g < 4; ++g) b.invDir[g] = kx::Reciprocals(b.second.group[g].dir);
        return t.ProcessAny4x4Omni(b, nullptr);
    });
}
void BM_ProcessAny4x1(benchmark::State& s)
{
    Shadows(s, [](const KxSceneKDTree& t, KxSSEIBlock& b) {
        kx::ForEachGroupOctant(b.second.group, b.hit, 4, [&](int sel) { t.ProcessAny4x1(b, sel); });
        return 0;
    });
}

BENCHMARK(BM_ProcessAny4x4Universal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAny4x4Omni)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAny4x1)->Unit(benchmark::kMillisecond);

}  // namespace
