// Whole builds, checked against the geometry: every point of every triangle must be found in
// a leaf that lists the triangle, whatever the mesh and the parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/StructureBound.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "BuildFixtures.h"

using namespace build_test;

namespace {

/// Triangles of random size and orientation in a 100-unit cube, some long and thin.
Mesh RandomSoup(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> where(0, 100), size(-3, 3), longSide(-40, 40);
    Mesh mesh;
    for (int i = 0; i < n; ++i) {
        KxVec3<float> a{where(random), where(random), where(random)};
        bool thin = i % 7 == 0;
        KxVec3<float> b = a + KxVec3<float>{thin ? longSide(random) : size(random), size(random), size(random)};
        KxVec3<float> c = a + KxVec3<float>{size(random), size(random), thin ? longSide(random) : size(random)};
        mesh.Add(a, b, c);
    }
    return mesh;
}

/// A closed room of walls split into a grid, with a few vertices moved by one unit in the
/// last place so that some faces are tilted by the smallest possible angle, and a box. (The
/// box stands clear of the floor: where coplanar triangles overlap, the coverage of a flat
/// cell keeps only those that its polygon needs.)
Mesh TiltedRoom()
{
    Mesh mesh;
    auto nudge = [](float x, int i) { return i % 5 == 0 ? std::nextafter(x, 100.0f) : x; };
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            float u0 = 1.25f * i, u1 = u0 + 1.25f, v0 = 1.25f * j, v1 = v0 + 1.25f;
            // Floor z = 0 and ceiling z = 10, one corner of each cell nudged.
            mesh.AddQuad({u0, v0, 0}, {u0, v1, 0}, {u1, v1, nudge(0, i + j)}, {u1, v0, 0});
            mesh.AddQuad({u0, v0, 10}, {u1, v0, 10}, {u1, v1, nudge(10, i * j)}, {u0, v1, 10});
            // Walls x = 0 and y = 10.
            mesh.AddQuad({0, u0, v0}, {0, u0, v1}, {nudge(0, i + 2 * j), u1, v1}, {0, u1, v0});
            mesh.AddQuad({u0, 10, v0}, {u0, 10, v1}, {u1, nudge(10, j), v1}, {u1, 10, v0});
        }
    mesh.AddBox({3, 3, 0.5f}, {6, 5, 2.5f});
    return mesh;
}

struct Scenario {
    const char* what;
    Mesh mesh;
    std::vector<std::string> settings;
};

TEST(BuildContainment, EverySamplePointReachesALeafListingItsTriangle)
{
    const Scenario scenarios[] = {
        {"random soup", RandomSoup(1500, 1), {}},
        {"random soup, unclipped extents", RandomSoup(1500, 2), {"projections_threshold=1"}},
        {"random soup, forced external box", RandomSoup(800, 3), {"forced_external_box=1"}},
        {"tilted room", TiltedRoom(), {}},
        {"tilted room, unclipped, forced box", TiltedRoom(), {"projections_threshold=1", "forced_external_box=1"}},
        {"tilted room in quads mode", TiltedRoom(), {"quads"}},
    };
    for (const Scenario& s : scenarios) {
        TreeBuild build(s.mesh, s.settings);
        build.Run();
        ASSERT_NE(build.builder.root, nullptr) << s.what;
        EXPECT_EQ(ContainmentFailures(build, AllTriangles(build.tree.triangleCount)), "") << s.what;
        TreeCensus census = Census(*build.builder.root, build.tree.box.As<double>());
        EXPECT_LE(census.maxDepth, kMaxTreeDepth) << s.what;
        EXPECT_GT(census.innerNodes, 10) << s.what;
    }
}

// Boxes inside boxes and boxes converging on a corner, each smaller than the last, with no
// depth rule to speak of: the tree stays within the hard limit.
TEST(BuildDepth, NestedGeometryStaysWithinTheHardDepthLimit)
{
    Mesh nested, corner;
    float s = 1e5f;
    for (int k = 0; k < 60; ++k, s *= 0.7f) nested.AddBox({-s, -s, -s}, {s, s, s});
    s = 1e5f;
    for (int k = 0; k < 160; ++k, s *= 0.85f) corner.AddBox({s, s, s}, {1.1f * s, 1.1f * s, 1.1f * s});
    for (const Mesh& mesh : {nested, corner}) {
        TreeBuild build(mesh,
                        {"keep", "max_depth=100000", "min_area_ratio=1e-30", "max_plunge_without_reduction=1000"});
        build.Run();
        EXPECT_LE(Census(*build.builder.root, build.tree.box.As<double>()).maxDepth, kMaxTreeDepth);
        EXPECT_EQ(ContainmentFailures(build, AllTriangles(build.tree.triangleCount)), "");
    }
}

// A cell one level above the hard limit splits once more; its children, at the limit, may
// not split and end as leaves that keep all their triangles. A cell at the limit is a 'd'
// leaf at once.
TEST(BuildDepth, CellsAtTheHardLimitBecomeDepthLeaves)
{
    TreeBuild build(RandomSoup(300, 5), {"max_depth=100000"});
    build.Run();  // sets the parameters and the root figures that every cell reads
    KDTreeBuilder& b = build.builder;
    int n = build.tree.triangleCount;
    const TKxBox<double> box = build.tree.box.As<double>();
    for (int depth : {kMaxTreeDepth - 1, kMaxTreeDepth}) {
        b.progress.goesLeft.reset(new unsigned char[static_cast<std::size_t>(n)]);
        b.progress.goesRight.reset(new unsigned char[static_cast<std::size_t>(n)]);
        KDTreeCell parent, cell;
        AlignedIntArray list;
        for (int t : AllTriangles(n)) list.push_back(t);
        int depthLeaves = BuilderProcess().statistics.reasonCount[int{'d'}];
        b.BuildCell(&cell, box, &list, depth, 0, 1, &parent, 0.0f, 0);
        if (depth < kMaxTreeDepth) {
            ASSERT_FALSE(cell.IsLeaf());
            EXPECT_TRUE(cell.children[0].IsLeaf());
            EXPECT_TRUE(cell.children[1].IsLeaf());
        } else {
            ASSERT_TRUE(cell.IsLeaf());
            EXPECT_EQ(cell.count, n);
        }
        EXPECT_GT(BuilderProcess().statistics.reasonCount[int{'d'}], depthLeaves);
        EXPECT_EQ(ContainmentFailures(cell, build.tree, AllTriangles(n)), "");
        b.BuildCellTreeFree(&cell);
    }
}

// Meshes that defeat splitting build promptly and lose no triangle. Promptly means a tree in
// proportion to the mesh, in depth, cells and leaf entries (ordinary meshes make 3 to 8 cells
// a triangle), which is what the build's time follows; the time itself is the benchmarks'.
TEST(BuildPrompt, PathologicalMeshesBuildPromptly)
{
    Mesh coincident, fan, slivers;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int i = 0; i < 3000; ++i) coincident.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 1});
    for (int i = 0; i < 1000; ++i)
        fan.Add({0, 0, 0}, {unit(random), unit(random), unit(random)}, {unit(random), unit(random), unit(random)});
    for (int i = 0; i < 3000; ++i) {
        float x = unit(random), y = unit(random);
        slivers.Add({x, y, 0}, {x + 1, y + 1, 1}, {x + 2, y + 2, 2});  // collinear: no area
    }
    struct Case {
        const char* what;
        const Mesh& mesh;
        std::vector<std::string> settings;
        bool checkPoints;
    };
    const Case cases[] = {
        {"coincident", coincident, {}, true},
        {"coincident, quads", coincident, {"quads"}, true},
        {"fan", fan, {}, true},
        {"slivers excluded", slivers, {}, false},
        {"slivers kept", slivers, {"keep"}, true},
    };
    for (const Case& c : cases) {
        TreeBuild build(c.mesh, c.settings);
        build.Run();
        TreeCensus census = Census(*build.builder.root, build.tree.box.As<double>());
        EXPECT_LE(census.maxDepth, kMaxTreeDepth) << c.what;
        EXPECT_LT(census.innerNodes, 50 * build.tree.triangleCount) << c.what;
        EXPECT_LT(census.leafEntries, 200 * build.tree.triangleCount) << c.what;
        if (c.checkPoints) {
            EXPECT_EQ(ContainmentFailures(build, AllTriangles(build.tree.triangleCount)), "") << c.what;
        }
    }
}

// An empty mesh, or one whose triangles all have coinciding corners: the root is an empty
// leaf, and nothing but the banner is printed.
TEST(BuildPrompt, EmptyMeshesMakeAnEmptyRootLeaf)
{
    Mesh pinched;
    pinched.Add({0, 0, 0}, {1, 0, 0}, {0, 0, 0});
    pinched.Add({1, 1, 1}, {1, 1, 1}, {2, 1, 1});
    for (const Mesh& mesh : {Mesh{}, pinched}) {
        TreeBuild build(mesh);
        std::string out = build.Run();
        ASSERT_NE(build.builder.root, nullptr);
        EXPECT_TRUE(build.builder.root->IsLeaf());
        EXPECT_EQ(build.builder.root->count, 0);
        EXPECT_EQ(BuilderProcess().statistics.reasonCount[int{'0'}], 1);
        EXPECT_EQ(out.find("AS/# of triangles"), std::string::npos);
        EXPECT_EQ(out.find("# of internal nodes"), std::string::npos);
    }
}

// One flat triangle: the search finds no plane inside it, and the forced splits of the
// not-found rule stop once their penalty is spent.
TEST(BuildPrompt, OneTriangleIsForcedOnlyUntilItsPenaltyIsSpent)
{
    Mesh one;
    one.Add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    TreeBuild build(one);
    build.Run();
    TreeCensus census = Census(*build.builder.root, build.tree.box.As<double>());
    EXPECT_LE(census.maxDepth, 4);
    EXPECT_EQ(ContainmentFailures(build, {0}), "");
}

/// The bytes that a cell tree of that census holds, as the size bound counts them.
double TreeBytes(const TreeCensus& census)
{
    return (2.0 * census.innerNodes + 1) * sizeof(KDTreeCell) + census.leafEntries * sizeof(int);
}

// Triangles overlapping in one plane: left to the default rules, the tree of such a soup grows
// faster than the square of the triangle count. Past its first limit the build steers its
// size, says so once, and ends far within the last limit. (Where coplanar triangles cover a
// flat cell, the cell keeps only those that cover it, so not every triangle is listed
// everywhere it lies.)
TEST(BuildSize, AFlatSoupIsSteeredOnceItOutgrowsTheBound)
{
    constexpr int kTriangles = 1000;
    TreeBuild build(FlatSoup(kTriangles, 11));
    std::string reports;
    std::string out;
    {
        ReportCapture capture(reports);
        out = build.Run();
    }
    const std::string line = "triangle references for 1000 triangles; the structure-size correction steers the rest";
    ASSERT_NE(reports.find(line), std::string::npos) << reports;
    EXPECT_EQ(reports.find("Tree size bound"), reports.rfind("Tree size bound")) << reports;
    EXPECT_NE(out.find("correction check point: "), std::string::npos);

    TreeCensus census = Census(*build.builder.root, build.tree.box.As<double>());
    const StructureBound bound = StructureBound::For(kTriangles);
    // Unbounded, this tree holds 8.7 megabytes, twice a quarter of the last limit.
    EXPECT_LT(TreeBytes(census), bound.stopBytes / 4);
}

/// Builds `cell` over `box` as a child at depth 1 that lists all n triangles of the build's
/// mesh, with fresh side flags; returns what it reported.
std::string BuildChildOfAll(KDTreeBuilder& b, KDTreeCell& cell, const TKxBox<double>& box, int n)
{
    b.progress.goesLeft.reset(new unsigned char[static_cast<std::size_t>(n)]);
    b.progress.goesRight.reset(new unsigned char[static_cast<std::size_t>(n)]);
    KDTreeCell parent;
    AlignedIntArray list;
    for (int t : AllTriangles(n)) list.push_back(t);
    std::string reports;
    {
        ReportCapture capture(reports);
        CoutCapture quiet;
        b.BuildCell(&cell, box, &list, 1, 0, 1, &parent, 0.0f, 0);
    }
    return reports;
}

// A cell of a build whose tree has outgrown the first limit switches the correction on, with
// its own ratio, and is still split; past the last limit, in bytes, a cell that would split
// ends as a leaf of all its triangles instead. Each stage is reported once.
TEST(BuildSize, CellsPastEachLimitSteerAndThenStop)
{
    TreeBuild build(RandomSoup(300, 5));
    build.Run();  // sets the parameters and the root figures that every cell reads
    KDTreeBuilder& b = build.builder;
    const int n = build.tree.triangleCount;
    const TKxBox<double> box = build.tree.box.As<double>();
    b.params.maxStructureSizeRatio = 0;
    b.progress.sizeStage = SizeStage::kFree;
    b.progress.cellsDone = static_cast<int>(b.bound.correctCells) + 1;
    b.progress.leafReferences = 0;

    struct Stage {
        SizeStage after;
        const char* says;
        bool splits;
    };
    const Stage stages[] = {
        {SizeStage::kCorrected, "the structure-size correction steers the rest of the build", true},
        {SizeStage::kStopped, "no further cell is split", false},
    };
    for (const Stage& stage : stages) {
        if (stage.after == SizeStage::kStopped)
            b.progress.leafReferences = static_cast<long long>(b.bound.stopBytes / sizeof(int)) + 1;
        KDTreeCell cell;
        const std::string reports = BuildChildOfAll(b, cell, box, n);
        EXPECT_EQ(b.progress.sizeStage, stage.after);
        EXPECT_NE(reports.find(stage.says), std::string::npos) << reports;
        EXPECT_EQ(reports.find("Tree size bound"), reports.rfind("Tree size bound")) << reports;
        EXPECT_EQ(b.params.maxStructureSizeRatio, StructureBound::kCorrectedSizeRatio);
        EXPECT_EQ(cell.IsLeaf(), !stage.splits);
        if (!stage.splits) {
            EXPECT_EQ(cell.count, n);
        }
        EXPECT_EQ(ContainmentFailures(cell, build.tree, AllTriangles(n)), "");
        b.BuildCellTreeFree(&cell);
    }
}

// The node block reaches its child pairs and leaf items by 31-bit offsets, however many
// triangles the mesh has; the last limit in bytes of cell tree lies past that above 131,072
// triangles. A cell whose split could carry the block past 2^31 - 1 bytes, counting every
// cell made as a node, every inner cell with a plane record, every leaf with a header, and
// the cell's triangles on both sides, ends as a leaf instead, short of the last limit.
TEST(BuildSize, NoSplitCarriesTheNodeBlockPastItsOffsetsAtAnyTriangleCount)
{
    TreeBuild build(RandomSoup(300, 5));
    build.Run();
    KDTreeBuilder& b = build.builder;
    const int n = build.tree.triangleCount;
    const TKxBox<double> box = build.tree.box.As<double>();
    constexpr double kOffsetReach = 2147483647.0;
    constexpr long long kCells = 1000000;
    // The block after the split: 8 bytes before the pairs, 8 per cell, 32 per inner cell,
    // 56 per leaf and 4 per reference, with n more references for the split's both sides.
    const double cells = kCells + 2;
    const double fixed = 8 + 8 * cells + 32 * (cells - 1) / 2 + 56 * (cells + 1) / 2 + 4.0 * 2 * n;
    struct Case {
        int triangles;
        double spare;  ///< bytes left to the block's reach after the split
        bool splits;
    } cases[] = {{140000, 1024, true}, {140000, -1024, false}, {5000000, 1024, true}, {5000000, -1024, false},
                 {400000000, 1024, true}, {400000000, -1024, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.triangles) + " triangles, " + std::to_string(c.spare) + " bytes to spare");
        b.bound = StructureBound::For(c.triangles);
        b.params.maxStructureSizeRatio = StructureBound::kCorrectedSizeRatio;
        b.progress.sizeStage = SizeStage::kCorrected;
        b.progress.cellsDone = kCells;
        b.progress.refsToDo = n;  // the cell's own, which it takes off first
        b.progress.leafReferences = static_cast<long long>((kOffsetReach - c.spare - fixed) / 4);
        ASSERT_LT(StructureBytes(b.progress), b.bound.stopBytes);
        KDTreeCell cell;
        const std::string reports = BuildChildOfAll(b, cell, box, n);
        EXPECT_EQ(cell.IsLeaf(), !c.splits);
        if (!c.splits) {
            EXPECT_EQ(cell.count, n);
            EXPECT_EQ(b.progress.sizeStage, SizeStage::kStopped);
            EXPECT_NE(reports.find("no further cell is split"), std::string::npos) << reports;
        }
        EXPECT_EQ(ContainmentFailures(cell, build.tree, AllTriangles(n)), "");
        b.BuildCellTreeFree(&cell);
    }
}

}  // namespace
