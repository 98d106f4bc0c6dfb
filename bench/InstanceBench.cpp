// The instanced object set: the generated room as object 0 and copies of one shape turned and
// moved about it, traced with eye packets and shadow segments; the bare room for comparison.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kxtrace/traversal/KxSceneSolidDynamic.h"
#include "ProcessBenchScene.h"

namespace {

using namespace process_bench;

/// Nine copies of the room's own tree, shrunk in effect by their placement: each turned
/// about y and moved along a ring.
const KxSceneSolidDynamic& Set()
{
    static KxSceneSolidDynamic set;
    static bool made = false;
    if (!made) {
        const KxSceneKDTree* room = &Room();
        set.AddObject(room);
        for (int i = 1; i < 10; ++i) {
            const float a = 0.7f * static_cast<float>(i), c = std::cos(a), s = std::sin(a);
            const KxMatrix3f turn{{c, 0, s, 0, 1, 0, -s, 0, c}};
            const KxVec3<float> at{12 * c, 0, 12 * s};
            set.AddObject(room, &turn, &at);
        }
        set.TransformBB();
        made = true;
    }
    return set;
}

template <class Trace>
void Eye(benchmark::State& state, Trace trace)
{
    std::vector<KxSSEIBlock> blocks = CameraBlocks(Room());
    for (auto _ : state)
        for (KxSSEIBlock& b : blocks) {
            kx::PresetHits(b);
            trace(b);
            benchmark::DoNotOptimize(b.hit[0].t[0]);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()) * 16);
}

void BM_InstancesIntersectEyeBlock(benchmark::State& state)
{
    const KxSceneSolidDynamic& set = Set();
    Eye(state, [&](KxSSEIBlock& b) { set.IntersectEyeBlock(b); });
}

void BM_RoomIntersectEyeBlock(benchmark::State& state)
{
    const KxSceneKDTree& room = Room();
    Eye(state, [&](KxSSEIBlock& b) { room.IntersectEyeBlock(b); });
}

void BM_InstancesIntersectAnyBlock(benchmark::State& state)
{
    const KxSceneSolidDynamic& set = Set();
    std::vector<KxSSEIBlock> blocks = SecondAreaPackets(Room(), true, true);
    for (KxSSEIBlock& b : blocks)
        for (int g = 0; g < 4; ++g) b.group[g] = {b.second.group[g].dir, b.second.origin};
    for (auto _ : state)
        for (KxSSEIBlock& b : blocks) {
            kx::PresetHits(b, 0.995f);
            set.IntersectAnyBlock(b);
            benchmark::DoNotOptimize(b.hit[0].id[0]);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()) * 16);
}

BENCHMARK(BM_InstancesIntersectEyeBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomIntersectEyeBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstancesIntersectAnyBlock)->Unit(benchmark::kMillisecond);

}  // namespace
