// The split search's candidates, counts and choice against brute-force classification.
#include <gtest/gtest.h>

#include <string>

#include "SplitTestSupport.h"

namespace {

using namespace splittest;

/// Random triangles that meet the cell, as a cell's list holds them.
void FillCell(Soup& soup, Generator& random, const Boxd& box, int count)
{
    while (soup.Count() < count) {
        Vec3f corners[3];
        random.Triangle(box, corners);
        if (ClippedRange(corners, box, 0)) soup.Add(corners[0], corners[1], corners[2]);
    }
}

/// The side of a flat triangle lying in candidate plane c[j], by the rule of the search:
/// left in the lower half unless it is the first candidate above the face of a mixed cell,
/// right in the upper half unless it is the last candidate below the face of a mixed cell.
bool FlatGoesLeft(double plane, int j, int last, double a, double b, bool coplanar)
{
    if (b - plane > plane - a) return plane == a || j > 0 || coplanar;
    return plane < b && j == last && !coplanar;
}

struct BruteCounts {
    std::vector<int> left, right;
    int lost = 0;
};

/// Counts by direct comparison of every extent with every candidate.
BruteCounts Classify(const Soup& soup, const std::vector<double>& c, double a, double b)
{
    const int n = soup.Count(), last = static_cast<int>(c.size()) - 1;
    bool coplanar = true;
    for (int i = 0; i < n; ++i)
        coplanar = coplanar && soup.low[i] == soup.high[i] && float(soup.low[i]) == float(soup.low[0]);
    BruteCounts counts{std::vector<int>(c.size(), 0), std::vector<int>(c.size(), 0)};
    for (int i = 0; i < n; ++i) {
        const double lo = soup.low[i], hi = soup.high[i];
        bool anywhere = false;
        for (int j = 0; j <= last; ++j) {
            bool left = lo<c[j], right = hi> c[j];
            if (lo == hi && lo == c[j]) {
                left = FlatGoesLeft(c[j], j, last, a, b, coplanar);
                right = !left;
            }
            counts.left[j] += left;
            counts.right[j] += right;
            anywhere = anywhere || left || right;
        }
        counts.lost += !anywhere;
    }
    return counts;
}

// Candidate lists and side counts of every sweep, over bin counts from 1 to 256 and with
// clipped and unclipped extents; a lost triangle or a stale bin index would show here.
TEST(SplitSearch, SideCountsMatchBruteForce)
{
    Generator random(5);
    for (int bins : {1, 2, 7, 127, 256}) {
        for (int unclipped : {0, 1}) {
            for (int cell = 0; cell < 12; ++cell) {
                Soup soup;
                const Boxd box = random.Cell(cell % 4 == 3 ? cell % 3 : -1);
                FillCell(soup, random, box, 40 + cell * 7);
                soup.builder.params.nbins = bins;
                soup.builder.params.activeProjectionsThreshold = unclipped;
                soup.BeginCell(box);
                for (int k = 0; k < 3; ++k) {
                    const double a = box.min[k], b = box.max[k];
                    if (b - a < 1.1920928955078125e-05) continue;
                    SCOPED_TRACE(testing::Message()
                                 << "bins " << bins << " unclipped " << unclipped << " cell " << cell << " axis " << k);
                    soup.builder.candidateCount = -1;
                    testing::internal::CaptureStdout();
                    soup.Sweep(box, k);
                    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
                    const int m = soup.builder.candidateCount;
                    ASSERT_GE(m, 1);
                    std::vector<double> c(soup.builder.candidatePosition, soup.builder.candidatePosition + m);
                    for (int j = 1; j < m; ++j) ASSERT_LT(c[j - 1], c[j]);

                    for (int i = 0; i < soup.Count() && unclipped; ++i) {
                        float lo = std::min({soup.Corner(i, 0)[k], soup.Corner(i, 1)[k], soup.Corner(i, 2)[k]});
                        float hi = std::max({soup.Corner(i, 0)[k], soup.Corner(i, 1)[k], soup.Corner(i, 2)[k]});
                        ASSERT_EQ(soup.low[i], std::clamp(double(lo), a, b));
                        ASSERT_EQ(soup.high[i], std::clamp(double(hi), a, b));
                    }
                    BruteCounts truth = Classify(soup, c, a, b);
                    EXPECT_EQ(truth.lost, 0);
                    EXPECT_EQ(std::vector<int>(soup.builder.leftCount, soup.builder.leftCount + m), truth.left);
                    EXPECT_EQ(std::vector<int>(soup.builder.rightCount, soup.builder.rightCount + m), truth.right);
                }
            }
        }
    }
}

struct Search {
    int axis = -1;
    double position = 0;
    double centres[3] = {0, 0, 0};
    std::vector<unsigned char> left, right;
    int nLeft = -1, nRight = -1;
    float costRatio = 0;
};

Search FindSplit(Soup& soup, const Boxd& box, int axis = -1, double position = 0, int given = 0, int flatAxes = 0)
{
    Search s;
    s.axis = axis;
    s.position = position;
    s.left.assign(std::max(1, soup.Count()), 9);
    s.right.assign(std::max(1, soup.Count()), 9);
    soup.builder.triangleIndices = soup.indices.data();
    soup.builder.currentList = &soup.list;
    soup.builder.FindBestSplit(soup.vertices.data(), static_cast<int>(soup.vertices.size()), soup.Count(), box,
                               flatAxes, 0, s.axis, s.position, s.centres, s.left.data(), s.right.data(), s.nLeft,
                               s.nRight, s.costRatio, given);
    return s;
}

// The chosen split against the polygon clip: a triangle is on the left exactly when some of
// it lies below the plane, on the right when some lies above; the ratio is the closed-form
// surface-area cost of the two children over the leaf's.
TEST(SplitSearch, ChosenSplitClassifiesLikeThePolygonClip)
{
    Generator random(11);
    int splits = 0;
    for (int cell = 0; cell < 60; ++cell) {
        Soup soup;
        const Boxd box = random.Cell();
        FillCell(soup, random, box, 5 + cell);
        Search s = FindSplit(soup, box);
        if (s.axis < 0) continue;
        ++splits;
        const int k = s.axis, n = soup.Count();
        int left = 0, right = 0;
        for (int i = 0; i < n; ++i) {
            const Vec3f corners[3] = {soup.Corner(i, 0), soup.Corner(i, 1), soup.Corner(i, 2)};
            auto range = ClippedRange(corners, box, k);
            ASSERT_TRUE(range);
            ASSERT_TRUE(s.left[i] || s.right[i]) << i;
            constexpr double kTolerance = 1e-9;
            // Ends within the tolerance of the plane may go either way.
            if (std::fabs(range->first - s.position) > kTolerance) {
                EXPECT_EQ(bool(s.left[i]), range->first < s.position) << i;
            }
            if (std::fabs(range->second - s.position) > kTolerance) {
                EXPECT_EQ(bool(s.right[i]), range->second > s.position) << i;
            }
            left += s.left[i];
            right += s.right[i];
        }
        EXPECT_EQ(s.nLeft, left);
        EXPECT_EQ(s.nRight, right);

        const KDTreeBuildParams p;
        const KxVec3<double> e = box.Extent();
        const double e1 = e[(k + 1) % 3], e2 = e[(k + 2) % 3];
        const double dl = s.position - box.min[k], dr = box.max[k] - s.position;
        const double tri = static_cast<double>(p.avgTriProcessing), rec = static_cast<double>(p.avgRecProcessing);
        const double half = e.x * e.y + e.y * e.z + e.z * e.x;
        const double leaf = (n * tri + rec) * half;
        double cost =
            (left * tri + rec) * (e1 * e2 + e1 * dl + e2 * dl) + (right * tri + rec) * (e1 * e2 + e1 * dr + e2 * dr);
        if (left == 0 || right == 0) cost *= double(p.spaceBias);
        cost += half * rec - leaf;
        EXPECT_FLOAT_EQ(s.costRatio, static_cast<float>(cost / leaf));
    }
    EXPECT_GT(splits, 40);
}

// Triangles lying in one plane x = c inside a cell from 0 to 10: the plane is the only
// candidate; they go left in the lower half and right from the middle up.
TEST(SplitSearch, CoplanarTrianglesGoToOneSide)
{
    const Boxd box{{0, 0, 0}, {10, 10, 10}};
    struct Case {
        float plane;
        int nLeft, nRight;
    };
    for (const Case& c : {Case{4, 3, 0}, Case{5, 0, 3}, Case{6, 0, 3}}) {
        Soup soup;
        soup.Add({c.plane, 1, 1}, {c.plane, 2, 1}, {c.plane, 1, 2});
        soup.Add({c.plane, 5, 5}, {c.plane, 9, 5}, {c.plane, 5, 9});
        soup.Add({c.plane, 3, 7}, {c.plane, 4, 8}, {c.plane, 2, 9});
        Search s = FindSplit(soup, box, 0);
        ASSERT_EQ(s.axis, 0);
        EXPECT_EQ(s.position, c.plane);
        EXPECT_EQ(s.nLeft, c.nLeft);
        EXPECT_EQ(s.nRight, c.nRight);
        EXPECT_EQ(soup.builder.candidateCount, 1);
    }
}

TEST(SplitSearch, CellsWithoutACandidate)
{
    // No triangles: no split, and no centre candidates either.
    Soup empty;
    Search s = FindSplit(empty, Boxd{{0, 0, 0}, {1, 1, 1}});
    EXPECT_EQ(s.axis, -1);
    for (double centre : s.centres) EXPECT_EQ(centre, DBL_MAX);

    // An axis thinner than the limit is never split.
    Soup thin;
    thin.Add({0, 0.1f, 0.1f}, {1e-6f, 0.9f, 0.2f}, {0, 0.5f, 0.9f});
    s = FindSplit(thin, Boxd{{0, 0, 0}, {1e-6, 1, 1}}, 0);
    EXPECT_EQ(s.axis, -1);
}

// A triangle that maps onto itself under x -> y -> z -> x prices every axis the same: the
// lowest axis wins the tie.
TEST(SplitSearch, EqualCostsKeepTheLowestAxis)
{
    Soup soup;
    soup.Add({0.1f, 0.2f, 0.3f}, {0.2f, 0.3f, 0.1f}, {0.3f, 0.1f, 0.2f});
    Search s = FindSplit(soup, Boxd{{0, 0, 0}, {1, 1, 1}});
    EXPECT_EQ(s.axis, 0);
}

// A given split moves to the nearest candidate, the lower one on a tie.
TEST(SplitSearch, GivenSplitTakesTheNearestCandidate)
{
    const Boxd box{{0, 0, 0}, {10, 10, 10}};
    Soup soup;
    soup.Add({2, 1, 1}, {4, 2, 1}, {3, 1, 2});
    soup.Add({6, 5, 5}, {8, 9, 5}, {7, 5, 9});
    struct Case {
        double given, chosen;
    };
    for (const Case& c : {Case{3.9, 4}, Case{5.0, 4}, Case{5.1, 6}, Case{9.9, 8}}) {
        Search s = FindSplit(soup, box, 0, c.given, 1);
        ASSERT_EQ(s.axis, 0);
        EXPECT_EQ(s.position, c.chosen) << c.given;
    }
}

// With need_3D, or in a cell that is flat on some axis, no plane lies on the cell's faces,
// though triangles lie in them.
TEST(SplitSearch, FacePlanesAreRefusedWhenAsked)
{
    Generator random(3);
    for (int cell = 0; cell < 40; ++cell) {
        Soup soup;
        const Boxd box = random.Cell();
        FillCell(soup, random, box, 20);
        const float x = static_cast<float>(box.min[0]), y0 = static_cast<float>(box.min[1]),
                    z0 = static_cast<float>(box.min[2]);
        for (int i = 0; i < 6; ++i) soup.Add({x, y0, z0}, {x, y0 + 0.04f, z0}, {x, y0, z0 + 0.04f});
        const bool need3D = cell % 2 == 0;
        soup.builder.params.need3D = need3D;
        Search s = FindSplit(soup, box, -1, 0, 0, need3D ? 0 : 1);
        if (s.axis < 0) continue;
        EXPECT_GT(s.position, box.min[s.axis]);
        EXPECT_LT(s.position, box.max[s.axis]);
    }
}

}  // namespace
