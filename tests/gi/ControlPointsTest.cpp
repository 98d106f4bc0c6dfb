// Control-point geometry and placement: areas against closed forms and a fine grid in double
// precision, shares of the control points by truncated area, and every point on its triangle.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kxtrace/scene/KxSceneTriMesh.h"
#include "kxtrace/gi/ControlPointGeometry.h"
#include "kxtrace/gi/PhotonStorage.h"

namespace {

using namespace kx::gi;

/// The area of the part of the triangle inside the sphere, by a grid of 2000 x 2000 cells in
/// barycentric space, in double precision.
double GridDiscArea(const KxVec3f& c, double r2, const KxVec3f (&k)[3])
{
    const int n = 2000;
    const KxVec3d a = k[0].As<double>(), e1 = k[1].As<double>() - a, e2 = k[2].As<double>() - a;
    const double area = 0.5 * Length(Cross(e1, e2));
    long inside = 0, total = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; i + j < n; ++j) {
            const double u = (i + 1.0 / 3) / n, v = (j + 1.0 / 3) / n;
            const KxVec3d p = a + e1 * u + e2 * v - c.As<double>();
            ++total;
            if (Dot(p, p) < r2) ++inside;
        }
    return area * static_cast<double>(inside) / static_cast<double>(total);
}

TEST(ControlPointGeometry, TriangleAreaIsHalfTheCrossProduct)
{
    EXPECT_NEAR(TriangleArea({0, 0, 0}, {4, 0, 0}, {0, 3, 0}), 6.0f, 1e-5f);
    EXPECT_NEAR(TriangleArea({1, 1, 1}, {1, 1, 3}, {1, 5, 1}), 4.0f, 1e-5f);
    EXPECT_EQ(TriangleArea({1, 2, 3}, {2, 4, 6}, {3, 6, 9}), 0.0f);  // collinear
}

TEST(ControlPointGeometry, DiscTriangleAreaMatchesAFineGrid)
{
    const KxVec3f k[3] = {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}};
    struct Case {
        KxVec3f c;
        float r2;
        const char* what;
    };
    const Case cases[] = {
        {{1, 1, 0}, 100, "all three corners inside: the triangle"},
        {{1.2f, 1, 0}, 0.25f, "no corner and no edge within reach: the disc"},
        {{1, 0.8f, 0}, 1.44f, "no corner inside, two edges cut segments off"},
        {{0.5f, 0.5f, 0}, 2.0f, "one corner inside"},
        {{0.2f, 0.3f, 0}, 1.0f, "one corner inside, close to it"},
        {{1.5f, 0.5f, 0}, 8.0f, "two corners inside"},
    };
    for (const Case& c : cases) {
        const double truth = GridDiscArea(c.c, static_cast<double>(c.r2), k);
        EXPECT_NEAR(DiscTriangleArea(c.c, c.r2, k), truth, 0.01 * truth + 1e-3) << c.what;
    }
    EXPECT_NEAR(DiscTriangleArea({1.2f, 1, 0}, 0.25f, k), 3.1415927f * 0.25f, 1e-5f);
    EXPECT_EQ(DiscTriangleArea({1, 1, 0}, 0, k), 0.0f);
}

/// A mesh of the given triangles with its face normals.
struct Mesh {
    KxSceneTriMesh mesh;
    explicit Mesh(const std::vector<std::array<KxVec3f, 3>>& triangles)
    {
        const int n = static_cast<int>(triangles.size());
        mesh.SetVCnt(3 * n);
        mesh.SetVICnt(4 * n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c) {
                if (c < 3) mesh.vertices[3 * i + c] = triangles[i][c];
                mesh.triIndices[4 * i + c] = c < 3 ? 3 * i + c : 0;
            }
        mesh.triangleCount = n;
        mesh.EvaluateNT();
    }
};

/// Barycentric coordinates of p in the triangle, in double precision, and its distance to
/// the triangle's plane.
void Barycentric(const KxVec3f& p, const std::array<KxVec3f, 3>& t, double (&b)[3], double& off)
{
    const KxVec3d a = t[0].As<double>(), e1 = t[1].As<double>() - a, e2 = t[2].As<double>() - a, w = p.As<double>() - a;
    const KxVec3d n = Cross(e1, e2);
    const double nn = Dot(n, n);
    b[1] = Dot(Cross(w, e2), n) / nn;
    b[2] = Dot(Cross(e1, w), n) / nn;
    b[0] = 1 - b[1] - b[2];
    off = Dot(w, n) / std::sqrt(nn);
}

TEST(ControlPointPlacement, SharesFollowTheTruncatedAreaAndPointsLieOnTheirTriangles)
{
    // Areas 3.5 and 1.5 truncate to 3 and 1 of a total of 5: 60000 and 20000 a side (the
    // float estimate of an area may fall just below a whole number, hence no whole areas).
    const std::vector<std::array<KxVec3f, 3>> triangles = {{KxVec3f{0, 0, 0}, {7, 0, 0}, {0, 1, 0}},
                                                           {KxVec3f{0, 0, 1}, {3, 0, 1}, {0, 1, 1}}};
    Mesh m(triangles);
    PhotonStorage<PhotonItem> map;
    map.Size(m.mesh, 1, kSlotControlPoints);
    map.PlaceControlPoints();
    EXPECT_EQ(map.slotControlPointCount, (std::vector<int>{60000, 60000, 20000, 20000}));
    EXPECT_EQ(map.controlPointCount, 160000);
    EXPECT_EQ(map.slotControlPointFirst, (std::vector<int>{0, 60000, 120000, 140000}));
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < map.slotControlPointCount[s]; ++i) {
            const ControlPoint& p = map.points[static_cast<std::size_t>(map.slotControlPointFirst[s] + i)];
            double b[3], off;
            Barycentric({p.x, p.y, p.z}, triangles[static_cast<std::size_t>(s / 2)], b, off);
            ASSERT_TRUE(b[0] > -1e-6 && b[1] > -1e-6 && b[2] > -1e-6 && std::fabs(off) < 1e-6) << "slot " << s;
        }

    // The generator carries on: a second placement puts the points elsewhere.
    const ControlPoint first = map.points[0];
    map.PlaceControlPoints();
    EXPECT_FALSE(map.points[0].x == first.x && map.points[0].y == first.y);

    // Triangles under a square unit get one point a side, and a huge one does not overflow.
    Mesh small({{KxVec3f{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {KxVec3f{0, 0, 1}, {1.9f, 0, 1}, {0, 1, 1}}});
    map.Size(small.mesh, 1, kSlotControlPoints);
    map.PlaceControlPoints();
    EXPECT_EQ(map.slotControlPointCount, (std::vector<int>{1, 1, 1, 1}));

    Mesh huge({{KxVec3f{0, 0, 0}, {1e5f, 0, 0}, {0, 1e5f, 0}}, {KxVec3f{0, 0, 1}, {2, 0, 1}, {0, 3, 1}}});
    map.Size(huge.mesh, 1, kSlotControlPoints);
    map.PlaceControlPoints();
    EXPECT_GE(map.slotControlPointCount[0], 99999);
    EXPECT_LE(map.slotControlPointCount[0], 100000);
    EXPECT_EQ(map.slotControlPointCount[2], 1);
}

}  // namespace
