// Rules of the cell subdivision seen through whole builds: empty cells behind surfaces,
// revoked splits, and the counters that outlive a build.
#include <gtest/gtest.h>

#include "BuildFixtures.h"

using namespace build_test;

namespace {

void CollectListed(const KDTreeCell& cell, std::vector<int>& out)
{
    if (!cell.IsLeaf()) {
        CollectListed(cell.children[0], out);
        CollectListed(cell.children[1], out);
    } else if (cell.list) {
        out.insert(out.end(), cell.list, cell.list + cell.count);
    }
}

/// Checks every flagged empty leaf against the geometry: each triangle of its sibling must
/// face away from it along the split axis (normal in double precision). Returns how many
/// flagged leaves there are; a violation fails the test.
int CheckFlaggedEmptyLeaves(const KDTreeCell& cell, const KxSceneTriMesh& mesh)
{
    if (cell.IsLeaf()) return 0;
    int flagged = 0;
    for (int e = 0; e < 2; ++e) {
        const KDTreeCell& empty = cell.children[e];
        if (!empty.IsLeaf() || empty.count != 0 || empty.emptyFlag != 1) continue;
        ++flagged;
        std::vector<int> sibling;
        CollectListed(cell.children[1 - e], sibling);
        for (int t : sibling) {
            KxVec3<double> a = mesh.vertices[mesh.triIndices[4 * t]].As<double>();
            KxVec3<double> b = mesh.vertices[mesh.triIndices[4 * t + 1]].As<double>();
            KxVec3<double> c = mesh.vertices[mesh.triIndices[4 * t + 2]].As<double>();
            double towards = Cross(b - a, c - a)[cell.axis] * (e == 0 ? 1 : -1);
            EXPECT_GT(towards, 0) << "triangle " << t << " faces the flagged empty cell";
        }
    }
    return flagged + CheckFlaggedEmptyLeaves(cell.children[0], mesh) + CheckFlaggedEmptyLeaves(cell.children[1], mesh);
}

/// A slanted wall from x = 8 to 10, its triangles all facing +x (or all -x), and a small
/// triangle far off that leaves large empty space around the wall.
Mesh SlantedWall(bool facingPlusX)
{
    Mesh mesh;
    auto p = [](float y, float z) { return KxVec3<float>{8 + 0.2f * y, y, z}; };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float y0 = 2.5f * i, y1 = y0 + 2.5f, z0 = 2.5f * j, z1 = z0 + 2.5f;
            if (facingPlusX)
                mesh.AddQuad(p(y0, z0), p(y1, z0), p(y1, z1), p(y0, z1));
            else
                mesh.AddQuad(p(y0, z0), p(y0, z1), p(y1, z1), p(y1, z0));
        }
    mesh.Add({0, 20, 0}, {0.1f, 20, 0}, {0, 19.9f, 0});
    return mesh;
}

// An empty cell behind every surface of its sibling is flagged, and only such a cell.
TEST(CellRules, EmptySpaceBehindAllSurfacesIsFlagged)
{
    int flagged = 0;
    for (bool facingPlusX : {true, false}) {
        TreeBuild build(SlantedWall(facingPlusX));
        build.Run();
        flagged += CheckFlaggedEmptyLeaves(*build.builder.root, build.tree);
        EXPECT_EQ(ContainmentFailures(build, AllTriangles(build.tree.triangleCount)), "");
    }
    EXPECT_GT(flagged, 0);
}

// A revoke threshold that no split can meet undoes every split of fewer than 512 triangles:
// the root ends as one 'v' leaf with all triangles, and the statistics are not printed,
// though the undone splits stay counted.
TEST(CellRules, RevokedSplitsLeaveOneLeaf)
{
    Mesh mesh;
    mesh.AddBox({0, 0, 0}, {1, 1, 1});
    mesh.AddBox({5, 0, 0}, {6, 1, 1});
    TreeBuild build(mesh, {"revoke_threshold=1000"});
    std::string out = build.Run();
    const KDTreeCell& root = *build.builder.root;
    ASSERT_TRUE(root.IsLeaf());
    EXPECT_EQ(root.count, 24);
    EXPECT_EQ(ContainmentFailures(build, AllTriangles(24)), "");
    const BuildStatistics& s = BuilderProcess().statistics;
    EXPECT_GT(s.innerNodes, 0);
    EXPECT_GT(s.reasonCount[int{'v'}], 0);
    EXPECT_EQ(out.find("# of internal nodes"), std::string::npos);
}

// The statistics and the six forced presets belong to the process: a second build adds to
// the first's counts and finds no presets left.
TEST(CellRules, StatisticsAndPresetsLastForTheProcess)
{
    Mesh mesh;
    mesh.AddBox({0, 0, 0}, {1, 1, 1});
    mesh.AddBox({5, 2, 0}, {6, 3, 4});
    TreeBuild build(mesh, {"forced_external_box=1"});
    build.Run();
    const BuildStatistics& s = BuilderProcess().statistics;
    int presets = BuilderProcess().forcedSplits;
    int firstNodes = s.innerNodes;
    EXPECT_GT(presets, 0);
    EXPECT_LE(presets, 6);

    KDTreeBuilder again;
    again.mesh = &build.tree;
    again.view = build.tree.BuilderView();
    CoutCapture quiet;
    again.BuildTree("test", build.world);
    TreeCensus second = Census(*again.root, build.tree.box.As<double>());
    EXPECT_EQ(s.innerNodes, firstNodes + second.innerNodes);
    if (presets == 6) {
        EXPECT_EQ(BuilderProcess().forcedSplits, 6);
    }
}

}  // namespace
