// The balanced point tree against brute force: median selection against a sort, the tree's
// order invariant, the k-nearest and single-nearest searches against a scan in double
// precision, on scattered, clustered and coincident points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kxtrace/gi/PhotonTree.h"

namespace {

using namespace kx::gi;

/// Point sets of the cases: scattered, on a coarse lattice (many equal coordinates), and all
/// at one place.
enum class Spread { Scattered, Lattice, Coincident };

// The seed fixes the whole set, so a failing case can be repeated. The ids in power[0] run from 1
// to n; even the largest set here, 2^20 photons, stays inside the range where float holds every
// integer exactly.
std::vector<PhotonItem> Photons(int n, Spread spread, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> where(-5, 5);
    std::uniform_int_distribution<int> cell(0, 3);
    std::vector<PhotonItem> photons(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        PhotonItem& p = photons[static_cast<std::size_t>(i)];
        p = {};
        if (spread == Spread::Scattered) p.x = where(random), p.y = where(random), p.z = where(random);
        // Only 16 places are possible, 4 by 4 in x and y with z fixed, so the 700 photons of the
        // lattice case tie heavily on x and y and completely on z.
        if (spread == Spread::Lattice) p.x = static_cast<float>(cell(random)), p.y = static_cast<float>(cell(random)), p.z = 1;
        if (spread == Spread::Coincident) p.x = 0.25f, p.y = -1, p.z = 2;
        p.power[0] = static_cast<float>(i + 1);  // identifies the photon
    }
    return photons;
}

// The floats are widened before subtracting, so the reference distances do not carry
// single-precision rounding.
double Distance2(const PhotonItem& p, const float (&q)[3])
{
    const double dx = double(p.x) - double(q[0]), dy = double(p.y) - double(q[1]), dz = double(p.z) - double(q[2]);
    return dx * dx + dy * dy + dz * dz;
}

struct TreeCase {
    int n;
    Spread spread;
};

class PointTree : public testing::TestWithParam<TreeCase> {};

TEST_P(PointTree, SelectionMatchesASortAndLeavesTheRestAlone)
{
    const TreeCase c = GetParam();
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<PhotonItem> photons = Photons(c.n, c.spread, 7 + axis);
        // A strict inner range leaves records on both sides to watch: n = 1000 gives lo = 200, hi
        // = 858 and target = 419. Below n = 5 the range is the whole array.
        const int lo = c.n / 5, hi = c.n - c.n / 7, target = lo + (hi - lo) / 3;
        if (hi <= lo) continue;
        std::vector<float> sorted;
        for (int i = lo; i < hi; ++i) sorted.push_back(Coordinate(photons[i], axis));
        std::sort(sorted.begin(), sorted.end());
        const std::vector<PhotonItem> before = photons;
        PhotonQuery q;
        q.axis = axis;
        SelectPhotonMedian(q, photons.data(), lo, hi, target);
        // The sorted copy starts at lo, hence target - lo. Coordinates are compared, not ids,
        // because with ties any of the equal records may land on target.
        EXPECT_EQ(Coordinate(photons[target], axis), sorted[target - lo]);
        for (int i = lo; i < target; ++i) EXPECT_LE(Coordinate(photons[i], axis), Coordinate(photons[target], axis));
        for (int i = target + 1; i < hi; ++i) EXPECT_GE(Coordinate(photons[i], axis), Coordinate(photons[target], axis));
        for (int i = 0; i < c.n; ++i)
            if (i < lo || i >= hi) {
                // Ids are compared here, since among coincident photons a swap across the range's
                // border would not show in the coordinates.
                EXPECT_EQ(photons[i].power[0], before[i].power[0]);
            }
        // A permutation: every photon is still there once.
        std::vector<float> ids, was;
        for (int i = 0; i < c.n; ++i) ids.push_back(photons[i].power[0]), was.push_back(before[i].power[0]);
        std::sort(ids.begin(), ids.end());
        std::sort(was.begin(), was.end());
        EXPECT_EQ(ids, was);
    }
}

TEST_P(PointTree, EveryNodeSplitsItsRangeAtTheMedian)
{
    const TreeCase c = GetParam();
    std::vector<PhotonItem> photons = Photons(c.n, c.spread, 3);
    // Axis 9 marks a node as unwritten, so one that the build skipped fails the axis check below.
    // Nodes are numbered from 1 with children 2k and 2k + 1; halving keeps every visited number
    // below 2n, inside the 3n allotted.
    std::vector<PhotonNode> nodes(3 * static_cast<std::size_t>(c.n), PhotonNode{9, 0});
    PhotonQuery q;
    BuildPointTree(q, photons.data(), c.n, nodes.data());
    // Walk the ranges as the searches do.
    struct Range {
        int b, e, k;
    };
    std::vector<Range> open{{0, c.n, 1}};
    int written = 0;
    while (!open.empty()) {
        const Range r = open.back();
        open.pop_back();
        // A range of one point has no node, which for n = 1 includes the root.
        if (r.e - r.b < 2) continue;
        ++written;
        // The odd record goes right: a range of 5 splits into 2 and 3.
        const int m = r.b + (r.e - r.b) / 2;
        const PhotonNode& node = nodes[static_cast<std::size_t>(r.k)];
        ASSERT_LT(node.axis, 3);
        // The children's own selections move records within their ranges, but none across
        // the split.
        for (int i = r.b; i < r.e; ++i) {
            // Both sides admit equality, because records that tie with the split may lie on either
            // side of it.
            if (i < m) {
                EXPECT_LE(Coordinate(photons[i], node.axis), node.split);
            } else {
                EXPECT_GE(Coordinate(photons[i], node.axis), node.split);
            }
        }
        // A range of two has a node but only single points below it, so nothing more is pushed.
        if (r.e - r.b > 2) open.push_back({r.b, m, 2 * r.k}), open.push_back({m, r.e, 2 * r.k + 1});
    }
    EXPECT_EQ(written == 0, c.n < 2);
}

TEST_P(PointTree, SearchesEqualABruteForceScan)
{
    const TreeCase c = GetParam();
    std::vector<PhotonItem> photons = Photons(c.n, c.spread, 11);
    std::vector<PhotonNode> nodes(3 * static_cast<std::size_t>(c.n));
    PhotonQuery q;
    BuildPointTree(q, photons.data(), c.n, nodes.data());
    // The query names the tree it works on, and owns none of its nodes.
    const auto describes = [&] {
        EXPECT_EQ(q.points, photons.data());
        EXPECT_EQ(q.nodes, nodes.data());
        EXPECT_EQ(q.count, c.n);
        EXPECT_EQ(q.nodeCount, 0);
    };
    describes();
    EXPECT_GE(q.capacity, static_cast<int>(q.stack.size()));
    // Clearing what the build filled in makes the check after each search prove that the search
    // sets these fields itself.
    q.points = nullptr, q.nodes = nullptr, q.count = 0;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> where(-6, 6);
    for (int trial = 0; trial < 40; ++trial) {
        const float p[3] = {where(random), where(random), where(random)};
        // Every fourth trial has a radius that takes in every point, as no squared distance here
        // exceeds 3 * 11 * 11 = 363. The others cut off at distance 2 and may find few points or
        // none.
        const float r2 = trial % 4 == 0 ? 1e8f : 4.0f;
        std::vector<double> all;
        for (const PhotonItem& photon : photons)
            if (static_cast<float>(Distance2(photon, p)) < r2) all.push_back(Distance2(photon, p));
        std::sort(all.begin(), all.end());

        // k nearest: the same distances as the scan's k smallest below the radius.
        for (int k : {1, 50, 100}) {
            q.k = k;
            q.maxDist2 = r2;
            const float radius = SearchNearestPhotons(q, photons.data(), c.n, nodes.data(), p);
            describes();
            // Fewer than k is a valid result: three points within the radius and k = 50 give 3.
            const std::size_t expected = std::min<std::size_t>(all.size(), static_cast<std::size_t>(k));
            ASSERT_EQ(q.found, static_cast<int>(expected));
            std::vector<double> got;
            // The results occupy heap[1] to heap[found]. Their distances are worked out again from
            // the records, so a heap entry that names the wrong photon is noticed.
            for (int j = 1; j <= q.found; ++j) {
                got.push_back(Distance2(FoundRecord<PhotonItem>(q.heap[j]), p));
                if (2 * j <= q.found) {
                    EXPECT_GE(q.heap[j].dist2, q.heap[2 * j].dist2);  // a max-heap
                }
            }
            std::sort(got.begin(), got.end());
            // Distances are compared rather than photons, since ties leave the choice open. The
            // tolerance is absolute near zero and relative further out: 1e-4 at 0, about 0.01 at
            // 100.
            for (std::size_t j = 0; j < expected; ++j) EXPECT_NEAR(got[j], all[j], 1e-4 * (1 + all[j]));
            // Once k photons are held, the returned squared radius is that of the farthest one, at
            // the top of the heap; with fewer it stays the radius asked for.
            EXPECT_EQ(radius, q.found == k ? q.heap[1].dist2 : r2);
        }

        // Single nearest: the scan's nearest, or none.
        const int nearest = NearestRecord(photons.data(), c.n, nodes.data(), p, r2);
        if (all.empty()) {
            EXPECT_EQ(nearest, -1);
        } else {
            ASSERT_GE(nearest, 0);
            EXPECT_NEAR(Distance2(photons[nearest], p), all.front(), 1e-4 * (1 + all.front()));
        }
    }
}

// The sizes 1, 2 and 3 cover no node, a single node and an uneven split; they also hold fewer
// points than k = 50 and 100 ask for.
INSTANTIATE_TEST_SUITE_P(Sets, PointTree,
                         testing::Values(TreeCase{1, Spread::Scattered}, TreeCase{2, Spread::Scattered},
                                         TreeCase{3, Spread::Scattered}, TreeCase{1000, Spread::Scattered},
                                         TreeCase{700, Spread::Lattice}, TreeCase{300, Spread::Coincident}));

TEST(PointTreeSearch, APointExactlyAtTheRadiusIsNotFound)
{
    std::vector<PhotonItem> photons = Photons(2, Spread::Scattered, 1);
    photons[0].x = 3, photons[0].y = photons[0].z = 0;
    photons[1].x = 10, photons[1].y = photons[1].z = 0;
    std::vector<PhotonNode> nodes(6);
    PhotonQuery q;
    BuildPointTree(q, photons.data(), 2, nodes.data());
    const float p[3] = {0, 0, 0};
    // The nearer photon lies at squared distance 3 * 3 = 9, exact in float, so only a strict
    // comparison leaves it out. The other, at 100, is outside in any case.
    q.maxDist2 = 9;
    SearchNearestPhotons(q, photons.data(), 2, nodes.data(), p);
    EXPECT_EQ(q.found, 0);
    EXPECT_EQ(NearestRecord(photons.data(), 2, nodes.data(), p, 9.0f), -1);
    // The slightly larger radius admits the nearer photon, which shows that the limit alone kept
    // it out before. The index refers to the array as the build left it.
    EXPECT_EQ(NearestRecord(photons.data(), 2, nodes.data(), p, 9.0001f), 0);
}

TEST(PointTreeSelection, StaysFastOnAMillionEqualCoordinates)
{
    // Two-way partitions take a pass per record here; the three-way one takes one pass.
    std::vector<PhotonItem> photons = Photons(1 << 20, Spread::Coincident, 1);
    std::vector<PhotonNode> nodes(3 * photons.size());
    PhotonQuery q;
    BuildPointTree(q, photons.data(), static_cast<int>(photons.size()), nodes.data());
    // The root covers the whole array, so its median position is size / 2 = 524288. The speed
    // itself shows only in how long the test runs.
    EXPECT_EQ(nodes[1].split, Coordinate(photons[photons.size() / 2], nodes[1].axis));
}

}  // namespace
