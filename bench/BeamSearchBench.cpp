// The beam entry-point search for the tiles of a camera view, and the examination of the
// packets whose beam enters the tree in one leaf.
#include <benchmark/benchmark.h>

#include "ProcessBenchScene.h"

namespace {

using namespace process_bench;

/// Each camera block's beam: its corner rays in group 0, from the eye.
void BM_FindSubtree(benchmark::State& state)
{
    const KxSceneKDTree& tree = Room();
    std::vector<KxSSEIBlock> blocks = CameraBlocks(tree);
    TKxBox<float> box;
    int64_t leaves = 0;
    for (auto _ : state)
        for (KxSSEIBlock& b : blocks) {
            Preset(b, 3.4028235e38f);
            HandleKDTree node = tree.Root();
            benchmark::DoNotOptimize(tree.FindSubtree(b, &b.origin, &b.group[0].dir, node, tree.box, box));
            leaves += node && node->IsLeaf();
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
    state.counters["leaf entries"] = static_cast<double>(leaves) / static_cast<double>(state.iterations());
}

/// The blocks whose entry is a triangle leaf, tested against it directly.
void BM_ExamineLeafEyeRaysGen(benchmark::State& state)
{
    const KxSceneKDTree& tree = Room();
    std::vector<KxSSEIBlock> blocks = CameraBlocks(tree);
    std::vector<std::pair<KxSSEIBlock*, HandleKDTree>> entered;
    for (KxSSEIBlock& b : blocks) {
        Preset(b, 3.4028235e38f);
        HandleKDTree node = tree.Root();
        TKxBox<float> box;
        tree.FindSubtree(b, &b.origin, &b.group[0].dir, node, tree.box, box);
        if (node && node->IsLeaf() && node->IsTriangleLeaf()) entered.emplace_back(&b, node);
    }
    for (auto _ : state)
        for (auto& [b, node] : entered) {
            Preset(*b, 3.4028235e38f);
            tree.ExamineLeafEyeRaysGen(node, *b, b->group[0].dir, 1);
            benchmark::DoNotOptimize(b->hit[0].t[0]);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entered.size()) * 16);
}

BENCHMARK(BM_FindSubtree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExamineLeafEyeRaysGen)->Unit(benchmark::kMillisecond);

}  // namespace
