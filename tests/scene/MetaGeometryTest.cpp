#include "kxtrace/scene/KxMetaGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/OccluderFixtures.h"

namespace {

using kxtest::Box;
using kxtest::TestMesh;

const KxBoxf kUnitCube = Box(0, 0, 0, 1, 1, 1);

// Sections of the unit cube, against their closed forms.
TEST(MetaGeometry, PlaneSectionAreaOfTheUnitCube)
{
    const float r2 = std::sqrt(0.5f), r3 = 1 / std::sqrt(3.0f);
    struct Case {
        KxVec3f n;
        float offset;
        float area;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0.5f, 1.0f},                           // mid-plane: a unit square
        {{0, 0, 1}, 1.0f, 1.0f},                           // a face
        {{r2, r2, 0}, r2, std::sqrt(2.0f)},                // through two opposite edges
        {{r3, r3, r3}, 1.5f * r3, 0.75f * std::sqrt(3.0f)},  // a regular hexagon of side sqrt(1/2)
        {{1, 0, 0}, 1.5f, 0.0f},                           // misses the box
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PlaneSectionArea(kUnitCube, c.n, c.offset), c.area, 1e-5f) << c.n.x << " " << c.offset;
}

TEST(MetaGeometry, EdgeCrossingsCountACornerOnBothSides)
{
    EdgeFlags crossed;
    // x = 0.5 crosses the four edges along x.
    EXPECT_EQ(CountPlaneEdgeCrossings(kUnitCube, {1, 0, 0}, 0.5f, crossed), 4);
    for (int e = 0; e < 12; ++e) EXPECT_EQ(crossed[e], kBoxEdges[e].axis == 0) << e;
    // x + y + z = 0 touches corner 0 only: the three edges that meet there count.
    const float r3 = 1 / std::sqrt(3.0f);
    EXPECT_EQ(CountPlaneEdgeCrossings(kUnitCube, {r3, r3, r3}, 0, crossed), 3);
    EXPECT_TRUE(crossed[0] && crossed[1] && crossed[2]);
}

TEST(MetaGeometry, BoxEdgeTableIsConsistent)
{
    // Each edge joins corners that differ on its axis alone, and its neighbours share its corners.
    for (int e = 0; e < 12; ++e) {
        const BoxEdge& edge = kBoxEdges[e];
        EXPECT_EQ(kBoxCornerBits[edge.first] ^ kBoxCornerBits[edge.second], 1 << edge.axis) << e;
        for (int i = 0; i < 4; ++i) {
            const BoxEdge& n = kBoxEdges[edge.neighbours[i]];
            int corner = i < 2 ? edge.first : edge.second;
            EXPECT_TRUE(n.first == corner || n.second == corner) << e << " " << i;
        }
    }
}

TEST(MetaGeometry, EdgesConnectAroundUnblockedEdgesOnly)
{
    // Faces crossing the x edges at both ends of a slab, nothing blocked: connected.
    EdgeFlags crossed{}, blocked{};
    for (int e : {0, 3, 6, 9}) crossed[e] = 1;
    int edge;
    EXPECT_TRUE(EdgesConnect(crossed, crossed, blocked, edge));
    EXPECT_EQ(edge, 0);
    // With every crossed edge blocked, nothing reaches the other side.
    blocked = crossed;
    EXPECT_FALSE(EdgesConnect(crossed, crossed, blocked, edge));
    EXPECT_EQ(edge, -1);
    // One face crossing edge 0, the other edge 9: a path exists over y and z edges unless
    // both ends are walled off.
    EdgeFlags first{}, second{};
    first[0] = 1;
    second[9] = 1;
    blocked = {};
    EXPECT_TRUE(EdgesConnect(first, second, blocked, edge));
    for (int e : {1, 2, 4, 8}) blocked[e] = 1;  // every edge that leaves edge 0
    EXPECT_FALSE(EdgesConnect(first, second, blocked, edge));
}

TEST(MetaGeometry, SharedEdgeDirectionAndBlockedEdgesWithBorderWindow)
{
    TestMesh m;
    int a = m.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    int b = m.Triangle({1, 0, 0}, {0, 0, 0}, {0, 0, 1});  // runs the common edge the other way
    int c = m.Triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1});  // the same way
    int d = m.Triangle({5, 5, 5}, {6, 5, 5}, {5, 6, 5});
    int edge = -1;
    EXPECT_EQ(FindSharedEdge(m.tree, a, b, edge), +1);
    EXPECT_EQ(edge, 0);
    EXPECT_EQ(FindSharedEdge(m.tree, a, c, edge), -1);
    EXPECT_EQ(FindSharedEdge(m.tree, a, d, edge), 0);

    // A triangle x = 0.5 whose border passes just outside a box edge (within 1e-3 of its
    // weights) still blocks it; one further away does not.
    TestMesh w;
    w.Triangle({0.5f, -0.0005f, -0.0005f}, {0.5f, 2, -0.0005f}, {0.5f, -0.0005f, 2});
    w.Triangle({0.5f, 0.01f, 0.01f}, {0.5f, 2, 0.01f}, {0.5f, 0.01f, 2});
    const int first[] = {0}, second[] = {1};
    EdgeFlags near = MarkBlockedEdges(kUnitCube, {w.tree, first, 1});
    EdgeFlags far = MarkBlockedEdges(kUnitCube, {w.tree, second, 1});
    EXPECT_EQ(near[0], 1);  // edge 0 runs along x at y = z = 0
    EXPECT_EQ(far[0], 0);
    EXPECT_EQ(far[9], 1);  // edge 9 at y = z = 1 passes through the far triangle
}

TEST(MetaGeometry, FitSlabMeasuresOnlyThePartInsideTheBox)
{
    // A tilted triangle reaching far outside the unit cube: only its part inside counts.
    TestMesh m;
    m.Triangle({-5, -5, 0.2f}, {5, -5, 0.2f}, {0, 5, 0.8f});
    m.Triangle({0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f});
    const int both[] = {0, 1};
    Slab s = FitSlab(kUnitCube, {0, 0, 1}, {m.tree, both, 2});
    // Brute force over the clipped triangle in double: z = 0.2 + 0.06 (y + 5) within the cube.
    double lo = 0.5, hi = 0.5;
    for (int i = 0; i <= 100; ++i) {
        double y = i / 100.0, z = 0.2 + 0.06 * (y + 5);
        if (z >= 0 && z <= 1) lo = std::min(lo, z), hi = std::max(hi, z);
    }
    EXPECT_NEAR(s.offset, (lo + hi) / 2, 1e-5);
    EXPECT_NEAR(s.halfWidth, (hi - lo) / 2, 1e-5);
    // One triangle is taken whole; no point inside gives a negative width.
    const int one[] = {0};
    EXPECT_EQ(FitSlab(kUnitCube, {0, 0, 1}, {m.tree, one, 1}).halfWidth, 0.0f);
    const int none[] = {1, 1};
    const int labels[] = {3, 3};
    EXPECT_LT(FitSlab(kUnitCube, {0, 0, 1}, {m.tree, none, 2, labels, 0}).halfWidth, 0.0f);
}

std::vector<KxVec3f> UnitNormals(const TestMesh& m, const std::vector<int>& list)
{
    std::vector<KxVec3f> normals;
    for (int t : list) {
        auto c = m.Corners(t);
        KxVec3f n = Cross(c[0] - c[1], c[0] - c[2]);
        NormalizeVec(n);
        normals.push_back(n);
    }
    return normals;
}

TEST(MetaGeometry, SheetsCloseOnlyOnFacesSharedEdgesAndOutside)
{
    const KxBoxf cell = Box(0, 0, 0, 10, 10, 10);
    const float tol = 10 * 1.1920928955078125e-07f;
    // A single triangle spanning the cell with its edges on faces or outside: one sheet.
    {
        TestMesh m;
        std::vector<int> list = {m.Triangle({5, -1, -1}, {5, 30, -1}, {5, -1, 30})};
        std::vector<int> labels(list.size());
        auto normals = UnitNormals(m, list);
        SheetGrowth g = GrowTriangleSheets(cell, m.tree, list.data(), 1, normals.data(), tol, labels.data());
        EXPECT_EQ(g.sheets, 1);
        EXPECT_EQ(labels[0], 0);
    }
    // A wall with a hole fails as a whole; so does the same wall made two-sided, whose
    // back-to-back twins share every edge but close no opening.
    for (bool twins : {false, true}) {
        TestMesh m;
        std::vector<int> list = kxtest::HoledWall(m, twins);
        std::vector<int> labels(list.size());
        auto normals = UnitNormals(m, list);
        SheetGrowth g =
            GrowTriangleSheets(cell, m.tree, list.data(), static_cast<int>(list.size()), normals.data(), tol, labels.data());
        EXPECT_EQ(g.sheets, 0) << "twins " << twins;
        for (int l : labels) EXPECT_EQ(l, -2);
    }
    // A triangle lying in a face of the cell never seeds a sheet; a wall y = 5 beside it,
    // whose edges all end on faces or outside, is a sheet of its own.
    {
        TestMesh m;
        int floor = m.Triangle({0, 5, 0}, {20, 5, 0}, {0, -5, 0});
        int wall = m.Triangle({20, 5, 0}, {0, 5, 0}, {0, 5, 20});
        for (auto list : {std::vector<int>{floor}, std::vector<int>{floor, wall}}) {
            std::vector<int> labels(list.size());
            auto normals = UnitNormals(m, list);
            int n = static_cast<int>(list.size());
            SheetGrowth g = GrowTriangleSheets(cell, m.tree, list.data(), n, normals.data(), tol, labels.data());
            EXPECT_EQ(g.sheets, n - 1);
            EXPECT_EQ(labels[0], -2);
            if (n == 2) {
                EXPECT_EQ(labels[1], 0);
            }
        }
    }
}

}  // namespace
