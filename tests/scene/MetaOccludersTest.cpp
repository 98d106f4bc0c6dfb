#include "kxtrace/scene/KxMetaOccluders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxMetaGeometry.h"
#include "scene/OccluderFixtures.h"

namespace {

using kxtest::Box;
using kxtest::CellTree;
using kxtest::TestMesh;

const KxBoxf kCell = Box(0, 0, 0, 10, 10, 10);

/// A mesh in the cell [0,10]^3 and a root split at y = 5 into two leaves that list every
/// triangle reaching them, each with its clipped box.
struct Scene {
    TestMesh mesh;
    KxWorld world;
    CellTree cells;

    void Finish()
    {
        mesh.tree.box = kCell;
        mesh.tree.world = &world;
        KDTreeCell* child = cells.Split(cells.root, 1, 5.0);
        for (int side = 0; side < 2; ++side) {
            KxBoxf box = kCell;
            (side ? box.min : box.max)[1] = 5;
            std::vector<int> list;
            KxBoxf clipped = KxBoxf::Empty();
            for (int t = 0; t < mesh.tree.triangleCount; ++t) {
                KxBoxf part = ClippedTriangleBounds(box, mesh.Corners(t));
                for (const KxVec3f& v : mesh.Corners(t))
                    if (box.min.y <= v.y && v.y <= box.max.y) part.Grow(v);
                if (part.min.x > part.max.x) continue;
                list.push_back(t);
                clipped.Grow(part.min);
                clipped.Grow(part.max);
            }
            cells.Leaf(child[side], list, clipped);
        }
    }

    void Run()
    {
        int counter = 1;
        cells.root.MetaValue() = -1;
        cells.root.metaBox = nullptr;
        BuildMetaOccluders(mesh.tree, 0, counter, kCell, &cells.root, &cells.root, 0, 0);
    }
};

void Wall(TestMesh& m, float x0, float x1)
{
    // x runs from x0 at y = 0 to x1 at y = 10, across the whole cell in z.
    m.Triangle({x0, 0, 0}, {x1, 10, 0}, {x1, 10, 10});
    m.Triangle({x0, 0, 0}, {x1, 10, 10}, {x0, 0, 10});
}

/// Visits every cell with its box and the distinct triangles of its subtree.
void ForEachCell(const KDTreeCell& cell, const KxBoxf& box,
                 const std::function<void(const KDTreeCell&, const KxBoxf&, const std::set<int>&)>& visit,
                 std::set<int>* out = nullptr)
{
    std::set<int> mine;
    if (cell.IsLeaf()) {
        for (int i = 0; i < cell.count && cell.list; ++i) mine.insert(cell.list[i]);
    } else {
        KxBoxf below = box, above = box;
        below.max[cell.axis] = above.min[cell.axis] = static_cast<float>(cell.split);
        ForEachCell(cell.children[0], below, visit, &mine);
        ForEachCell(cell.children[1], above, visit, &mine);
    }
    visit(cell, box, mine);
    if (out) out->insert(mine.begin(), mine.end());
}

/// The largest distance from the plane n.x = offset of a point of the triangle that lies in
/// the box, sampled densely in double precision.
double FarthestClippedPoint(const std::array<KxVec3f, 3>& c, const KxBoxf& box, const float* n, float offset)
{
    double far = 0;
    const int steps = 60;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; i + j <= steps; ++j) {
            double a = double(i) / steps, b = double(j) / steps, w = 1 - a - b;
            double p[3], d = -double(offset);
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                p[k] = a * double(c[0][k]) + b * double(c[1][k]) + w * double(c[2][k]);
                inside = inside && double(box.min[k]) <= p[k] && p[k] <= double(box.max[k]);
                d += double(n[k]) * p[k];
            }
            if (inside) far = std::max(far, std::fabs(d));
        }
    return far;
}

int CountWalls(const KDTreeCell& root)
{
    int walls = 0;
    ForEachCell(root, kCell, [&](const KDTreeCell& c, const KxBoxf&, const std::set<int>&) {
        walls += c.MetaValue() >= 0;
    });
    return walls;
}

TEST(MetaOccluders, AWallAcrossTheCellBecomesItsRecord)
{
    Scene s;
    Wall(s.mesh, 5, 5);
    s.Finish();
    int nodesBefore = MetaState().metaNodes;
    s.Run();

    const float* m = s.cells.root.meta;
    EXPECT_EQ(std::fabs(m[0]), 1.0f);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_EQ(m[2], 0.0f);
    EXPECT_EQ(m[3], 0.0f);                   // the number word is the writer's
    EXPECT_EQ(m[4] * m[0], 5.0f);            // span: the plane x = 5, zero thick
    EXPECT_EQ(m[5], 0.0f);
    EXPECT_EQ(m[6], m[4]);                   // the wall is every triangle of the cell
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(MetaState().metaNodes, nodesBefore + 1);
    // Numbering: the root 0, its children 2 and 3.
    EXPECT_EQ(s.cells.root.number, 0);
    EXPECT_EQ(s.cells.root.children[0].number, 2);
    EXPECT_EQ(s.cells.root.children[1].number, 3);
}

TEST(MetaOccluders, AWallWithAHoleGetsNoRecordOneSidedOrTwoSided)
{
    for (bool twins : {false, true}) {
        Scene s;
        kxtest::HoledWall(s.mesh, twins);
        s.Finish();
        s.Run();
        EXPECT_EQ(CountWalls(s.cells.root), 0) << "twins " << twins;
    }
}

// Every record's span holds every point of its cell's triangles that lies inside the cell,
// and its wall slab every point of the wall: a record never claims space that no triangle
// covers beyond its slab.
TEST(MetaOccluders, EverySpanHoldsAllOfItsCellsClippedTriangles)
{
    struct Case {
        const char* name;
        std::function<void(TestMesh&)> make;
    };
    const Case cases[] = {
        {"straight wall", [](TestMesh& m) { Wall(m, 5, 5); }},
        {"tilted wall", [](TestMesh& m) { Wall(m, 5, 5.1f); }},
        {"wall and a loose triangle", [](TestMesh& m) {
             Wall(m, 5, 5.1f);
             m.Triangle({7, 2, 4}, {7, 3, 4}, {7.5f, 2, 5});
         }},
        {"two walls", [](TestMesh& m) {
             Wall(m, 3, 3);
             Wall(m, 7, 7.2f);
         }},
    };
    for (const Case& c : cases) {
        Scene s;
        c.make(s.mesh);
        s.Finish();
        s.Run();
        int walls = 0;
        ForEachCell(s.cells.root, kCell, [&](const KDTreeCell& cell, const KxBoxf& box, const std::set<int>& tris) {
            if (cell.MetaValue() < 0) return;
            walls += 1;
            for (int t : tris) {
                double far = FarthestClippedPoint(s.mesh.Corners(t), box, cell.meta, cell.meta[4]);
                EXPECT_LE(far, double(cell.meta[5]) + 1e-4) << c.name << " triangle " << t;
            }
        });
        EXPECT_GT(walls, 0) << c.name;
    }
}

TEST(MetaOccluders, CountSubtreeTrianglesStopsAtOccludersAndTheLimit)
{
    // An occluder leaf in either child settles the count: no partial list.
    for (int occluderSide : {0, 1}) {
        CellTree cells;
        KDTreeCell* child = cells.Split(cells.root, 0, 1.0);
        cells.Leaf(child[1 - occluderSide], {4, 5, 4}, kCell);
        cells.OccluderLeaf(child[occluderSide], 2, 2, kCell);
        int list[16], count = 0;
        EXPECT_EQ(CountSubtreeTriangles(cells.root, count, 16, list), -1) << occluderSide;
    }
    CellTree cells;
    KDTreeCell* child = cells.Split(cells.root, 0, 1.0);
    cells.Leaf(child[0], {4, 5}, kCell);
    cells.Leaf(child[1], {5, 6, 7}, kCell);
    int list[16], count = 0;
    EXPECT_EQ(CountSubtreeTriangles(cells.root, count, 16, list), 4);  // 5 counted once
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{4, 5, 6, 7}));
    count = 0;
    EXPECT_EQ(CountSubtreeTriangles(cells.root, count, 5, list), -2);  // 2 + 3 reaches 5
}

TEST(MetaOccluders, CellsThatAreNotExamined)
{
    // An inner cell with an empty child gets no wall, though its triangles form one.
    Scene s;
    Wall(s.mesh, 5, 5);
    s.mesh.tree.box = kCell;
    s.mesh.tree.world = &s.world;
    KDTreeCell* child = s.cells.Split(s.cells.root, 1, 5.0);
    s.cells.Leaf(child[0], {}, KxBoxf::Empty());
    s.cells.Leaf(child[1], {0, 1}, Box(5, 5, 0, 5, 10, 10));
    s.Run();
    EXPECT_LT(s.cells.root.MetaValue(), 0);

    // A subtree with a quad leaf gets no wall at any inner cell above it.
    Scene q;
    Wall(q.mesh, 5, 5);
    q.Finish();
    q.cells.OccluderLeaf(q.cells.root.children[1], 2, 1, Box(0, 5, 10, 10, 10, 10));
    q.Run();
    EXPECT_LT(q.cells.root.MetaValue(), 0);
}

TEST(MetaOccluders, ParametersPersistAndTheToleranceIsClamped)
{
    MetaOccluderParams saved = MetaState().params;
    Scene first;
    Wall(first.mesh, 5, 5);
    first.world.parser.AddSetting("maxtriocc=77");
    first.world.parser.AddSetting("arearatio=0.5");
    first.Finish();
    first.Run();
    EXPECT_EQ(MetaState().params.maxTriOcc, 77);
    EXPECT_EQ(MetaState().params.areaRatio, 0.5f);
    EXPECT_EQ(MetaState().tol, 10 * 1.1920928955078125e-07f);  // smallest extent 10: clamped up

    // A later build without the keys keeps them; arearatio 0.5 keeps the children unexamined.
    Scene second;
    Wall(second.mesh, 5, 5);
    second.Finish();
    second.Run();
    EXPECT_EQ(MetaState().params.maxTriOcc, 77);
    EXPECT_EQ(MetaState().params.areaRatio, 0.5f);
    MetaState().params = saved;
}

/// The process's peak resident memory in KiB, from the kernel's count.
long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The triangle limit is only a limit: the largest a parameter can give costs no more memory
// than the default (once it took eight gigabytes per examined cell).
TEST(MetaOccluders, AHugeTriangleLimitFindsTheWallWithoutTheMemory)
{
    MetaOccluderParams saved = MetaState().params;
    Scene s;
    Wall(s.mesh, 5, 5);
    s.world.parser.AddSetting("maxtriocc=2147483647");
    s.Finish();
    const long peakBefore = PeakResidentKiB();
    s.Run();
    EXPECT_LT(PeakResidentKiB() - peakBefore, 64 * 1024);
    EXPECT_EQ(MetaState().params.maxTriOcc, 2147483647);
    EXPECT_EQ(s.cells.root.meta[4] * s.cells.root.meta[0], 5.0f);  // the plane x = 5
    MetaState().params = saved;
}

}  // namespace
