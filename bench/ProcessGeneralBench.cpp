// The general-ray kernels of the Process family on rays with their own origins: packets of
// one octant through the 16-ray walk, mixed packets through the splitter and the per-lane
// kernel.
#include <benchmark/benchmark.h>

#include "kxtrace/traversal/CoherentGroups.h"
#include "ProcessBenchScene.h"

namespace {

using namespace process_bench;

template <class Kernel>
void General(benchmark::State& state, bool coherent, Kernel kernel)
{
    const KxSceneKDTree& tree = Room();
    std::vector<KxSSEIBlock> blocks = SecondAreaPackets(tree, coherent, false);
    TracePackets(state, tree, blocks, 3.4028235e38f, kernel);
}

void BM_ProcessAll4x4UniversalCoherent(benchmark::State& s)
{
    General(s, true, [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessAll4x4Universal(b, -1); });
}
void BM_ProcessAll4x4UniversalMixed(benchmark::State& s)
{
    General(s, false, [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessAll4x4Universal(b, -1); });
}
void BM_ProcessAll4x4OmniMixed(benchmark::State& s)
{
    General(s, false, [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessAll4x4Omni(b); });
}

BENCHMARK(BM_ProcessAll4x4UniversalCoherent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAll4x4UniversalMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAll4x4OmniMixed)->Unit(benchmark::kMillisecond);

}  // namespace
