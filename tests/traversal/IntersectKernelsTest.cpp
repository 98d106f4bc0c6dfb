// The nearest-hit and occlusion kernels against a brute-force tracer in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "support/TestScenes.h"
#include "traversal/PacketLanes.h"
#include "traversal/RayMaker.h"

namespace {

using kxtest::Expected;
using kxtest::Scene;

using kxtest::Lane;
using kxtest::RayMaker;
using kxtest::SetLane;

/// The trees the kernels are checked on: a small room, and a dense one whose nodes outgrow
/// the caches, where the walks fetch ahead. The dense one is checked on fewer rounds, each
/// brute-force ray costing a hundred times as much.
struct TreeCase {
    const char* name;
    int clutter;
    float spread;
    int roundsPer100;
    bool large;
};

const TreeCase kTreeCases[] = {{"SmallRoom", 400, 1.5f, 100, false}, {"DenseRoom", 60000, 0.06f, 3, true}};

/// A case's scene and tree, built once for all the tests of the case.
struct BuiltTree {
    Scene scene;
    KxWorld world;
    std::unique_ptr<KxSceneKDTree> tree;
};

const BuiltTree& TreeOf(const TreeCase& c)
{
    static std::map<std::string, std::unique_ptr<BuiltTree>> built;
    std::unique_ptr<BuiltTree>& entry = built[c.name];
    if (!entry) {
        entry = std::make_unique<BuiltTree>();
        entry->scene = kxtest::Room(4, c.clutter, 11, c.spread);
        entry->tree = kxtest::BuildTree(entry->scene, entry->world);
    }
    return *entry;
}

class IntersectKernels : public ::testing::TestWithParam<TreeCase> {
protected:
    void SetUp() override
    {
        const BuiltTree& built = TreeOf(GetParam());
        ASSERT_NE(built.tree, nullptr);
        ASSERT_EQ(built.tree->NodesOutgrowCaches(), GetParam().large) << built.tree->nodeBytes << " bytes of nodes";
        tree_ = built.tree.get();
    }

    int Rounds(int forSmall) const { return forSmall * GetParam().roundsPer100 / 100; }

    /// Checks every lane of a nearest-hit packet: the distance is bracketed by brute force,
    /// and a hit's id and barycentrics name a point on that triangle.
    void ExpectNearest(const KxSSEIBlock& block, bool commonOrigin)
    {
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const KxVec3f o = commonOrigin ? Lane(block.origin, lane) : Lane(block.group[g].org, lane);
                const KxVec3f d = Lane(block.group[g].dir, lane);
                const float t = block.hit[g].t[lane];
                const int id = block.hit[g].id[lane];
                ASSERT_TRUE(Expected(scene_, o, d).Admits(t)) << "group " << g << " lane " << lane << " t " << t;
                if (t == FLT_MAX) {
                    EXPECT_EQ(id, -1);
                    continue;
                }
                ASSERT_GE(id, 0);
                const kxtest::Triangle& tri = scene_[id];
                const float u = block.hit[g].u[lane], v = block.hit[g].v[lane];
                const KxVec3f p = o + d * t, q = tri.a * u + tri.b * v + tri.c * (1 - u - v);
                EXPECT_NEAR(Length(p - q), 0.0f, 1e-3f);
            }
    }

    const Scene& scene_ = TreeOf(GetParam()).scene;
    const KxSceneKDTree* tree_ = nullptr;
    /// The shared stress directions, with every fifth one coherent instead of random.
    KxVec3f Direction(int round) { return round % 5 == 4 ? rays_.Coherent() : rays_.Direction(round); }

    RayMaker rays_{5};
};

TEST_P(IntersectKernels, EyePacketsFindTheNearestHit)
{
    for (int round = 0; round < Rounds(400); ++round) {
        alignas(16) KxSSEIBlock block;
        const KxVec3f eye = rays_.Point();
        block.origin = kx::Splat(eye);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) SetLane(block.group[g].dir, lane, Direction(round));
        kx::PresetHits(block);
        tree_->IntersectEyeBlock(block);
        ExpectNearest(block, true);
    }
}

TEST_P(IntersectKernels, GeneralPacketsWithOwnOriginsFindTheNearestHit)
{
    for (int round = 0; round < Rounds(400); ++round) {
        alignas(16) KxSSEIBlock block;
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                SetLane(block.group[g].org, lane, rays_.Point());
                SetLane(block.group[g].dir, lane, Direction(round));
            }
        kx::PresetHits(block);
        tree_->IntersectBlock(block);
        ExpectNearest(block, false);
    }
}

TEST_P(IntersectKernels, ALimitedDistanceKeepsFartherHitsOut)
{
    for (int round = 0; round < Rounds(200); ++round) {
        alignas(16) KxSSEIBlock block;
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                SetLane(block.group[g].org, lane, rays_.Point());
                SetLane(block.group[g].dir, lane, Direction(round));
            }
        kx::PresetHits(block, 1.5f);
        tree_->IntersectBlock(block);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const float t = block.hit[g].t[lane];
                const auto bracket = Expected(scene_, Lane(block.group[g].org, lane), Lane(block.group[g].dir, lane));
                if (block.hit[g].id[lane] < 0) {
                    EXPECT_EQ(t, 1.5f);
                    EXPECT_GT(bracket.hi, 1.5 - 1e-3);
                } else {
                    EXPECT_LT(t, 1.5f);
                    EXPECT_TRUE(bracket.Admits(t));
                }
            }
    }
}

/// Occlusion: a segment must be closed when brute force sees a triangle clearly on it, and
/// free when it clearly sees none; near the ends or edges either answer is right.
void ExpectOcclusion(const Scene& scene, const KxSSEIBlock& before, const KxSSEIBlock& after, bool commonOrigin)
{
    for (int g = 0; g < 4; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            const KxVec3f o = commonOrigin ? Lane(before.group[0].org, lane) : Lane(before.group[g].org, lane);
            const KxVec3f d = Lane(before.group[g].dir, lane);
            const float end = before.hit[g].t[lane];
            const double reach = static_cast<double>(end);
            const bool closed = after.hit[g].id[lane] >= 0;
            EXPECT_EQ(after.hit[g].t[lane], closed ? 0.0f : end);
            if (end <= 0) {
                EXPECT_FALSE(closed);
                continue;
            }
            const double narrow = kxtest::Nearest(scene, o, d, -5e-4), wide = kxtest::Nearest(scene, o, d, 5e-4);
            if (narrow < reach * (1 - 1e-4) && narrow > 1e-4) {
                EXPECT_TRUE(closed) << "g " << g << " lane " << lane;
            }
            if (wide > reach * (1 + 1e-4) || std::isinf(wide)) {
                EXPECT_FALSE(closed) << "g " << g << " lane " << lane;
            }
            if (closed) {
                const double at = kxtest::RayTriangle(o.As<double>(), d.As<double>(), scene[after.hit[g].id[lane]], 5e-4);
                EXPECT_LT(at, reach * (1 + 1e-4));
            }
        }
}

TEST_P(IntersectKernels, ShadowSegmentsFromOneLightAndTheOccluderCache)
{
    int cache = -1;
    for (int round = 0; round < Rounds(300); ++round) {
        alignas(16) KxSSEIBlock block;
        const KxVec3f light = rays_.Point();
        block.group[0].org = kx::Splat(light);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) SetLane(block.group[g].dir, lane, rays_.Point() - light);
        kx::PresetHits(block, 1.0f);
        block.hit[round % 4].t[round % 3] = 0;  // a lane that takes no part
        block.occluderCache = round % 2 ? &cache : nullptr;
        const KxSSEIBlock before = block;
        tree_->IntersectAnyBlock(block);
        ExpectOcclusion(scene_, before, block, true);
        EXPECT_LT(cache, static_cast<int>(scene_.size()));
    }
}

/// Which lanes of a packet came back closed.
std::array<bool, 16> ClosedLanes(const KxSSEIBlock& block)
{
    std::array<bool, 16> closed{};
    for (int g = 0; g < 4; ++g)
        for (int lane = 0; lane < 4; ++lane) closed[4 * g + lane] = block.hit[g].id[lane] >= 0;
    return closed;
}

/// The occluder cache only saves work: which segments close must not depend on what the slot
/// holds, or a frame would depend on which packets a thread traced before. Two squares lie in
/// the plane z = 0 with a gap between x = 1 and x = 2, and a light's 16 segments cross the
/// plane just past the edge x = 1: within the edge margin of the first square, but in the
/// empty cell that the tree cuts off at that edge, so the walk leaves them free. A cache
/// holding that square must not close them, in the packet walk (x = +0 everywhere) nor in the
/// group walks (x = +0 and -0 mixed, which splits the packet by octant).
TEST(IntersectKernelsEdgeCases, ACachedTriangleClosesNoSegmentThatTheWalkLeavesFree)
{
    const Scene squares = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                           {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}}, {{2, 0, 0}, {3, 1, 0}, {2, 1, 0}}};
    KxWorld world;
    const std::unique_ptr<KxSceneKDTree> tree = kxtest::BuildTree(squares, world);
    ASSERT_NE(tree, nullptr);
    const float x = 1 + 5e-5f;
    for (const bool mixedSigns : {false, true}) {
        alignas(16) KxSSEIBlock packet{};
        packet.group[0].org = kx::Splat(KxVec3f{x, 0.5f, 1});
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const float across = mixedSigns && lane % 2 ? -0.0f : 0.0f;
                SetLane(packet.group[g].dir, lane, KxVec3f{across, 0.05f * (4 * g + lane - 8), -2});
            }
        kx::PresetHits(packet, 1.0f);
        alignas(16) KxSSEIBlock uncached = packet;
        tree->IntersectAnyBlock(uncached);
        for (const int held : {0, 1}) {
            alignas(16) KxSSEIBlock block = packet;
            int cache = held;
            block.occluderCache = &cache;
            tree->IntersectAnyBlock(block);
            EXPECT_EQ(ClosedLanes(block), ClosedLanes(uncached)) << "cache holding " << held << ", mixed signs " << mixedSigns;
        }
    }
}

TEST_P(IntersectKernels, SegmentsWithOwnOrigins)
{
    for (int round = 0; round < Rounds(300); ++round) {
        alignas(16) KxSSEIBlock block;
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const KxVec3f from = rays_.Point();
                SetLane(block.group[g].org, lane, from);
                SetLane(block.group[g].dir, lane, round % 3 ? rays_.Point() - from : Direction(round));
            }
        kx::PresetHits(block, round % 3 ? 1.0f : 0.7f);
        const KxSSEIBlock before = block;
        tree_->IntersectAnyDiffOriginBlock(block);
        ExpectOcclusion(scene_, before, block, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, IntersectKernels, ::testing::ValuesIn(kTreeCases),
                         [](const ::testing::TestParamInfo<TreeCase>& test) { return test.param.name; });

TEST(IntersectKernelsEdgeCases, EmptySceneAndSingleTriangle)
{
    KxWorld world;
    auto empty = kxtest::BuildTree({}, world);
    ASSERT_NE(empty, nullptr);
    alignas(16) KxSSEIBlock block;
    block.origin = kx::Splat({0, 0, -1});
    for (int g = 0; g < 4; ++g) block.group[g].dir = kx::Splat({0.01f * g, 0, 1});
    kx::PresetHits(block);
    empty->IntersectEyeBlock(block);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(block.hit[g].id[0], -1);

    // A ray exactly along z through a triangle in the plane z = 0, and its neighbours.
    auto one = kxtest::BuildTree({{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}}, world);
    ASSERT_NE(one, nullptr);
    kx::PresetHits(block);
    for (int g = 0; g < 4; ++g) block.group[g].dir = kx::Splat({0, 0, 1});
    one->IntersectEyeBlock(block);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(block.hit[g].id[0], 0);
        EXPECT_FLOAT_EQ(block.hit[g].t[0], 1.0f);
    }
}

TEST(IntersectKernelsEdgeCases, EveryKernelLeavesTheEyeStartNodeAndClipBoxOnItsTreeAndNoOtherNode)
{
    // The start node of the Process occlusion and general kernels belongs to their callers
    // (the viewer keeps a mirror's entry node there between two calls).
    KxWorld world;
    auto one = kxtest::BuildTree({{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}}, world);
    ASSERT_NE(one, nullptr);
    const KxKDTreeNode foreign{};
    const std::pair<const char*, std::function<void(KxSSEIBlock&)>> kernels[] = {
        {"IntersectEyeBlock", [&](KxSSEIBlock& b) { one->IntersectEyeBlock(b); }},
        {"IntersectBlock", [&](KxSSEIBlock& b) { one->IntersectBlock(b); }},
        {"IntersectAnyBlock", [&](KxSSEIBlock& b) { one->IntersectAnyBlock(b); }},
        {"IntersectAnyDiffOriginBlock", [&](KxSSEIBlock& b) { one->IntersectAnyDiffOriginBlock(b); }},
        {"IntersectTransparency4x4", [&](KxSSEIBlock& b) { one->IntersectTransparency4x4(b); }},
    };
    for (const auto& [name, run] : kernels) {
        alignas(16) KxSSEIBlock block;
        block.origin = kx::Splat({0, 0, -1});
        for (int g = 0; g < 4; ++g) block.group[g].dir = block.group[g].org = kx::Splat({0, 0, 1});
        kx::PresetHits(block);
        block.startNode = &foreign;
        block.eyeNode = nullptr;
        block.clipBox = nullptr;
        run(block);
        EXPECT_EQ(block.startNode, &foreign) << name;
        EXPECT_EQ(block.eyeNode, one->Root()) << name;
        EXPECT_EQ(block.clipBox, &one->box) << name;
    }
}

}  // namespace
