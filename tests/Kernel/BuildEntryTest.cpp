// The builder's entry and its printout: banner, parameter prefix, dropped triangles, and the
// statistics of a finished build against a census of the cell tree.
#include <gtest/gtest.h>

#include <cstdio>

#include "kxtrace/Kernel/MeshCorners.h"
#include "BuildFixtures.h"

using namespace build_test;

namespace {

TEST(BuildEntry, BannerNamesTheMeshTriangleCountAndBounds)
{
    Mesh box;
    box.AddBox({0, 0, 0}, {1, 2, 3});
    TreeBuild build(box);
    std::string out = build.Run();
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), " KxKDTree:Building Tree : 12 tri, bounds = ((0,0,0),(1,2,3))\n");
}

// A name without an extension is itself the parameter prefix; a file name takes the model
// profile, or none.
TEST(BuildEntry, ParameterPrefixFollowsTheSceneName)
{
    Mesh box;
    box.AddBox({0, 0, 0}, {1, 1, 1});
    {
        TreeBuild build(box, {"room.nbins=16"});
        build.Run("room");
        EXPECT_STREQ(build.builder.modelName, "room");
        EXPECT_EQ(build.builder.params.nbins, 16);
    }
    {
        TreeBuild build(box, {"model.profile=office", "office.nbins=32"});
        build.Run("room.obj");
        EXPECT_STREQ(build.builder.modelName, "office");
        EXPECT_EQ(build.builder.params.nbins, 32);
    }
    {
        TreeBuild build(box);
        build.Run("room.obj");
        EXPECT_EQ(build.builder.modelName, nullptr);
    }
}

bool AnyLeafLists(const KDTreeCell& cell, int t)
{
    if (!cell.IsLeaf()) return AnyLeafLists(cell.children[0], t) || AnyLeafLists(cell.children[1], t);
    return cell.list && std::find(cell.list, cell.list + cell.count, t) != cell.list + cell.count;
}

// A triangle with two equal corners never enters the tree; one of practically no area is
// excluded unless "keep" is set. The banner still counts every triangle of the mesh.
TEST(BuildEntry, PinchedAndDegenerateTrianglesStayOut)
{
    Mesh mesh;
    mesh.AddBox({0, 0, 0}, {4, 4, 4});
    mesh.Add({1, 1, 1}, {2, 2, 2}, {1, 1, 1});                 // 12: two equal corners
    mesh.Add({1, 1, 1}, {2, 2, 2}, {3, 3, 3});                 // 13: three corners in a line
    for (bool keep : {false, true}) {
        TreeBuild build(mesh, keep ? std::vector<std::string>{"keep"} : std::vector<std::string>{});
        std::string out = build.Run();
        EXPECT_NE(out.find("Building Tree : 14 tri"), std::string::npos);
        EXPECT_FALSE(AnyLeafLists(*build.builder.root, 12));
        EXPECT_EQ(AnyLeafLists(*build.builder.root, 13), keep);
        EXPECT_EQ(ContainmentFailures(build, AllTriangles(12)), "");
    }
}

// A triangle that repeats the corner indices of the one before it in a list (in any order)
// is passed to neither child of a split.
TEST(BuildEntry, ARepeatedTriangleReachesNoChild)
{
    Mesh mesh;
    mesh.AddBox({0, 0, 0}, {4, 4, 4});
    std::array<int, 3> first = mesh.triangles[0];
    mesh.triangles.insert(mesh.triangles.begin() + 1, {first[2], first[0], first[1]});
    TreeBuild build(mesh);
    build.Run();
    ASSERT_FALSE(build.builder.root->IsLeaf());
    EXPECT_FALSE(AnyLeafLists(*build.builder.root, 1));
    std::vector<int> others = AllTriangles(13);
    others.erase(others.begin() + 1);
    EXPECT_EQ(ContainmentFailures(build, others), "");
}

// The middle of three triangles is a sliver whose squared normal lies below the threshold.
TEST(BuildEntry, ExcludeDegenerateTrianglesKeepsTheOthersInOrder)
{
    // Degenerate is judged against the triangle's own size: a small triangle of good shape
    // stays, however small its area, and a long one of no height for its length goes.
    Mesh mesh;
    mesh.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    mesh.Add({0, 0, 0}, {1, 0, 0}, {0.5f, 1e-11f, 0});    // 1: |c|^2 = 1e-22 on a unit edge
    mesh.Add({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    mesh.Add({0, 0, 0}, {1e-6f, 0, 0}, {0, 1e-5f, 0});    // 3: |c|^2 = 1e-22, tenfold its height
    mesh.Add({0, 0, 0}, {1e4f, 0, 0}, {5e3f, 1e-7f, 0});  // 4: a height of 1e-11 of its length
    mesh.Add({0, 0, 0}, {1e-20f, 0, 0}, {0, 1e-20f, 0});  // 5: a record's 1 / |c| past the floats
    TreeBuild build(mesh);
    AlignedIntArray list;
    for (int t : {4, 2, 5, 3, 1, 0}) list.push_back(t);
    ExcludeDegenerateTriangles(list, build.tree);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 3);
    EXPECT_EQ(list[2], 0);
}

// The statistics of a small build agree with a walk of its cell tree, and the printout
// follows the line on cells per triangle.
TEST(BuildEntry, StatisticsAgreeWithTheCellTree)
{
    Mesh mesh;
    mesh.AddBox({0, 0, 0}, {1, 1, 1});
    mesh.AddBox({5, 0, 0}, {6, 2, 1});
    TreeBuild build(mesh);
    std::string out = build.Run();
    const BuildStatistics& s = BuilderProcess().statistics;
    TKxBox<double> root = build.tree.box.As<double>();
    TreeCensus census = Census(*build.builder.root, root);
    ASSERT_GT(census.innerNodes, 0);
    EXPECT_EQ(s.innerNodes, census.innerNodes);
    EXPECT_EQ(s.nonEmptyLeaves, census.nonEmptyLeaves);
    EXPECT_EQ(s.emptyLeaves, census.emptyLeaves);
    EXPECT_EQ(s.leafEntries, census.leafEntries);
    EXPECT_EQ(s.depthSum, census.depthSum);
    EXPECT_EQ(s.maxDepth, census.maxDepth);
    KxVec3<double> e = root.Extent();
    EXPECT_NEAR(s.emptyVolume, census.emptyVolume / (e.x * e.y * e.z), 1e-5);

    char cellsPerTriangle[64];
    std::snprintf(cellsPerTriangle, sizeof cellsPerTriangle,
                  "\nAS/# of triangles   =\t%.6f\n# of internal nodes =\t%d\n", (2.0 * census.innerNodes + 1) / 24.0,
                  census.innerNodes);
    EXPECT_NE(out.find(cellsPerTriangle), std::string::npos) << out;
    EXPECT_NE(out.find("\nStat:\t\t#\t<Size>\t\tMaximum\n"), std::string::npos);
}

// The correction check points print in their own format; the host's stream keeps its own.
TEST(BuildEntry, CheckPointsFormatLocally)
{
    Mesh mesh;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            float x = static_cast<float>(i), y = static_cast<float>(j), z = 0.1f * static_cast<float>((i * j) % 7);
            mesh.Add({x, y, z}, {x + 1, y, z + 0.5f}, {x, y + 1, z + 0.25f});
        }
    TreeBuild build(mesh, {"max_structure_size_ratio=2"});
    std::ios_base::fmtflags flags = std::cout.flags();
    std::streamsize precision = std::cout.precision();
    std::string out = build.Run();
    EXPECT_EQ(std::cout.flags(), flags);
    EXPECT_EQ(std::cout.precision(), precision);
    // "correction check point: N done (T to do); projected ratio = P; min area = M", the
    // figures with three decimals, the last in scientific notation.
    std::size_t at = out.find("correction check point: ");
    ASSERT_NE(at, std::string::npos);
    std::string line = out.substr(at, out.find('\n', at) - at);
    int done = 0;
    char todo[32], projected[32], minArea[32];
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "correction check point: %d done (%31s to do); projected ratio = %31[^;]; min area = %31s",
                          &done, todo, projected, minArea),
              4)
        << line;
    auto decimals = [](const std::string& figure) {
        std::size_t point = figure.find('.');
        return figure.find_first_not_of("0123456789", point + 1) == std::string::npos
                   ? figure.size() - point - 1
                   : figure.find_first_not_of("0123456789", point + 1) - point - 1;
    };
    EXPECT_EQ(decimals(todo), 3u) << line;
    EXPECT_EQ(decimals(projected), 3u) << line;
    EXPECT_EQ(decimals(minArea), 3u) << line;
    EXPECT_NE(std::string(minArea).find('e'), std::string::npos) << line;

    // The statistics afterwards have the stream's default precision again.
    at = out.find("Average leaf depth  =\t");
    ASSERT_NE(at, std::string::npos);
    std::string depth = out.substr(at + 22, out.find('\n', at) - at - 22);
    EXPECT_EQ(decimals(depth), 6u) << depth;
}

}  // namespace
