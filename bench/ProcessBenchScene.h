#pragma once
// The scene of the Process kernel benchmarks: the generated room of about 100 thousand
// triangles, built once, and packets aimed from inside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <random>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "../examples/GeneratedScene.h"
#include "QuietBuild.h"

namespace process_bench {

/// The tree, built on first use.
inline const KxSceneKDTree& Room()
{
    static const std::unique_ptr<KxSceneKDTree> tree = [] {
        static KxWorld world;
        auto t = std::make_unique<KxSceneKDTree>();
        generated_scene::MakeRoom(100000).Fill(*t, world);
        bench_support::WithoutStandardOutput([&] { return t->Build("bench", world); });
        return t;
    }();
    return *tree;
}

/// Writes x, y, z into lane `lane` of v.
inline void SetLane(KxSSEVec3f& v, int lane, float x, float y, float z)
{
    alignas(16) float a[4], b[4], c[4];
    v.x.Store(a), v.y.Store(b), v.z.Store(c);
    a[lane] = x, b[lane] = y, c[lane] = z;
    v = {kx::Float4::Load(a), kx::Float4::Load(b), kx::Float4::Load(c)};
}

/// Camera blocks of 4x4 pixels from one eye in the room: `count` packets of a 256 x 256
/// image with a 60 degree view, in the layout of the eye kernels (group 0 the corners).
inline std::vector<KxSSEIBlock> CameraBlocks(const KxSceneKDTree& tree)
{
    static const int kColumn[4][4] = {{0, 3, 0, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 2, 1, 2}};
    static const int kRow[4][4] = {{0, 0, 3, 3}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 3, 3}};
    std::vector<KxSSEIBlock> blocks(64 * 64);
    const float pixel = 1.0f / 256;
    for (int by = 0; by < 64; ++by)
        for (int bx = 0; bx < 64; ++bx) {
            KxSSEIBlock& b = blocks[by * 64 + bx];
            b.origin = kx::Splat(KxVec3<float>{0.3f, 2.0f, -4.5f});
            for (int g = 0; g < 4; ++g) {
                for (int lane = 0; lane < 4; ++lane) {
                    const float x = -0.5f + pixel * static_cast<float>(4 * bx + kColumn[g][lane]);
                    const float y = 0.5f - pixel * static_cast<float>(4 * by + kRow[g][lane]);
                    SetLane(b.group[g].dir, lane, 0.577f * x, 0.577f * y, 1);
                }
                b.group[g].org = b.origin;
            }
            b.eyeNode = b.startNode = tree.Root();
            b.clipBox = &tree.box;
            b.octant = -1;
        }
    return blocks;
}

/// Random rays with their own origins (general rays) or segments from one light (occlusion),
/// in the second ray area; `coherent` keeps every packet in one octant.
inline std::vector<KxSSEIBlock> SecondAreaPackets(const KxSceneKDTree& tree, bool coherent, bool segments)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(-4.5f, 4.5f), y(0.1f, 3.9f), spread(-1, 1);
    std::vector<KxSSEIBlock> blocks(1024);
    for (KxSSEIBlock& b : blocks) {
        const float lx = x(random), ly = y(random), lz = x(random);
        b.second.origin = kx::Splat(KxVec3<float>{lx, ly, lz});
        const float sx = spread(random), sz = spread(random);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                float dx = spread(random), dy = spread(random), dz = spread(random);
                if (coherent)
                    dx = std::copysign(std::fabs(dx) + 0.1f, sx), dy = -std::fabs(dy) - 0.1f,
                    dz = std::copysign(std::fabs(dz) + 0.1f, sz);
                if (segments) dx = x(random) - lx, dy = y(random) - ly, dz = x(random) - lz;
                SetLane(b.second.group[g].dir, lane, dx, dy, dz);
                SetLane(b.second.group[g].org, lane, lx + 0.01f * dx, ly, lz);
            }
        b.startNode = tree.Root();
        b.clipBox = &tree.box;
        b.packetCode = -1;
    }
    return blocks;
}

/// Sets t and id of every lane.
inline void Preset(KxSSEIBlock& b, float t)
{
    for (KxSSEIntersection& h : b.hit) {
        kx::Float4(t).Store(h.t);
        kx::Int4(-1).Store(h.id);
    }
}

/// Times `kernel` over all packets, each preset to distance `t` first; counts rays.
template <class Kernel>
inline void TracePackets(benchmark::State& state, const KxSceneKDTree& tree, std::vector<KxSSEIBlock>& blocks, float t,
                         Kernel kernel)
{
    for (auto _ : state)
        for (KxSSEIBlock& b : blocks) {
            Preset(b, t);
            kernel(tree, b);
            benchmark::DoNotOptimize(b.hit[0].t[0]);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()) * 16);
}

}  // namespace process_bench
