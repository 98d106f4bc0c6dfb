#pragma once
// Trees, packets and brute-force answers for the tests of the Process kernels and the flat C
// interface. Every expected answer comes from the double-precision tracer of TestScenes.h,
// never from a kernel.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"
#include "support/TestScenes.h"
#include "traversal/PacketLanes.h"
#include "traversal/RayMaker.h"

namespace process_test {

using kxtest::Scene;

using kxtest::Lane;
using kxtest::RayMaker;
using kxtest::SetLane;

/// Sets every lane's t and id of the four groups; u, v and obj are left alone.
inline void Preset(KxSSEIBlock& block, float t)
{
    for (KxSSEIntersection& h : block.hit)
        for (int lane = 0; lane < 4; ++lane) h.t[lane] = t, h.id[lane] = -1;
}

/// The build options under test.
enum class Options { kPlain, kQuads, kMeta };

inline const char* Name(Options o)
{
    return o == Options::kPlain ? "plain" : o == Options::kQuads ? "quads" : "meta";
}

/// A built tree with its scene and world.
struct Built {
    Scene scene;
    KxWorld world;
    std::unique_ptr<KxSceneKDTree> tree;

    /// Builds `scene` with the options; the world keeps its parameters.
    Built(Scene s, Options options) : scene(std::move(s))
    {
        if (options == Options::kQuads) world.parser.AddParm(nullptr, "quads", "");
        if (options == Options::kMeta) world.parser.AddParm(nullptr, "meta", "");
        tree = kxtest::BuildTree(scene, world);
    }
};

/// The room of the kernel tests: walls of quads, clutter inside.
inline Scene TestRoom()
{
    return kxtest::Room(4, 300, 11);
}

/// A suite run on the test room built plainly, with quads and with meta occluders; each
/// tree is built once per suite.
class EveryTree : public ::testing::TestWithParam<Options> {
protected:
    static void SetUpTestSuite()
    {
        for (Options o : {Options::kPlain, Options::kQuads, Options::kMeta})
            built_[static_cast<int>(o)] = std::make_unique<Built>(TestRoom(), o);
    }
    static void TearDownTestSuite()
    {
        for (auto& b : built_) b.reset();
    }
    void SetUp() override { ASSERT_TRUE(b().tree); }

    const Built& b() const { return *built_[static_cast<int>(GetParam())]; }
    const KxSceneKDTree& tree() const { return *b().tree; }

    static inline std::unique_ptr<Built> built_[3];
};

/// Checks one nearest-hit lane: the distance is admitted by brute force (below `preset`),
/// and a hit names a record whose surface holds the hit point.
inline void ExpectNearestLane(const Built& b, const KxVec3f& o, const KxVec3f& d, float t, int id, float u, float v,
                              float preset, const std::string& where)
{
    // A quad lies on the triangles it stands for, so the triangles bracket its distance too.
    const kxtest::Bracket bracket = kxtest::Expected(b.scene, o, d);
    if (id < 0) {
        EXPECT_EQ(t, preset) << where;
        EXPECT_GT(bracket.hi, static_cast<double>(preset) * (1 - 1e-4) - 1e-4) << where << ": a hit was missed";
        return;
    }
    ASSERT_LT(id, b.tree->triangleCount + b.tree->quadsUsed) << where;
    EXPECT_LT(t, preset) << where;
    EXPECT_TRUE(bracket.Admits(t)) << where << " t " << t << " brute force [" << bracket.lo << ", " << bracket.hi
                                   << "]";
    const KxVec3f p = o + d * t;
    if (id < b.tree->triangleCount) {
        const kxtest::Triangle& tri = b.scene[id];
        const KxVec3f q = tri.a * u + tri.b * v + tri.c * (1 - u - v);
        EXPECT_NEAR(Length(p - q), 0.0f, 2e-3f) << where << " id " << id;
    } else {
        // A quad: u and v are the hit point on its own axes, within its rectangle.
        const TriAccelQuad& q = b.tree->records[id].quad;
        EXPECT_NEAR(p[q.k], q.position, 2e-3f) << where;
        EXPECT_NEAR(p[q.u], u, 2e-3f) << where;
        EXPECT_NEAR(p[q.v], v, 2e-3f) << where;
        EXPECT_GE(u, q.uMin - 1e-3f) << where;
        EXPECT_LE(u, q.uMax + 1e-3f) << where;
    }
}

/// A 4x4 pixel block of a camera in the packet layout of the eye kernels: group 0 the four
/// corners, groups 1 and 2 the middle rows, group 3 the middle of the top and bottom rows.
/// Every ray lies in the cone of the corners.
inline void AimBlock(KxSSEIBlock& block, const KxVec3f& eye, const KxVec3f& corner, const KxVec3f& right,
                     const KxVec3f& up)
{
    static const int kColumn[4][4] = {{0, 3, 0, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 2, 1, 2}};
    static const int kRow[4][4] = {{0, 0, 3, 3}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 3, 3}};
    block.origin = kx::Splat(eye);
    for (int g = 0; g < 4; ++g) {
        for (int lane = 0; lane < 4; ++lane) {
            const KxVec3f d =
                corner + right * static_cast<float>(kColumn[g][lane]) + up * static_cast<float>(kRow[g][lane]);
            SetLane(block.group[g].dir, lane, d);
        }
        block.group[g].org = block.origin;
    }
}

}  // namespace process_test
