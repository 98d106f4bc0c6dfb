// The clipped extent of a triangle against a plain polygon clip in double precision.
#include <gtest/gtest.h>

#include <array>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "SplitTestSupport.h"

namespace {

using namespace splittest;

/// The box grown by `margin` on every side.
Boxd Grown(const Boxd& box, double margin)
{
    Boxd grown = box;
    for (int a = 0; a < 3; ++a) grown.min[a] -= margin, grown.max[a] += margin;
    return grown;
}

std::string Describe(const Vec3f corners[3], const Boxd& box, int k)
{
    std::ostringstream out;
    out << std::setprecision(17) << "axis " << k << " corners";
    for (int c = 0; c < 3; ++c) out << " (" << corners[c].x << " " << corners[c].y << " " << corners[c].z << ")";
    out << " cell (" << box.min.x << " " << box.min.y << " " << box.min.z << ") (" << box.max.x << " " << box.max.y
        << " " << box.max.z << ")";
    return out.str();
}

struct Tally {
    int exact = 0, contained = 0;
};

/// One random triangle against one cell on every axis that the sweep would use.
void CheckTriangle(Generator& random, const Boxd& box, Tally& tally)
{
    Soup soup;
    Vec3f corners[3];
    random.Triangle(box, corners);
    soup.Add(corners[0], corners[1], corners[2]);
    soup.BeginCell(box);
    const bool flatCell = FlatAxisOfBox(box) >= 0;
    for (int k = 0; k < 3; ++k) {
        if (box.max[k] - box.min[k] < 1.1920928955078125e-05) continue;
        auto truth = ClippedRange(corners, box, k);
        if (!truth) continue;
        auto [lo, hi] = soup.Extent(0, k);
        SCOPED_TRACE(Describe(corners, box, k));
        ASSERT_GE(lo, box.min[k]);
        ASSERT_LE(hi, box.max[k]);
        ASSERT_EQ(soup.low[0], lo);
        ASSERT_EQ(soup.high[0], hi);
        // Never narrower than the truth: a narrower extent loses the triangle from a child.
        constexpr double kRounding = 1e-14;
        ASSERT_LE(lo, truth->first + kRounding);
        ASSERT_GE(hi, truth->second - kRounding);
        if (flatCell) {
            // In a flat cell the edges are crossed in the projection, which may only widen.
            ++tally.contained;
            continue;
        }
        // Never wider than the cut of a cell grown by far more than rounding: where a cut
        // grazes the cell, rounding may take in what a nudge of the input would.
        constexpr double kNudge = 1e-12;
        auto outer = ClippedRange(corners, Grown(box, kNudge), k);
        ASSERT_TRUE(outer);
        ASSERT_GE(lo, std::max(outer->first, box.min[k]) - kNudge);
        ASSERT_LE(hi, std::min(outer->second, box.max[k]) + kNudge);
        ++tally.exact;
    }
}

TEST(GeometryExtent, AgreesWithAPolygonClipOnRandomCells)
{
    Generator random(2024);
    Tally tally;
    for (int cell = 0; cell < 400; ++cell) {
        Boxd box = random.Cell();
        for (int t = 0; t < 50; ++t) ASSERT_NO_FATAL_FAILURE(CheckTriangle(random, box, tally));
    }
    EXPECT_GT(tally.exact, 20000);
}

TEST(GeometryExtent, ContainsThePolygonClipInFlatCells)
{
    Generator random(77);
    Tally tally;
    for (int cell = 0; cell < 300; ++cell) {
        Boxd box = random.Cell(cell % 3);
        for (int t = 0; t < 30; ++t) ASSERT_NO_FATAL_FAILURE(CheckTriangle(random, box, tally));
    }
    EXPECT_GT(tally.contained, 1000);
}

// Clipping a cell's triangles for all axes in one pass gives, bit for bit, the ranges and
// centre candidates of clipping them axis by axis (the tree's bytes depend on both), and each
// range holds the polygon clip's.
TEST(GeometryExtent, AllAxesAtOnceAgreeWithOneAxisAtATime)
{
    Generator random(4711);
    for (int cell = 0; cell < 200; ++cell) {
        const Boxd box = random.Cell(cell % 4 == 3 ? cell % 3 : -1);
        Soup soup;
        std::vector<std::array<Vec3f, 3>> triangles(40);
        for (auto& t : triangles) {
            random.Triangle(box, t.data());
            soup.Add(t[0], t[1], t[2]);
        }
        const int n = soup.Count();
        soup.BeginCell(box);
        std::vector<std::pair<double, double>> perAxis;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < n; ++i) perAxis.push_back(soup.Extent(i, k));
        const SplitResult oneAxis = soup.builder.searchResult;

        soup.BeginCell(box);
        const bool axes[3] = {true, true, true};
        std::vector<double> low(3 * n), high(3 * n);
        soup.builder.ClipToCellOnAxes(0, soup.vertices.data(), n, axes, low.data(), high.data());
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(soup.builder.searchResult.centreCandidate[k], oneAxis.centreCandidate[k]) << "axis " << k;
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE(Describe(triangles[i].data(), box, k));
                ASSERT_EQ(low[k * n + i], perAxis[k * n + i].first);
                ASSERT_EQ(high[k * n + i], perAxis[k * n + i].second);
                auto truth = ClippedRange(triangles[i].data(), box, k);
                if (!truth) continue;
                ASSERT_LE(low[k * n + i], truth->first + 1e-14);
                ASSERT_GE(high[k * n + i], truth->second - 1e-14);
            }
        }
    }
}

// The cases of a cell from 0 to 10 on every axis.
TEST(GeometryExtent, SimpleCasesOfOneCell)
{
    const Boxd box{{0, 0, 0}, {10, 10, 10}};
    struct Case {
        Vec3f a, b, c;
        double lo, hi;
    };
    const Case cases[] = {
        {{2, 2, 2}, {3, 5, 4}, {4, 3, 6}, 2, 4},             // inside: its own range
        {{-2, 2, 2}, {3, 5, 4}, {4, 3, 6}, 0, 4},            // through the min face: lo = a
        {{12, 2, 2}, {14, 5, 4}, {13, 3, 6}, 10, 10},        // beyond the max face: [b, b]
        {{5, 2, 2}, {5, 5, 4}, {5, 3, 6}, 5, 5},             // flat on the axis
        {{-5, -20, 5}, {5, 30, 5}, {15, -20, 5.5f}, 0, 10},  // covers the cross-section
    };
    for (const Case& c : cases) {
        Soup soup;
        soup.Add(c.a, c.b, c.c);
        soup.BeginCell(box);
        auto [lo, hi] = soup.Extent(0, 0);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
}

// A triangle whose lowest vertex lies outside the cell on another axis: lo is where an edge
// enters the cell, and that end becomes the centre candidate when it is nearer the centre.
TEST(GeometryExtent, EntryPointIsOfferedAsCentreCandidate)
{
    const Boxd box{{0, 0, 0}, {10, 10, 10}};
    Soup soup;
    // The edge from (1, -4, 5) to (9, 4, 5) enters the cell at y = 0, x = 5.
    soup.Add({1, -4, 5}, {9, 4, 5}, {9, 4, 6});
    soup.BeginCell(box);
    auto [lo, hi] = soup.Extent(0, 0);
    EXPECT_DOUBLE_EQ(lo, 5.0);
    EXPECT_EQ(hi, 9.0);
    EXPECT_DOUBLE_EQ(soup.builder.searchResult.centreCandidate[0], 5.0);
}

// Unclipped extents are the triangle's own range clamped to the cell, so a triangle that
// reaches beyond it still counts on a side.
TEST(GeometryExtent, UnclippedRangeIsClampedToTheCell)
{
    const Boxd box{{0, 0, 0}, {10, 10, 10}};
    Soup soup;
    soup.Add({-3, 20, 2}, {4, 5, 4}, {14, 3, 6});
    soup.BeginCell(box);
    auto [lo, hi] = soup.Extent(0, 0, 1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 10);
    std::tie(lo, hi) = soup.Extent(0, 2, 1);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 6);
}

}  // namespace
