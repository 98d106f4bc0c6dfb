// The scalar walk of one ray against the double-precision brute-force tracer: rays that start
// inside the room, in its walls' planes and outside it, that run along the axes or carry -0,
// on trees with and without quads and plane records.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "kxtrace/traversal/SingleRay.h"
#include "ProcessFixtures.h"

namespace {

using namespace process_test;

class SingleRay : public ::testing::TestWithParam<Options> {
protected:
    /// Traces one ray and checks it against brute force: the same miss, or an admitted
    /// distance on a record whose surface holds the hit point.
    void Check(const KxVec3f& o, const KxVec3f& d, int round)
    {
        const kx::SingleRayHit hit = kx::TraceSingleRay(*room_.tree, {o.x, o.y, o.z}, {d.x, d.y, d.z});
        const kxtest::Bracket e = kxtest::Expected(room_.scene, o, d);
        if (hit.id < 0) {
            EXPECT_TRUE(std::isinf(e.hi)) << "round " << round << ": a hit at " << e.hi << " was missed";
            EXPECT_EQ(hit.t, FLT_MAX);
            return;
        }
        ASSERT_LT(hit.id, room_.tree->triangleCount + room_.tree->quadsUsed);
        EXPECT_TRUE(e.Admits(hit.t)) << "round " << round << " t " << hit.t << " brute force [" << e.lo << ", "
                                     << e.hi << "]";
        const KxVec3d p = (o + d * hit.t).As<double>();
        if (hit.id < room_.tree->triangleCount) {
            const kxtest::Triangle& t = room_.scene[hit.id];
            const KxVec3d n = Cross((t.b - t.a).As<double>(), (t.c - t.a).As<double>());
            EXPECT_NEAR(Dot(p - t.a.As<double>(), n) / Length(n), 0.0, 2e-3) << "round " << round;
        } else {
            const TriAccelQuad& q = room_.tree->records[hit.id].quad;
            EXPECT_NEAR(p[q.k], q.position, 2e-3) << "round " << round;
        }
    }

    Built room_{TestRoom(), GetParam()};
    RayMaker rays_{41};
};

TEST_P(SingleRay, RaysFromInsideFindTheNearestHit)
{
    ASSERT_TRUE(room_.tree);
    for (int round = 0; round < 3000; ++round) Check(rays_.Point(), rays_.Direction(round), round);
}

TEST_P(SingleRay, RaysFromOutsideEnterTheSceneBoxOrMissIt)
{
    ASSERT_TRUE(room_.tree);
    // Origins around the room, some in the planes of its walls (0 and 10) and of inner
    // splits, so that rays start on cell boundaries and run along them. A ray in a wall's
    // plane that starts on the wall only grazes it: its quad takes it at 0, its triangles
    // do not, and either is right, so such rays start in an inner plane instead.
    for (int round = 0; round < 3000; ++round) {
        KxVec3f o{rays_.Uniform(-5, 15), rays_.Uniform(-5, 15), rays_.Uniform(-5, 15)};
        const KxVec3f d = rays_.Direction(round);
        if (round % 3 == 0) {
            const int axis = rays_.Next() % 3;
            const int plane = d[axis] == 0 ? 1 + rays_.Next() % 3 : rays_.Next() % 5;
            o[axis] = 2.5f * static_cast<float>(plane);
        }
        Check(o, d, round);
    }
}

TEST(SingleRayEdges, ATreeWithoutRootMissesEverything)
{
    KxSceneKDTree empty;
    const kx::SingleRayHit hit = kx::TraceSingleRay(empty, {1, 2, 3}, {0, 0, 1});
    EXPECT_EQ(hit.id, -1);
    EXPECT_EQ(hit.t, FLT_MAX);
}

INSTANTIATE_TEST_SUITE_P(Trees, SingleRay, ::testing::Values(Options::kPlain, Options::kQuads, Options::kMeta),
                         [](const auto& param) { return std::string(Name(param.param)); });

}  // namespace
