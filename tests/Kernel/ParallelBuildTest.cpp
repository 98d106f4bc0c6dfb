// A build that hands subtrees to worker threads must be indistinguishable from one built on
// a single thread: the same cells with the same numbers, the same printout, the same
// statistics to the last bit of their float sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/BuildStatistics.h"
#include "BuildFixtures.h"

using namespace build_test;

namespace {

/// A bumpy height field of 2 * 128 * 72 triangles over a box: enough for the root's three
/// axes to be swept at once, longer in x so that the root's axis is not the last one swept,
/// and deep enough that splits far below the root still hand off hundreds of triangles.
Mesh BumpyTerrain()
{
    Mesh mesh;
    constexpr int kLength = 128, kWidth = 72;
    auto height = [](int i, int j) {
        return static_cast<float>(std::sin(0.37 * i) * std::cos(0.23 * j) + 0.01 * ((i * 7 + j * 13) % 5));
    };
    auto at = [&](int i, int j) { return KxVec3<float>{static_cast<float>(i), static_cast<float>(j), height(i, j)}; };
    for (int i = 0; i < kLength; ++i)
        for (int j = 0; j < kWidth; ++j) mesh.AddQuad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    mesh.AddBox({10, 10, 2}, {14, 30, 6});
    return mesh;
}

/// Every field of the cell tree that reaches a stored tree or a printout, in tree order.
void Describe(const KDTreeCell& cell, std::ostream& out)
{
    out << cell.number << '<' << cell.parentNumber << ' ' << cell.faceMask << ' ' << cell.occluderAxis << ' ';
    if (!cell.IsLeaf()) {
        out << "split " << cell.axis << ' ' << std::hexfloat << cell.split << std::defaultfloat << '\n';
        Describe(cell.children[0], out);
        Describe(cell.children[1], out);
        return;
    }
    out << "leaf " << cell.count << " e" << cell.emptyFlag << std::hexfloat;
    for (int a = 0; a < 3; ++a) out << ' ' << cell.box.min[a] << ' ' << cell.box.max[a];
    out << std::defaultfloat;
    for (int i = 0; cell.list && i < cell.count; ++i) out << ' ' << cell.list[i];
    out << '\n';
}

struct Outcome {
    std::string printed, reports, cells;
    BuildStatistics statistics;
    int references[2] = {0, 0};  ///< triangle references below each child of the root
};

/// The first line where two long texts part, with its number; empty when they agree. A
/// whole diff of a large tree would swamp the test's output.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream x(a), y(b);
    std::string p, q;
    for (int line = 1;; ++line) {
        bool more = static_cast<bool>(std::getline(x, p)), moreToo = static_cast<bool>(std::getline(y, q));
        if (!more && !moreToo) return "";
        if (more != moreToo || p != q) return "line " + std::to_string(line) + ": '" + p + "' / '" + q + "'";
    }
}

int References(const KDTreeCell& cell)
{
    return cell.IsLeaf() ? cell.count : References(cell.children[0]) + References(cell.children[1]);
}

Outcome BuildOn(int threads, const std::vector<std::string>& settings = {}, const Mesh& mesh = BumpyTerrain())
{
    TreeBuild build(mesh, settings);
    BuilderProcess().buildThreads = threads;
    Outcome o;
    {
        ReportCapture capture(o.reports);
        o.printed = build.Run();
    }
    std::ostringstream cells;
    Describe(*build.builder.root, cells);
    o.cells = cells.str();
    o.statistics = BuilderProcess().statistics;
    if (!build.builder.root->IsLeaf())
        for (int s = 0; s < 2; ++s) o.references[s] = References(build.builder.root->children[s]);
    return o;
}

}  // namespace

TEST(ParallelBuild, ManyThreadsMakeTheSingleThreadedTreeAndStatistics)
{
    for (const auto& settings : {std::vector<std::string>{}, std::vector<std::string>{"quads"}}) {
        SCOPED_TRACE(settings.empty() ? "plain" : "quads");
        Outcome one = BuildOn(1, settings);
        // Both halves are large enough to be handed off, many times over.
        ASSERT_GT(one.references[0], 1000);
        ASSERT_GT(one.references[1], 1000);
        for (int threads : {2, 8}) {
            Outcome many = BuildOn(threads, settings);
            EXPECT_EQ(FirstDifference(many.cells, one.cells), "") << threads << " threads";
            EXPECT_EQ(FirstDifference(many.printed, one.printed), "") << threads << " threads";
            EXPECT_EQ(std::memcmp(&many.statistics, &one.statistics, sizeof one.statistics), 0) << threads;
        }
    }
}

// A soup that outgrows the size bound: workers give up the subtrees that the build in cell
// order would have made under the correction, and the build makes them again itself.
TEST(ParallelBuild, ASoupSteeredBackWithinItsBoundIsTheSameOnAnyNumberOfThreads)
{
    const Mesh soup = FlatSoup(1000, 11);
    Outcome one = BuildOn(1, {}, soup);
    ASSERT_NE(one.reports.find("the structure-size correction steers the rest of the build"), std::string::npos);
    for (int threads : {2, 8}) {
        Outcome many = BuildOn(threads, {}, soup);
        EXPECT_EQ(FirstDifference(many.cells, one.cells), "") << threads << " threads";
        EXPECT_EQ(FirstDifference(many.printed, one.printed), "") << threads << " threads";
        EXPECT_EQ(many.reports, one.reports) << threads << " threads";
        EXPECT_EQ(std::memcmp(&many.statistics, &one.statistics, sizeof one.statistics), 0) << threads;
    }
}

// A worker's diagnostics wait in its capture and come out whole when the parent says.
TEST(ParallelBuild, CapturedDiagnosticsStayWithTheirThread)
{
    std::string kept;
    std::thread worker([&] {
        ReportCapture capture(kept);
        report("cell %i\n", 7);
        report("cell %i\n", 8);
    });
    worker.join();
    EXPECT_EQ(kept, "cell 7\ncell 8\n");

    std::string outer;
    {
        ReportCapture capture(outer);
        ReportText(kept);
    }
    EXPECT_EQ(outer, kept);
}
