// Which cells become rectangle occluders: flat cells whose face coplanar triangles of one
// material cover, in quads mode only.
#include <gtest/gtest.h>

#include <vector>

#include "BuildFixtures.h"

using namespace build_test;

namespace {

/// The occluder leaves of a cell tree.
void CollectOccluders(const KDTreeCell& cell, std::vector<const KDTreeCell*>& out)
{
    if (!cell.IsLeaf()) {
        CollectOccluders(cell.children[0], out);
        CollectOccluders(cell.children[1], out);
    } else if (cell.occluderAxis != -1) {
        out.push_back(&cell);
    }
}

std::vector<const KDTreeCell*> Occluders(const TreeBuild& build)
{
    std::vector<const KDTreeCell*> out;
    CollectOccluders(*build.builder.root, out);
    return out;
}

// Every wall of a closed room becomes one occluder leaf over exactly its rectangle, standing
// for its two triangles, facing the way its triangles' normals point.
TEST(OccluderCells, WallsOfAClosedRoomBecomeOccluders)
{
    TreeBuild build(Room(), {"quads"});
    build.Run();
    std::vector<const KDTreeCell*> walls = Occluders(build);
    ASSERT_EQ(walls.size(), 6u);
    int seen = 0;
    for (const KDTreeCell* wall : walls) {
        int k = wall->occluderAxis;
        bool atMax = wall->box.min[k] == 10;
        EXPECT_TRUE(atMax || wall->box.min[k] == 0);
        seen |= 1 << (2 * k + atMax);
        EXPECT_EQ(wall->box.max[k], wall->box.min[k]);
        for (int a : {InPlaneU(k), InPlaneV(k)}) {
            EXPECT_EQ(wall->box.min[a], 0);
            EXPECT_EQ(wall->box.max[a], 10);
        }
        EXPECT_EQ(wall->count, 2);
        EXPECT_EQ(wall->list, nullptr);
        EXPECT_EQ(wall->facing, atMax ? 1 : 0);
        EXPECT_EQ(wall->materialKey, -1);  // the world has no materials
    }
    EXPECT_EQ(seen, 0x3f);
    EXPECT_EQ(BuilderProcess().statistics.reasonCount[int{'o'}], 6);
    EXPECT_EQ(ContainmentFailures(build, AllTriangles(12)), "");
}

// Without quads mode nothing is marked, and the flat cells' leaves keep their triangles.
TEST(OccluderCells, NoOccludersWithoutQuadsMode)
{
    TreeBuild build(Room());
    build.Run();
    EXPECT_TRUE(Occluders(build).empty());
    EXPECT_EQ(BuilderProcess().statistics.reasonCount[int{'o'}], 0);
    EXPECT_EQ(ContainmentFailures(build, AllTriangles(12)), "");
}

// A wall of two materials is no occluder as a whole, also without texture data: only parts
// of it that one triangle covers become occluders, with that triangle's material.
TEST(OccluderCells, AWallOfTwoMaterialsIsNoOccluderAsAWhole)
{
    TreeBuild build(Room(), {"quads"});
    KxWMaterial plain, red;
    red.red = 1;
    red.green = red.blue = 0;
    build.world.AddMaterial(plain);
    build.world.AddMaterial(red);
    std::vector<int> materials(12, 0);
    materials[1] = 1;  // the z = 0 wall: triangle 0 covers x <= y, triangle 1 (red) x >= y
    build.world.AddObject(materials.data(), 12);
    build.Run();
    int walls = 0;
    for (const KDTreeCell* wall : Occluders(build)) {
        ASSERT_GE(wall->materialKey, 0);
        if (wall->occluderAxis != 2 || wall->box.min.z != 0) {
            ++walls;
            continue;
        }
        const KxWMaterial* m = build.world.GetMaterial(wall->materialKey);
        bool belowDiagonal = wall->box.max.y <= wall->box.min.x, aboveDiagonal = wall->box.min.y >= wall->box.max.x;
        EXPECT_TRUE(belowDiagonal || aboveDiagonal);
        EXPECT_EQ(m->red == 1 && m->green == 0, belowDiagonal);
    }
    EXPECT_EQ(walls, 5);
    EXPECT_EQ(ContainmentFailures(build, AllTriangles(12)), "");
}

// A wall with a window is not covered, so it stays a wall of triangles.
TEST(OccluderCells, AWallWithAWindowIsNoOccluder)
{
    Mesh room;
    room.AddBox({0, 0, 0}, {10, 10, 10});
    room.triangles.erase(room.triangles.begin(), room.triangles.begin() + 2);  // drop the z = 0 wall
    // The z = 0 wall again, around a window from (4, 4) to (6, 6).
    room.AddQuad({0, 0, 0}, {0, 4, 0}, {10, 4, 0}, {10, 0, 0});
    room.AddQuad({0, 6, 0}, {0, 10, 0}, {10, 10, 0}, {10, 6, 0});
    room.AddQuad({0, 4, 0}, {0, 6, 0}, {4, 6, 0}, {4, 4, 0});
    room.AddQuad({6, 4, 0}, {6, 6, 0}, {10, 6, 0}, {10, 4, 0});
    TreeBuild build(room, {"quads"});
    build.Run();
    for (const KDTreeCell* wall : Occluders(build)) {
        if (wall->occluderAxis != 2 || wall->box.min.z != 0) continue;
        // Any occluder in the wall's plane lies beside the window, not across it.
        bool overWindow = wall->box.min.x < 6 && wall->box.max.x > 4 && wall->box.min.y < 6 && wall->box.max.y > 4;
        EXPECT_FALSE(overWindow);
    }
    EXPECT_EQ(ContainmentFailures(build, AllTriangles(build.tree.triangleCount)), "");
}

}  // namespace
