// The eye kernels of the Process family on camera packets of a 256 x 256 image: rays per
// second of the coherent, per-lane, frustum and complete kernels, one group at a time, and
// single rays.
#include <benchmark/benchmark.h>

#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/Rays.h"
#include "ProcessBenchScene.h"

namespace {

using namespace process_bench;

// Makes the camera packets before timing starts, then runs `kernel` on each of them. The start
// distance is the largest float, so any hit is nearer. One iteration covers 4096 packets of 16
// rays, the whole 256 x 256 image.
template <class Kernel>
void EyeImage(benchmark::State& state, Kernel kernel)
{
    const KxSceneKDTree& tree = Room();
    std::vector<KxSSEIBlock> blocks = CameraBlocks(tree);
    TracePackets(state, tree, blocks, 3.4028235e38f, kernel);
}

void BM_ProcessEye4x4Universal(benchmark::State& s)
{
    EyeImage(s, [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4Universal(b, 1); });
}
void BM_ProcessEye4x4Omni(benchmark::State& s)
{
    EyeImage(s, [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4Omni(b); });
}
void BM_ProcessEye4x4Frustum(benchmark::State& s)
{
    EyeImage(s, [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4Frustum(b); });
}
void BM_ProcessEye4x4Complete(benchmark::State& s)
{
    EyeImage(s, [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4Complete(b); });
}
void BM_ProcessEye4x1(benchmark::State& s)
{
    EyeImage(s, [](const KxSceneKDTree& t, KxSSEIBlock& b) {
        // CameraBlocks does not fill invDir, so it is computed here, and its cost counts in the
        // time of this kernel.
        for (int g = 0; g < 4; ++g) b.invDir[g] = kx::Reciprocals(b.group[g].dir);
        TraverseGroupCoherent(b, t, 4);
    });
}
void BM_ProcessEye1x1(benchmark::State& s)
{
    EyeImage(s, [](const KxSceneKDTree& t, KxSSEIBlock& b) {
        // Every ray of the block alone: 16 single-ray queries.
        alignas(64) KxSSEIBlock one = b;
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                // One ray's direction is copied into all four lanes of group 0; the origin is
                // already the common eye.
                one.group[0].dir = {kx::Float4(b.group[g].dir.x[lane]), kx::Float4(b.group[g].dir.y[lane]),
                                    kx::Float4(b.group[g].dir.z[lane])};
                // The distance must be reset for every ray, or the hit of the previous one would
                // cut the next one short. The other three lanes start at 0, which leaves them no
                // distance to search.
                kx::Float4(3.4028235e38f, 0, 0, 0).Store(one.hit[0].t);
                t.ProcessEye1x1(one);
                // The hits land in the copy, not in `b`, so the check in TracePackets does not see
                // them and each result has to be kept alive here.
                benchmark::DoNotOptimize(one.hit[0].t[0]);
            }
    });
}

BENCHMARK(BM_ProcessEye4x4Universal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEye4x4Omni)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEye4x4Frustum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEye4x4Complete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEye4x1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEye1x1)->Unit(benchmark::kMillisecond);

}  // namespace
