// The beam entry-point search and the leaf examination against brute force in double
// precision: every ray inside a beam finds its nearest hit among the records below the entry
// node, and a null entry means that every ray misses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <set>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"
#include "support/TestScenes.h"
#include "traversal/PacketLanes.h"

namespace {

using kxtest::Triangle;

/// The tree's own geometry (vertices may have been snapped for quads) in double precision.
struct Geometry {
    const KxSceneKDTree& tree;
    std::vector<Triangle> triangles;

    explicit Geometry(const KxSceneKDTree& t) : tree(t)
    {
        for (int i = 0; i < t.triangleCount; ++i) {
            const int* v = t.triIndices + 4 * i;
            triangles.push_back({t.vertices[v[0]], t.vertices[v[1]], t.vertices[v[2]]});
        }
    }

    /// Distance beyond `after` to record r, its edges moved out by `margin` (relative), or inf.
    double Distance(int r, const KxVec3d& o, const KxVec3d& d, double margin, double after) const
    {
        if (r < tree.triangleCount) {
            const double t = kxtest::RayTriangle(o, d, triangles[static_cast<size_t>(r)], margin);
            return t > after ? t : double(INFINITY);
        }
        const TriAccelQuad& q = tree.records[r].quad;
        const double t = (static_cast<double>(q.position) - o[q.k]) / d[q.k];
        if (!(t > after)) return HUGE_VAL;
        const double pu = o[q.u] + t * d[q.u], pv = o[q.v] + t * d[q.v];
        const double u0 = static_cast<double>(q.uMin), u1 = static_cast<double>(q.uMax), v0 = static_cast<double>(q.vMin), v1 = static_cast<double>(q.vMax);
        const double mu = margin * (u1 - u0), mv = margin * (v1 - v0);
        const bool in = pu >= u0 - mu && pu <= u1 + mu && pv >= v0 - mv && pv <= v1 + mv;
        return in ? t : double(INFINITY);
    }

    template <class Records>
    double Nearest(const Records& records, const KxVec3d& o, const KxVec3d& d, double margin, double after,
                   int ignore = -1) const
    {
        double best = HUGE_VAL;
        for (int r : records)
            if (r != ignore) best = std::min(best, Distance(r, o, d, margin, after));
        return best;
    }

    std::vector<int> All() const
    {
        std::vector<int> all(static_cast<size_t>(tree.triangleCount + tree.quadsUsed));
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        return all;
    }
};

/// Every record listed in a leaf of the subtree at `node`.
void RecordsBelow(HandleKDTree node, std::set<int>& out)
{
    if (node->IsInner()) {
        RecordsBelow(node->Left(), out);
        RecordsBelow(node->Right(), out);
    } else if (node->IsQuadLeaf()) {
        out.insert(node->Items()[0]);
    } else {
        for (int i = 0; i < node->LeafCount(); ++i) out.insert(node->Items()[i]);
    }
}

/// A tile's beam: four corner directions around a view direction, in lane order (0, 0),
/// (1, 0), (0, 1), (1, 1), and the rays between them.
struct Beam {
    KxVec3f corner[4];

    KxVec3f Inside(float s, float t) const
    {
        const KxVec3f top = corner[0] * (1 - s) + corner[1] * s, bottom = corner[2] * (1 - s) + corner[3] * s;
        return top * (1 - t) + bottom * t;
    }

    /// Some beams lie in a coordinate plane: a zero component (either sign) in all corners.
    static Beam Random(std::mt19937& random, int round)
    {
        std::uniform_real_distribution<float> u(-1, 1), spread(0.005f, 0.3f);
        KxVec3f view{u(random), u(random), u(random)};
        const KxVec3f side{view.y, -view.x, 0.3f}, up = Cross(view, side);
        const float a = spread(random);
        Beam b;
        for (int c = 0; c < 4; ++c) {
            b.corner[c] = view + side * (c & 1 ? a : -a) + up * (c & 2 ? a : -a);
            if (round % 5 == 4) b.corner[c].z = round % 10 == 4 ? 0.0f : -0.0f;
        }
        return b;
    }

    /// True when every axis has one sign bit over the four corners.
    bool SharesSigns() const
    {
        for (int a = 0; a < 3; ++a)
            for (int c = 1; c < 4; ++c)
                if (std::signbit(corner[c][a]) != std::signbit(corner[0][a])) return false;
        return true;
    }
};

struct Outcome {
    int code;
    HandleKDTree node;
    TKxBox<float> box;
};

const TKxBox<float> kUntouched{{-7, -7, -7}, {-7, -7, -7}};

Outcome Search(const KxSceneKDTree& tree, const KxVec3f& eye, const Beam& beam, const float* start = nullptr,
               int ignore = -1)
{
    alignas(16) KxSSEIBlock block;
    kx::PresetHits(block);
    block.origin = kx::Splat(eye);
    KxSSEVec3f dirs;
    for (int c = 0; c < 4; ++c) kxtest::SetLane(dirs, c, beam.corner[c]);
    if (start)
        for (int c = 0; c < 4; ++c) block.hit[0].t[c] = start[c];
    Outcome out{0, tree.Root(), kUntouched};
    out.code = start ? tree.FindRefSubtree(block, &block.origin, &dirs, out.node, tree.box, out.box, ignore)
                     : tree.FindSubtree(block, &block.origin, &dirs, out.node, tree.box, out.box);
    return out;
}

/// The rays of the beam that the check follows: the corners and a grid between them.
template <class Check>
void ForRaysOf(const Beam& beam, Check check)
{
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) check(beam.Inside(0.25f * static_cast<float>(i), 0.25f * static_cast<float>(j)));
}

void ExpectEntryHoldsTheHits(const Geometry& geometry, const Outcome& out, const KxVec3f& eye, const Beam& beam,
                             const std::vector<int>& all)
{
    std::set<int> below;
    if (out.node) RecordsBelow(out.node, below);
    if (out.node && out.node->IsLeaf()) {
        EXPECT_EQ(out.box, kUntouched) << "a leaf leaves the box alone";
    }
    ForRaysOf(beam, [&](const KxVec3f& d) {
        const KxVec3d o = eye.As<double>(), dd = d.As<double>();
        const double truth = geometry.Nearest(all, o, dd, -1e-3, 0);
        if (std::isinf(truth)) return;
        ASSERT_NE(out.node, nullptr) << "a null entry, but a ray hits at " << truth;
        const double found = geometry.Nearest(below, o, dd, 1e-3, 0);
        EXPECT_LE(found, truth + 1e-3 * (1 + truth)) << "code " << out.code;
    });
}

class BeamSearch : public ::testing::TestWithParam<std::vector<const char*>> {};

TEST_P(BeamSearch, EveryRayOfTheBeamFindsItsHitBelowTheEntryNode)
{
    KxWorld world;
    const std::vector<const char*>& settings = GetParam();
    for (const char* s : settings) world.parser.AddSetting(s);
    auto tree = kxtest::BuildTree(kxtest::Room(6, 300, 21), world);
    ASSERT_NE(tree, nullptr);
    const Geometry geometry(*tree);
    const std::vector<int> all = geometry.All();

    std::mt19937 random(17);
    std::uniform_real_distribution<float> where(0.3f, 9.7f);
    std::set<int> codes;
    int leaves = 0, inner = 0;
    for (int round = 0; round < 300; ++round) {
        const Beam beam = Beam::Random(random, round);
        if (!beam.SharesSigns()) continue;
        const KxVec3f eye{where(random), where(random), where(random)};
        const Outcome out = Search(*tree, eye, beam);
        codes.insert(out.code);
        (out.node && out.node->IsLeaf() ? leaves : inner) += 1;
        ExpectEntryHoldsTheHits(geometry, out, eye, beam, all);
    }
    EXPECT_GT(leaves, 10);
    EXPECT_GT(inner, 10);
    if (tree->quadsUsed > 0) {
        EXPECT_TRUE(codes.count(-2)) << "some beam faces one quad";
    }
}

TEST_P(BeamSearch, AMirroredBeamFindsItsHitsBeyondTheMirrorBelowTheEntryNode)
{
    KxWorld world;
    for (const char* s : GetParam()) world.parser.AddSetting(s);
    auto tree = kxtest::BuildTree(kxtest::Room(6, 300, 21), world);
    ASSERT_NE(tree, nullptr);
    const Geometry geometry(*tree);
    const std::vector<int> all = geometry.All();

    // An eye looks down at the floor z = 0; the mirrored beam starts from the eye's image
    // below the floor and begins where it crosses the floor, which it ignores when it is a quad.
    std::mt19937 random(29);
    std::uniform_real_distribution<float> where(2.0f, 8.0f), height(0.5f, 9.5f), u(-0.6f, 0.6f);
    for (int round = 0; round < 150; ++round) {
        const KxVec3f eye{where(random), where(random), height(random)};
        Beam beam;
        const KxVec3f view{u(random), u(random), 1};
        const float a = 0.02f + 0.1f * static_cast<float>(round % 3);
        for (int c = 0; c < 4; ++c) beam.corner[c] = view + KxVec3f{c & 1 ? a : -a, c & 2 ? a : -a, 0};
        if (!beam.SharesSigns()) continue;
        const KxVec3f image{eye.x, eye.y, -eye.z};
        const KxVec3f centreOnFloor = image + view * eye.z;
        float start[4];
        for (int c = 0; c < 4; ++c) start[c] = eye.z / beam.corner[c].z;
        // The mirror is the floor quad under the whole beam; a beam over several is no mirror's.
        int ignore = -1;
        bool oneMirror = tree->quadsUsed == 0;
        for (int q = tree->triangleCount; q < tree->triangleCount + tree->quadsUsed; ++q) {
            const TriAccelQuad& r = tree->records[q].quad;
            const auto onIt = [&](const KxVec3f& p) {
                return p[r.u] >= r.uMin && p[r.u] <= r.uMax && p[r.v] >= r.vMin && p[r.v] <= r.vMax;
            };
            if (r.k != 2 || r.position != 0 || !onIt(centreOnFloor)) continue;
            ignore = q;
            oneMirror = true;
            for (int c = 0; c < 4; ++c) oneMirror &= onIt(image + beam.corner[c] * start[c]);
        }
        if (!oneMirror) continue;
        const Outcome out = Search(*tree, image, beam, start, ignore);
        std::set<int> below;
        if (out.node) RecordsBelow(out.node, below);
        ForRaysOf(beam, [&](const KxVec3f& d) {
            const KxVec3d o = image.As<double>(), dd = d.As<double>();
            const double after = (static_cast<double>(eye.z) / static_cast<double>(d.z)) * (1 + 1e-4) + 1e-4;
            const double truth = geometry.Nearest(all, o, dd, -1e-3, after, ignore);
            if (std::isinf(truth)) return;
            ASSERT_NE(out.node, nullptr);
            EXPECT_LE(geometry.Nearest(below, o, dd, 1e-3, after, ignore), truth + 1e-3 * (1 + truth));
        });
    }
}

/// The tree of `scene` with every vertex moved by `move`, built with plane records.
template <class Move>
std::unique_ptr<KxSceneKDTree> MovedWithPlaneRecords(kxtest::Scene scene, KxWorld& world, Move move)
{
    for (Triangle& t : scene)
        for (KxVec3f* p : {&t.a, &t.b, &t.c}) *p = move(*p);
    world.parser.AddSetting("meta");
    return kxtest::BuildTree(scene, world);
}

TEST(BeamSearchTurned, AMirroredBeamInATurnedRoomWithPlaneRecordsFindsItsHitsBelowTheEntryNode)
{
    // The room turned in three dimensions, so that the plane records of its leaves lie
    // askew and a corner ray meets a slab face behind its start while the rays between the
    // corners still reach the leaf. The floor is the mirror; beams rise from the eye's image.
    const KxVec3d c{5, 5, 5}, axis = KxVec3d{0.3, -0.5, 0.8} * (1 / std::sqrt(0.98));
    const double cs = std::cos(0.45), sn = std::sin(0.45);
    auto turn = [&](const KxVec3d& p) { return p * cs + Cross(axis, p) * sn + axis * (Dot(axis, p) * (1 - cs)); };
    KxWorld world;
    auto tree = MovedWithPlaneRecords(kxtest::Room(6, 300, 21), world,
                                      [&](const KxVec3f& p) { return (c + turn(p.As<double>() - c)).As<float>(); });
    ASSERT_NE(tree, nullptr);
    const Geometry geometry(*tree);
    const std::vector<int> all = geometry.All();
    const KxVec3d up = turn({0, 0, 1}), floor = c + turn(KxVec3d{0, 0, 0} - c);

    std::mt19937 random(31);
    std::uniform_real_distribution<float> where(2.0f, 8.0f), height(0.5f, 9.5f), u(-0.6f, 0.6f);
    int checked = 0;
    for (int round = 0; round < 2000; ++round) {
        const KxVec3d eyeLocal{static_cast<double>(where(random)), static_cast<double>(where(random)),
                               static_cast<double>(height(random))};
        const KxVec3f view{u(random), u(random), 1};
        const float a = 0.02f + 0.1f * static_cast<float>(round % 3);
        Beam beam;
        for (int k = 0; k < 4; ++k)
            beam.corner[k] = turn((view + KxVec3f{k & 1 ? a : -a, k & 2 ? a : -a, 0}).As<double>()).As<float>();
        if (!beam.SharesSigns()) continue;
        const KxVec3f image = (c + turn(KxVec3d{eyeLocal.x, eyeLocal.y, -eyeLocal.z} - c)).As<float>();
        // Where each ray leaves the mirror: its distance to the floor's plane.
        auto toFloor = [&](const KxVec3f& d) { return Dot(floor - image.As<double>(), up) / Dot(d.As<double>(), up); };
        float start[4];
        for (int k = 0; k < 4; ++k) start[k] = static_cast<float>(toFloor(beam.corner[k]));
        const Outcome out = Search(*tree, image, beam, start, -1);
        std::set<int> below;
        if (out.node) RecordsBelow(out.node, below);
        ForRaysOf(beam, [&](const KxVec3f& d) {
            const KxVec3d o = image.As<double>(), dd = d.As<double>();
            const double after = toFloor(d) * (1 + 1e-4) + 1e-4;
            const double truth = geometry.Nearest(all, o, dd, -1e-3, after);
            if (std::isinf(truth)) return;
            ++checked;
            ASSERT_NE(out.node, nullptr);
            EXPECT_LE(geometry.Nearest(below, o, dd, 1e-3, after), truth + 1e-3 * (1 + truth)) << "round " << round;
        });
    }
    EXPECT_GT(checked, 10000);
}

TEST(BeamSearchTurned, AMirroredBeamAcrossALeaningWallsPlaneFindsTheWallBeyondTheMirror)
{
    // A room open above, sheared so that its wall x = 10 leans out by `lean` per unit of
    // height, its plane askew to the axes. The floor z = 0 is the mirror. Each beam rises
    // from the image of an eye near the wall, below the floor and just outside the wall's
    // plane, and the wall's slope lies between its corners' slopes: the corner that turns
    // away from the wall meets the plane behind the origin, the one that turns towards it
    // meets the plane before the floor, and the rays between, nearly parallel to the wall,
    // reach it beyond the floor. With no ceiling, the beam meets no leaf besides the wall's
    // own but those at the wall's foot, so an entry node that leaves the wall out loses them.
    const float lean = 0.2f;
    kxtest::Scene scene = kxtest::Room(6, 0, 21);
    std::erase_if(scene, [](const Triangle& t) { return t.a.z == 10 && t.b.z == 10 && t.c.z == 10; });
    KxWorld world;
    auto tree = MovedWithPlaneRecords(std::move(scene), world, [&](KxVec3f p) {
        p.x += lean * p.z;
        return p;
    });
    ASSERT_NE(tree, nullptr);
    const Geometry geometry(*tree);
    const std::vector<int> all = geometry.All();
    // The wall's leaves (their triangles lie at x >= 10) carry plane records.
    int wallRecords = 0;
    const auto count = [&](const auto& self, HandleKDTree node) -> void {
        if (node->IsInner()) {
            self(self, node->Left()), self(self, node->Right());
        } else if (!node->IsEmptyLeaf() && HeaderOf(node)->meta.words[3] >= 0 && HeaderOf(node)->box[0] >= 10) {
            ++wallRecords;
        }
    };
    count(count, tree->Root());
    ASSERT_GT(wallRecords, 0);

    // The image's depth below the floor and distance outside the wall's plane (along x), and
    // the x slopes of the corners; every direction rises, so a ray meets the floor at `depth`.
    struct Case {
        float depth, outside, nearSlope, farSlope;
    };
    const Case cases[] = {{0.5f, 0.01f, 0.1f, 0.21f}, {2, 0.05f, 0.16f, 0.23f}, {4, 0.2f, 0.1f, 0.25f}};
    int wallHits = 0;  // every hit beyond the floor is on the leaning wall
    for (const Case& k : cases) {
        const KxVec3f image{10 - lean * k.depth + k.outside, 5, -k.depth};
        Beam beam;
        for (int c = 0; c < 4; ++c) beam.corner[c] = {c & 1 ? k.farSlope : k.nearSlope, c & 2 ? 0.06f : 0.02f, 1};
        float start[4];
        std::fill(start, start + 4, k.depth);
        const Outcome out = Search(*tree, image, beam, start);
        std::set<int> below;
        if (out.node) RecordsBelow(out.node, below);
        ForRaysOf(beam, [&](const KxVec3f& d) {
            const KxVec3d o = image.As<double>(), dd = d.As<double>();
            const double after = static_cast<double>(k.depth) * (1 + 1e-4) + 1e-4;
            const double truth = geometry.Nearest(all, o, dd, -1e-3, after);
            if (std::isinf(truth)) return;
            ++wallHits;
            ASSERT_NE(out.node, nullptr);
            EXPECT_LE(geometry.Nearest(below, o, dd, 1e-3, after), truth + 1e-3 * (1 + truth))
                << "beam " << &k - cases << " slope " << d.x;
        });
    }
    EXPECT_GE(wallHits, 15);
}

INSTANTIATE_TEST_SUITE_P(Trees, BeamSearch,
                         ::testing::Values(std::vector<const char*>{}, std::vector<const char*>{"quads"},
                                           std::vector<const char*>{"meta"},
                                           std::vector<const char*>{"quads", "meta"}),
                         [](const auto& param) {
                             std::string name = "plain";
                             for (const char* s : param.param) name += std::string("_") + s;
                             return name;
                         });

TEST(BeamSearchOutcomes, ABeamThatReachesNothingGivesNoNodeAndLeavesTheBox)
{
    KxWorld world;
    auto tree = kxtest::BuildTree({{{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}}, world);
    ASSERT_NE(tree, nullptr);
    Beam away;
    for (int c = 0; c < 4; ++c) away.corner[c] = {-1.0f - 0.01f * static_cast<float>(c), -1, -1};
    const Outcome out = Search(*tree, {0.5f, 0.5f, 0.5f}, away);
    EXPECT_EQ(out.code, 1);
    EXPECT_EQ(out.node, nullptr);
    EXPECT_EQ(out.box, kUntouched);
}

// ---- Leaf examination ----

TEST(ExamineLeaf, EveryRayOfAPacketGetsItsNearestHitOnTheLeafsRecords)
{
    // A tile of rays from one eye against a few triangles, one small enough to sit inside the
    // beam between the corner rays, one beside it and one that covers it all.
    const kxtest::Scene scene = {
        {{-5, -5, 10}, {5, -5, 10}, {0, 5, 10}},              // behind everything, covers the beam
        {{0.08f, 0.08f, 4}, {0.16f, 0.08f, 4}, {0.12f, 0.16f, 4}},  // tiny, inside the beam
        {{3, 3, 5}, {4, 3, 5}, {3, 4, 5}},                    // beside the beam
        {{-1, -1, 6}, {1, -1, 6}, {-1, 1, 6}},                // in front of the far one, partly
    };
    KxWorld world;
    auto tree = kxtest::BuildTree(scene, world);
    ASSERT_NE(tree, nullptr);
    const int list[] = {0, 1, 2, 3};

    alignas(16) KxSSEIBlock block;
    kx::PresetHits(block);
    block.origin = kx::Splat({0, 0, 0});
    const float step = 0.03f;
    for (int g = 0; g < 4; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            // Group 0 the corners of the 4 x 4 tile, the other groups its inner rays.
            const int row = g == 0 ? (lane & 2 ? 3 : 0) : g, column = g == 0 ? (lane & 1 ? 3 : 0) : lane;
            kxtest::SetLane(block.group[g].dir, lane,
                            {step * static_cast<float>(column), step * static_cast<float>(row), 1});
        }
    tree->ExamineLeafEyeRaysTri(block, list, 4);
    EXPECT_EQ(block.packetCode, -1);
    for (int g = 0; g < 4; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            const KxVec3f d = kxtest::Lane(block.group[g].dir, lane);
            const kxtest::Bracket want = kxtest::Expected(scene, {0, 0, 0}, d);
            EXPECT_TRUE(want.Admits(block.hit[g].t[lane])) << g << " " << lane << " t " << block.hit[g].t[lane];
        }
}

TEST(ExamineLeaf, AQuadLeafGivesTheCornersThePlaneDistanceOnTheRectangleOrEverywhere)
{
    KxWorld world;
    world.parser.AddSetting("quads");
    auto tree = kxtest::BuildTree(kxtest::Room(2, 0, 1), world);
    ASSERT_NE(tree, nullptr);
    ASSERT_GT(tree->quadsUsed, 0);
    // Some quad leaf, and an eye 4 units in front of the middle of its rectangle.
    std::vector<HandleKDTree> pending{tree->Root()};
    HandleKDTree node = nullptr;
    while (!node && !pending.empty()) {
        HandleKDTree at = pending.back();
        pending.pop_back();
        if (at->IsInner()) pending.insert(pending.end(), {at->Left(), at->Right()});
        else if (at->IsQuadLeaf()) node = at;
    }
    ASSERT_NE(node, nullptr);
    const TriAccelQuad& q = tree->records[node->Items()[0]].quad;
    const float toward = q.position > 5 ? 1.0f : -1.0f;  // from the eye to the plane
    KxVec3f eye;
    eye[q.k] = q.position - 4 * toward;
    eye[q.u] = 0.5f * (q.uMin + q.uMax);
    eye[q.v] = 0.5f * (q.vMin + q.vMax);
    KxVec3f lanes[4];
    lanes[0][q.k] = toward, lanes[0][q.u] = 0, lanes[0][q.v] = 0;                       // the middle
    lanes[1][q.k] = 2 * toward, lanes[1][q.u] = 0.1f, lanes[1][q.v] = 0.1f;             // on it, farther
    lanes[2][q.k] = toward, lanes[2][q.u] = 40, lanes[2][q.v] = 0;                      // beside it
    lanes[3][q.k] = -toward, lanes[3][q.u] = 0, lanes[3][q.v] = 0;                      // away from it

    alignas(16) KxSSEIBlock block;
    kx::PresetHits(block);
    block.origin = kx::Splat(eye);
    KxSSEVec3f dirs;
    for (int lane = 0; lane < 4; ++lane) kxtest::SetLane(dirs, lane, lanes[lane]);
    for (int test : {0, 1}) {
        tree->ExamineLeafEyeRaysGen(node, block, dirs, test);
        for (int lane = 0; lane < 4; ++lane) {
            const float plane = (q.position - eye[q.k]) / lanes[lane][q.k];
            const KxVec3f p = eye + lanes[lane] * plane;
            const bool onRectangle = p[q.u] >= q.uMin && p[q.u] <= q.uMax && p[q.v] >= q.vMin && p[q.v] <= q.vMax;
            const float want = test == 0 || onRectangle ? plane : FLT_MAX;
            EXPECT_NEAR(block.hit[0].t[lane], want, 1e-5f * std::fabs(want)) << "test " << test << " lane " << lane;
        }
    }
}

}  // namespace
