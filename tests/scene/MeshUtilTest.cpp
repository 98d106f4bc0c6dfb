#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <utility>

#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/scene/KxMeshUtilities.h"
#include "scene/OccluderFixtures.h"

namespace {

using kxtest::TestMesh;

int Unify(TestMesh& m, const float* box = nullptr)
{
    KDTreeBuilder builder;
    builder.mesh = &m.tree;
    return builder.UnifyWinding(box);
}

KxVec3f Normal(const TestMesh& m, int t)
{
    auto c = m.Corners(t);
    return Cross(c[1] - c[0], c[2] - c[0]);
}

/// Every edge shared by two triangles is run in opposite directions by them.
void ExpectConsistent(const TestMesh& m)
{
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < m.tree.triangleCount; ++t)
        for (int e = 0; e < 3; ++e) directed[{m.tree.triIndices[4 * t + e], m.tree.triIndices[4 * t + (e + 1) % 3]}]++;
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second << " runs the same way twice";
    }
}

/// A closed cube [0,1]^3 of twelve triangles with their windings scrambled.
void ScrambledCube(TestMesh& m, unsigned seed)
{
    std::mt19937 random(seed);
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    auto corner = [](int c) { return KxVec3f{float(c & 1), float(c >> 1 & 1), float(c >> 2 & 1)}; };
    for (const auto& f : faces) {
        int tris[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
        for (auto& t : tris) {
            if (random() & 1) std::swap(t[1], t[2]);
            m.Triangle(corner(t[0]), corner(t[1]), corner(t[2]));
        }
    }
}

TEST(MeshUtil, UnifyWindingTurnsAClosedSurfaceOutward)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        TestMesh m;
        ScrambledCube(m, seed);
        ASSERT_EQ(Unify(m), 1);
        ExpectConsistent(m);
        // The highest triangle faces +z, so the whole cube faces outward.
        for (int t = 0; t < m.tree.triangleCount; ++t) {
            auto c = m.Corners(t);
            KxVec3f out = (c[0] + c[1] + c[2]) * (1.0f / 3) - KxVec3f{0.5f, 0.5f, 0.5f};
            EXPECT_GT(Dot(Normal(m, t), out), 0) << "seed " << seed << " triangle " << t;
        }
    }
}

TEST(MeshUtil, UnifyWindingGrowsItsTableForBusyVertices)
{
    // Eight triangles around one vertex in the plane z = 0, alternately wound.
    TestMesh m;
    for (int i = 0; i < 8; ++i) {
        float a0 = float(i) * 0.785398f, a1 = float(i + 1) * 0.785398f;
        KxVec3f p{std::cos(a0), std::sin(a0), 0}, q{std::cos(a1), std::sin(a1), 0};
        if (i % 2)
            m.Triangle({0, 0, 0}, p, q);
        else
            m.Triangle({0, 0, 0}, q, p);
    }
    ASSERT_EQ(Unify(m), 1);
    ExpectConsistent(m);
    for (int t = 0; t < 8; ++t) EXPECT_GT(Normal(m, t).z, 0) << t;
}

TEST(MeshUtil, UnifyWindingTurnsBoxFacesInward)
{
    // On the top face, facing up; on the bottom face, facing down: both turn into the box.
    TestMesh m;
    int top = m.Triangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    int bottom = m.Triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    const float box[6] = {0, 0, 0, 1, 1, 1};
    ASSERT_EQ(Unify(m, box), 1);
    EXPECT_LT(Normal(m, top).z, 0);
    EXPECT_GT(Normal(m, bottom).z, 0);
}

TEST(MeshUtil, UnifyWindingRefusesCornersOutsideTheMesh)
{
    for (int bad : {-1, 3}) {
        TestMesh m;
        m.Triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
        m.tree.triIndices[1] = bad;
        EXPECT_EQ(Unify(m), 0) << bad;
        EXPECT_EQ(m.tree.triIndices[1], bad);
        EXPECT_EQ(m.tree.triIndices[2], 2);
    }
}

/// The slab test in double precision: whether the ray meets the box at t >= 0, and where.
bool SlabEntry(const double* lo, const double* hi, const double* o, const double* d, double* entry)
{
    double tEnter = 0, tExit = HUGE_VAL;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0) {
            if (o[a] < lo[a] || o[a] > hi[a]) return false;
            continue;
        }
        double t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
        tEnter = std::max(tEnter, std::min(t0, t1));
        tExit = std::min(tExit, std::max(t0, t1));
    }
    if (tEnter > tExit) return false;
    for (int a = 0; a < 3; ++a) entry[a] = o[a] + tEnter * d[a];
    return true;
}

TEST(MeshUtil, RayBoxEntryAgreesWithASlabTest)
{
    const double lo[3] = {-1, 0, 2}, hi[3] = {3, 1, 5};
    double entry[3];
    // The origin inside is its own entry point; away from the box, or parallel outside a slab,
    // there is none.
    const double inside[3] = {0, 0.5, 3}, up[3] = {0, 1, 0};
    ASSERT_EQ(RayBoxEntry(lo, hi, inside, up, entry), 1);
    EXPECT_EQ(entry[0], 0);
    EXPECT_EQ(entry[2], 3);
    const double below[3] = {0, -2, 3}, down[3] = {0, -1, 0}, along[3] = {1, 0, 0};
    EXPECT_EQ(RayBoxEntry(lo, hi, below, down, entry), 0);
    EXPECT_EQ(RayBoxEntry(lo, hi, below, along, entry), 0);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-6, 8), direction(-1, 1);
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        double o[3], d[3], want[3];
        for (int a = 0; a < 3; ++a) o[a] = coordinate(random), d[a] = direction(random);
        if (i % 7 == 0) d[i % 3] = 0;
        bool expected = SlabEntry(lo, hi, o, d, want);
        ASSERT_EQ(RayBoxEntry(lo, hi, o, d, entry), expected ? 1 : 0) << i;
        if (!expected) continue;
        hits += 1;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(entry[a], want[a], 1e-9) << i;
    }
    EXPECT_GT(hits, 50);
}

}  // namespace
