// The 48-byte triangle record against closed forms: the plane equation and the barycentric
// weights of a·P0 + b·P1 + (1 - a - b)·P2, worked in double precision from its words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccelBuild.h"

namespace {

// Builds triangle records and checks what their words mean: any point of the triangle must satisfy
// the stored plane and give back its own weights. The table's triangles go through
// BuildTriAccelRecord first, then flat, tied and zero-area ones test its edge cases. The last test
// fills a tree's vertex and index arrays by hand and holds ExpandTriangle against corners moved in
// double precision.
struct Case {
    const char* what;
    KxVec3<float> p0, p1, p2;
    // Expected projection axis, or -1 to leave the choice of axis unchecked.
    int k;
};

const Case kCases[] = {
    {"dominant x", {2, 0.5f, 0.25f}, {2.25f, 3, 0.5f}, {1.75f, 1, 4}, 0},
    {"dominant y (s = -1)", {0.5f, 2, 0.25f}, {3, 2.25f, 0.5f}, {1, 1.75f, 4}, 1},
    {"dominant z", {0.5f, 0.25f, 2}, {3, 0.5f, 2.25f}, {1, 4, 1.75f}, 2},
    {"tilted", {-1, 2, 3}, {4, -2, 1}, {0.5f, 0.25f, -3}, -1},
};

TEST(TriAccel, PlaneAndWeightsOfInteriorPointsForEachDominantAxis)
{
    // Pairs (a, b), with P2 taking the rest: {0.2, 0.3} leaves it 0.5. The last three are the
    // corners P0, P1 and P2 themselves.
    const double weights[][2] = {{0.2, 0.3}, {0.6, 0.1}, {0.05, 0.9}, {1, 0}, {0, 1}, {0, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TriAccel record = BuildTriAccelRecord(c.p0, c.p1, c.p2);
        const TriAccelTriangle& r = record.tri;
        if (c.k >= 0) {
            EXPECT_EQ(r.K(), c.k);
        }
        int k = r.K(), u = r.U(), v = r.V();
        // u and v are the two remaining axes in ascending order, so k = 1 gives 0 and 2, not the
        // cyclic 2 and 0.
        EXPECT_EQ(u, k == 0 ? 1 : 0);
        EXPECT_EQ(v, k == 2 ? 1 : 2);
        EXPECT_FALSE(r.AxisAligned());
        EXPECT_EQ(r.colour, -1);
        for (const auto& w : weights) {
            double a = w[0], b = w[1];
            KxVec3<double> x = c.p0.As<double>() * a + c.p1.As<double>() * b + c.p2.As<double>() * (1 - a - b);
            double plane = x[k] + static_cast<double>(r.nu) * x[u] + static_cast<double>(r.nv) * x[v];
            double d = static_cast<double>(r.d);
            EXPECT_NEAR(plane, d, 1e-5 * (1 + std::fabs(d)));
            // Offsets are taken from P2, so both weights vanish there. The edge words must already
            // be divided by the projected edges' cross product, as no division follows.
            double hu = x[u] - static_cast<double>(r.pu), hv = x[v] - static_cast<double>(r.pv);
            EXPECT_NEAR(hu * static_cast<double>(r.e1v) - hv * static_cast<double>(r.e1u), a, 1e-5);
            EXPECT_NEAR(hv * static_cast<double>(r.e0u) - hu * static_cast<double>(r.e0v), b, 1e-5);
        }
    }
}

TEST(TriAccel, AxisPlanesTiesAndDegenerateTriangles)
{
    TriAccel flat = BuildTriAccelRecord({0, 0, 3}, {1.5f, 0.25f, 3}, {0.5f, 2, 3});
    EXPECT_TRUE(flat.tri.AxisAligned());
    EXPECT_EQ(flat.tri.K(), 2);
    EXPECT_EQ(flat.tri.nu, 0.0f);
    EXPECT_EQ(flat.tri.nv, 0.0f);
    EXPECT_EQ(flat.tri.d, 3.0f);
    EXPECT_EQ(flat.tri.word0 & ~(TriAccelTriangle::kAxisAligned | 0x3Fu), 0u);

    // |N.x| = |N.y| keeps x; |N.z| equal to them keeps it too. N = (1, -1, 1) here.
    TriAccel tie = BuildTriAccelRecord({0, 0, 0}, {1, 1, 0}, {0, 1, 1});
    EXPECT_EQ(tie.tri.K(), 0);

    // P0 = P1 makes the two edges from P2 equal and the normal zero. The builder still returns a
    // record, which must carry a non-finite value in nu or e0u.
    TriAccel degenerate = BuildTriAccelRecord({1, 1, 1}, {1, 1, 1}, {2, 3, 4});
    EXPECT_FALSE(std::isfinite(degenerate.tri.nu) && std::isfinite(degenerate.tri.e0u));
}

TEST(TriAccel, ExpandMovesCornersAwayFromTheCentroidUnlessFlat)
{
    // The same triangles at unit size and far along the float range, where the corners lie
    // farther from the centroid than the reciprocal of a small epsilon.
    for (float scale : {1.0f, 1e17f}) {
        SCOPED_TRACE(scale);
        KxSceneKDTree tree;
        tree.SetVCnt(6);
        KxVec3<float> tilted[3] = {{0, 0, 0}, {4, 1, 2}, {1, 3, 1}};
        KxVec3<float> flat[3] = {{0, 0, 5}, {4, 1, 5}, {1, 3, 5}};
        for (int i = 0; i < 3; ++i) {
            tilted[i] = tilted[i] * scale;
            flat[i] = flat[i] * scale;
            tree.vertices[i] = tilted[i];
            tree.vertices[3 + i] = flat[i];
        }
        tree.SetVICnt(8);
        for (int c = 0; c < 4; ++c) {
            // Four indices per triangle: three corners and a fourth set to 0. The second triangle
            // starts at index 4 and uses vertices 3 to 5.
            tree.triIndices[c] = c < 3 ? c : 0;
            tree.triIndices[4 + c] = c < 3 ? 3 + c : 0;
        }
        tree.triangleCount = 2;

        // Expected corners in double precision: half the scale along the unit vector from the centroid.
        const double expand = 0.5 * static_cast<double>(scale), unit = static_cast<double>(scale);
        KxVec3<double> centre = (tilted[0].As<double>() + tilted[1].As<double>() + tilted[2].As<double>()) * (1.0 / 3);
        KxVec3<double> moved[3];
        for (int i = 0; i < 3; ++i) {
            KxVec3<double> w = tilted[i].As<double>() - centre;
            // Lengthens w by `expand` whatever its length, so each corner moves equally far and
            // stays in the triangle's plane.
            moved[i] = tilted[i].As<double>() + w * (expand / Length(w));
        }
        TriAccel grown = ExpandTriangle(tree, static_cast<float>(expand), 0);
        const TriAccelTriangle& r = grown.tri;
        // At scale 1, P2 = (1, 3, 1) moves to about (0.814, 3.464, 1). K is 2 here, so these
        // become pu and pv.
        EXPECT_NEAR(static_cast<double>(r.pu), moved[2][r.U()], 1e-5 * unit);
        EXPECT_NEAR(static_cast<double>(r.pv), moved[2][r.V()], 1e-5 * unit);
        for (const KxVec3<double>& p : moved)
            EXPECT_NEAR(p[r.K()] + static_cast<double>(r.nu) * p[r.U()] + static_cast<double>(r.nv) * p[r.V()],
                        static_cast<double>(r.d), 1e-4 * unit);

        // Triangle 1 lies in a plane of constant z, so the expansion must leave it alone, down to
        // the last bit of the record.
        TriAccel same = ExpandTriangle(tree, static_cast<float>(expand), 1);
        TriAccel plain = BuildTriAccelRecord(flat[0], flat[1], flat[2]);
        EXPECT_EQ(std::memcmp(&same, &plain, sizeof same), 0);
    }
}

}  // namespace
