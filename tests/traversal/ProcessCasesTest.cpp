// Hand-worked cases of the Process kernels: a ray through the shared edge of two triangles,
// the occluder cache, quads that cover part of a packet, idle lanes on a quad's plane, beams
// without extent on an axis, and the dispatchers' choices.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>

#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/Rays.h"
#include "ProcessFixtures.h"

namespace {

using namespace process_test;

/// The unit square at z = 0, split on its diagonal from (0, 0) to (1, 1).
Scene DiagonalSquare()
{
    return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
}

/// Fills all 16 rays of both areas with one ray and points every start field at the root.
void OneRay(KxSSEIBlock& block, const KxSceneKDTree& tree, const KxVec3f& o, const KxVec3f& d)
{
    block.origin = block.second.origin = kx::Splat(o);
    for (int g = 0; g < 4; ++g) {
        block.group[g].dir = block.second.group[g].dir = kx::Splat(d);
        block.group[g].org = block.second.group[g].org = kx::Splat(o);
        block.invDir[g] = kx::Reciprocals(block.group[g].dir);
    }
    block.eyeNode = block.startNode = tree.Root();
    block.clipBox = &tree.box;
    block.octant = -1;
    block.packetCode = -1;
    block.leafCode = -1;
}

struct Answer {
    float t;
    int id;
};

/// Every nearest-hit kernel and C-free entry, run on a packet of 16 copies of one ray; the
/// answer of ray 6 (group 1, lane 2).
const std::vector<std::pair<const char*, std::function<void(const KxSceneKDTree&, KxSSEIBlock&)>>>& NearestKernels()
{
    static const std::vector<std::pair<const char*, std::function<void(const KxSceneKDTree&, KxSSEIBlock&)>>> kernels =
        {
            {"Eye Universal", [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4Universal(b, 1); }},
            {"Eye 4x4", [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4(b); }},
            {"Eye Omni", [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4Omni(b); }},
            {"Eye Frustum", [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4Frustum(b); }},
            {"Eye Complete", [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye4x4Complete(b); }},
            {"Eye 4x1", [](const KxSceneKDTree& t, KxSSEIBlock& b) { TraverseGroupCoherent(b, t, 4); }},
            {"Eye 1x1", [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessEye1x1(b); }},
            {"All Universal", [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessAll4x4Universal(b, -1); }},
            {"All Omni", [](const KxSceneKDTree& t, KxSSEIBlock& b) { t.ProcessAll4x4Omni(b); }},
            {"All 4x1", [](const KxSceneKDTree& t, KxSSEIBlock& b) { ProcessAll4x1Split(b, t, 4); }},
        };
    return kernels;
}

TEST(ProcessCases, ARayThroughTheSharedEdgeOfTwoTrianglesHitsFromEitherSide)
{
    for (Options options : {Options::kPlain, Options::kQuads}) {
        Built b(DiagonalSquare(), options);
        ASSERT_TRUE(b.tree);
        // From above and from below, each meeting the diagonal at (0.5, 0.5, 0) at t = 1.
        for (const float side : {1.0f, -1.0f}) {
            const KxVec3f o{0.25f, 0.25f, side}, d{0.25f, 0.25f, -side};
            for (const auto& [name, run] : NearestKernels()) {
                alignas(64) KxSSEIBlock block;
                OneRay(block, *b.tree, o, d);
                Preset(block, FLT_MAX);
                run(*b.tree, block);
                const int lane = std::string(name) == "Eye 1x1" ? 0 : 2, g = lane ? 1 : 0;
                EXPECT_NEAR(block.hit[g].t[lane], 1.0f, 1e-5f) << name << " " << Name(options) << " side " << side;
                EXPECT_GE(block.hit[g].id[lane], 0) << name;
            }
            // A shadow segment from the same point to (0.75, 0.75, -side) crosses the edge halfway.
            alignas(64) KxSSEIBlock shadow;
            OneRay(shadow, *b.tree, o, {0.5f, 0.5f, -2 * side});
            Preset(shadow, 0.995f);
            KxOccluderEntry cache[1];
            const int result = b.tree->ProcessAny4x4Universal(shadow, cache, -1);
            for (int g = 0; g < 4; ++g)
                for (int lane = 0; lane < 4; ++lane) EXPECT_GE(shadow.hit[g].id[lane], 0) << Name(options);
            const int occluder = shadow.hit[0].id[0];
            if (occluder < b.tree->triangleCount) {
                // A triangle that group 0 is inside closed every segment: answered at once,
                // and cached unless it is record 0, which the cache cannot hold.
                EXPECT_EQ(result, 1);
                EXPECT_EQ(cache[0].code, -occluder);
            } else {
                // A quad closes segments without the all-done check: the walk ends at a pop.
                EXPECT_EQ(result, 0);
                EXPECT_EQ(cache[0].code, occluder);
            }
        }
    }
}

/// A closed room whose floor is made of quads, with nothing inside: the cache cases.
class OccluderCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(room_.tree);
        const KxSceneKDTree& tree = *room_.tree;
        for (int q = tree.triangleCount; q < tree.triangleCount + tree.quadsUsed; ++q) {
            const TriAccelQuad& r = tree.records[q].quad;
            if (r.k == 2 && r.position == 0 && r.uMax - r.uMin >= 2 && r.vMax - r.vMin >= 2) floor_ = q;
        }
        ASSERT_GE(floor_, 0) << "the room's floor has no quad of 2 x 2 units";
    }

    /// 16 segments from (5, 5, 5) through points of the floor, each to twice as far below it.
    /// Rays of the groups in `beside` aim just outside the floor quad, still down.
    void Aim(KxSSEIBlock& block, int beside = 0)
    {
        const TriAccelQuad& q = room_.tree->records[floor_].quad;
        const KxVec3f light{5, 5, 5};
        block.second.origin = kx::Splat(light);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const float su = (0.2f + 0.2f * static_cast<float>(lane)), sv = 0.2f + 0.2f * static_cast<float>(g);
                KxVec3f p{0, 0, 0};
                p[q.u] = q.uMin + su * (q.uMax - q.uMin);
                p[q.v] = q.vMin + sv * (q.vMax - q.vMin);
                if ((beside >> g) & 1) p[q.u] = q.uMax + 0.05f;
                SetLane(block.second.group[g].dir, lane, (p - light) * 1.2f);
            }
        Preset(block, 0.995f);
        block.startNode = room_.tree->Root();
        block.clipBox = &room_.tree->box;
    }

    Built room_{kxtest::Room(4, 0, 1), Options::kQuads};
    int floor_ = -1;
};

TEST_F(OccluderCache, ACachedQuadAnswersTheWholePacketOnlyWhenItClosesEverySegment)
{
    const KxSceneKDTree& tree = *room_.tree;
    kx::Mask4 masks[4];
    {
        alignas(64) KxSSEIBlock block;
        Aim(block);
        KxOccluderEntry entry = KxOccluderEntry::Quad(floor_);
        EXPECT_EQ(tree.CheckOccluders(block, entry, masks), 1);
        EXPECT_EQ(entry.code, floor_) << "the entry is kept";
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(masks[g].Bits(), 0xF);
            for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(block.hit[g].id[lane], -1) << "no hit record is written";
        }
    }
    // Group 0 on the quad, groups 1 and 3 beside it: with a packet code of 0 or more the
    // packet is still not answered by group 0 alone.
    for (const int16_t code : {int16_t{-1}, int16_t{2}}) {
        alignas(64) KxSSEIBlock block;
        Aim(block, 0b1010);
        block.packetCode = code;
        KxOccluderEntry entry = KxOccluderEntry::Quad(floor_);
        EXPECT_EQ(tree.CheckOccluders(block, entry, masks), 0) << "code " << code;
        EXPECT_TRUE(entry.IsEmpty());
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const bool blocked = !((0b1010 >> g) & 1);
                EXPECT_EQ(block.hit[g].id[lane], blocked ? floor_ : -1) << g << " " << lane;
                EXPECT_EQ(block.hit[g].t[lane], blocked ? 0.0f : 0.995f);
            }
        // The walk then finds the other floor records for the rest.
        alignas(64) KxSSEIBlock full;
        Aim(full, 0b1010);
        full.packetCode = code;
        KxOccluderEntry cache[1] = {KxOccluderEntry::Quad(floor_)};
        tree.ProcessAny4x4Universal(full, cache, code);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_GE(full.hit[g].id[lane], 0) << "every segment crosses the floor";
    }
}

TEST_F(OccluderCache, EmptyOrForeignEntriesLeaveTheWalkToTheKernelsWithTheReciprocalsReady)
{
    const KxSceneKDTree& tree = *room_.tree;
    kx::Mask4 masks[4];
    const KxOccluderEntry entries[] = {
        {}, KxOccluderEntry::Quad(tree.triangleCount + tree.quadsUsed), KxOccluderEntry::Triangle(tree.triangleCount)};
    for (KxOccluderEntry entry : entries) {
        alignas(64) KxSSEIBlock block;
        Aim(block);
        EXPECT_EQ(tree.CheckOccluders(block, entry, masks), 0);
        EXPECT_TRUE(entry.IsEmpty());
        for (int g = 0; g < 4; ++g)
            for (int a = 0; a < 3; ++a)
                for (int lane = 0; lane < 4; ++lane) {
                    EXPECT_NEAR(block.invDir[g][a][lane] * block.second.group[g].dir[a][lane], 1.0f, 1e-6f);
                    EXPECT_EQ(block.hit[g].id[lane], -1);
                }
    }
}

TEST_F(OccluderCache, ACachedTriangleAnswersWhenGroupZeroIsInsideAndEverySegmentIsDone)
{
    // The plain room: floor triangles; aim all 16 segments through the middle of one.
    Built plain(kxtest::Room(4, 0, 1), Options::kPlain);
    const KxSceneKDTree& tree = *plain.tree;
    int floor = -1;
    for (int i = 1; i < tree.triangleCount && floor < 0; ++i) {
        const kxtest::Triangle& t = plain.scene[i];
        if (t.a.z == 0 && t.b.z == 0 && t.c.z == 0) floor = i;
    }
    ASSERT_GT(floor, 0);
    const kxtest::Triangle& t = plain.scene[floor];
    const KxVec3f light{5, 5, 5}, centre = (t.a + t.b + t.c) * (1.0f / 3);
    alignas(64) KxSSEIBlock block;
    block.second.origin = kx::Splat(light);
    for (int g = 0; g < 4; ++g) block.second.group[g].dir = kx::Splat((centre - light) * 1.5f);
    Preset(block, 0.995f);
    kx::Mask4 masks[4];
    KxOccluderEntry entry = KxOccluderEntry::Triangle(floor);
    EXPECT_EQ(tree.CheckOccluders(block, entry, masks), 1);
    EXPECT_EQ(entry.code, -floor);

    // Group 0 already done and aimed away: the others are closed, but without a lane of
    // group 0 inside, the entry is dropped.
    Preset(block, 0.995f);
    for (int lane = 0; lane < 4; ++lane) block.hit[0].t[lane] = 0;
    block.second.group[0].dir = kx::Splat(KxVec3f{1, 0, 0});
    EXPECT_EQ(tree.CheckOccluders(block, entry, masks), 0);
    EXPECT_TRUE(entry.IsEmpty());
    for (int g = 1; g < 4; ++g)
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(block.hit[g].id[lane], floor);
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(block.hit[0].id[lane], -1) << "a done segment is not written";
}

}  // namespace

namespace {

/// Rays from a point of the floor quad: lanes 0 and 2 up and down, lanes 1 and 3 idle.
TEST_F(OccluderCache, IdleLanesOnAQuadsPlaneTakeNoHitInTheGroupKernels)
{
    const KxSceneKDTree& tree = *room_.tree;
    const TriAccelQuad& q = tree.records[floor_].quad;
    KxVec3f o{0, 0, 0};
    o[q.u] = 0.5f * (q.uMin + q.uMax), o[q.v] = 0.5f * (q.vMin + q.vMax);
    alignas(64) KxSSEIBlock block;
    block.origin = block.second.origin = kx::Splat(o);
    const KxVec3f up{0.1f, 0.2f, 1}, down{0.1f, 0.2f, -1};
    for (KxSSEVec3f* dir : {&block.group[0].dir, &block.second.group[0].dir}) {
        *dir = kx::Splat(up);
        SetLane(*dir, 2, down), SetLane(*dir, 3, down);
    }
    block.invDir[0] = kx::Reciprocals(block.group[0].dir);
    block.eyeNode = block.startNode = tree.Root();
    block.clipBox = &tree.box;
    Preset(block, FLT_MAX);
    block.hit[0].t[1] = block.hit[0].t[3] = 0;
    alignas(64) KxSSEIBlock eye = block;
    TraverseGroupCoherent(eye, tree, 1);
    EXPECT_EQ(eye.hit[0].id[2], floor_) << "a live lane leaving the quad's plane downwards meets it at 0";
    EXPECT_EQ(eye.hit[0].t[2], 0.0f);
    for (const int idle : {1, 3}) {
        EXPECT_EQ(eye.hit[0].id[idle], -1);
        EXPECT_EQ(eye.hit[0].t[idle], 0.0f);
    }
    alignas(64) KxSSEIBlock shadow = block;
    for (int lane : {0, 2}) shadow.hit[0].t[lane] = 0.995f;
    kx::ForEachGroupOctant(shadow.second.group, shadow.hit, 1, [&](int sel) { tree.ProcessAny4x1(shadow, sel); });
    for (const int idle : {1, 3}) EXPECT_EQ(shadow.hit[0].id[idle], -1);
}

TEST(ProcessCases, ABeamWithoutExtentOnAnAxisStillFindsEveryOccluder)
{
    // All 16 x components are +0 or all -0: the beam walk's bounds on x come from the clamped
    // reciprocal, and the walk answers as the brute force does.
    Built b(kxtest::Room(4, 200, 5), Options::kPlain);
    RayMaker rays(3);
    for (int round = 0; round < 100; ++round) {
        const KxVec3f light = rays.Point();
        alignas(64) KxSSEIBlock block;
        block.second.origin = kx::Splat(light);
        const float zero = round % 2 ? 0.0f : -0.0f;
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane)
                SetLane(block.second.group[g].dir, lane, {zero, rays.Uniform(0.5f, 4), rays.Uniform(-4, -0.5f)});
        Preset(block, 0.995f);
        block.startNode = b.tree->Root();
        block.clipBox = &b.tree->box;
        block.packetCode = 2;  // the eye packet met quads of one axis: the beam walk
        KxOccluderEntry cache[1];
        const int result = b.tree->ProcessAny4x4Universal(block, cache, 2);
        ASSERT_TRUE(result == 0 || result == 1);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const kxtest::Bracket e = kxtest::Expected(b.scene, light, Lane(block.second.group[g].dir, lane));
                if (e.hi < 0.995 * (1 - 1e-4)) {
                    EXPECT_TRUE(result == 1 || block.hit[g].id[lane] >= 0);
                }
                if (e.lo > 0.995 * (1 + 1e-4)) {
                    EXPECT_EQ(result, 0);
                    EXPECT_EQ(block.hit[g].id[lane], -1);
                }
            }
    }
}

TEST(ProcessCases, TheEyeDispatcherSendsSmallComponentsToThePerLaneKernelAndPresetsOnlyTAndId)
{
    Built b(kxtest::Room(2, 0, 1), Options::kPlain);
    // The threshold is 125 * 2^-20 = 1.1920929e-4: a component of that size stays with the
    // coherent kernel, which alone records the octant of its frustum lanes.
    const struct {
        float x;
        bool coherent;
    } cases[] = {{1.1920929e-4f, true}, {-1.1920929e-4f, true}, {1.19e-4f, false}, {0.0f, false}, {0.3f, true}};
    for (const auto& c : cases) {
        alignas(64) KxSSEIBlock block;
        AimBlock(block, {5, 5, 5}, {c.x, 0.5f, 0.7f}, {0, 0.01f, 0}, {0, 0, 0.01f});
        block.eyeNode = b.tree->Root();
        block.clipBox = &b.tree->box;
        block.octant = -1;
        for (KxSSEIntersection& h : block.hit)
            for (int lane = 0; lane < 4; ++lane) h.t[lane] = 1, h.id[lane] = 5, h.obj[lane] = 7, h.u[lane] = 0.5f;
        b.tree->ProcessEye4x4Universal(block, 1);
        EXPECT_EQ(block.octant != -1, c.coherent) << c.x;
        for (const KxSSEIntersection& h : block.hit)
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(h.obj[lane], 7);
                EXPECT_GE(h.id[lane], 0) << "the room is closed: every ray hits a wall";
                EXPECT_GT(h.t[lane], 1.0f) << "the preset t of 1 was replaced by FLT_MAX";
            }
    }
}

TEST(ProcessCases, TheFrustumKernelSetsThePacketCodeOnlyAtQuadLeaves)
{
    Built b(kxtest::Room(4, 100, 2), Options::kPlain);
    for (const int16_t code : {int16_t{-1}, int16_t{5}}) {
        alignas(64) KxSSEIBlock block;
        AimBlock(block, {3, 4, 5}, {0.6f, 0.5f, 0.7f}, {0.01f, 0, 0}, {0, 0.01f, 0});
        block.eyeNode = b.tree->Root();
        Preset(block, FLT_MAX);
        block.packetCode = code;
        b.tree->ProcessEye4x4Frustum(block);
        EXPECT_EQ(block.packetCode, code);
        EXPECT_GE(block.hit[0].id[0], 0);
    }
}

/// The floor as quads with a small triangle standing just above part of it: packets whose
/// group 0 meets the bare floor while other groups meet the triangle first.
TEST(ProcessCases, AQuadThatCoversGroupZeroIsNotGivenToTheOtherGroupsUntested)
{
    Scene scene = kxtest::Room(4, 0, 1);
    scene.push_back({{6, 1, 0.5f}, {9, 1, 0.5f}, {6, 9, 0.5f}});
    Built b(scene, Options::kQuads);
    ASSERT_GT(b.tree->quadsUsed, 0);
    for (int round = 0; round < 16; ++round) {
        alignas(64) KxSSEIBlock block;
        // General rays straight down from z = 5; group 0 over x in [1, 2], the others over
        // the triangle.
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const float x =
                    g == 0 ? 1.2f + 0.2f * static_cast<float>(lane) : 6.3f + 0.3f * static_cast<float>(lane);
                const float y = 1.5f + 0.4f * static_cast<float>(g) + 0.1f * static_cast<float>(round);
                SetLane(block.second.group[g].org, lane, {x, y, 5});
                SetLane(block.second.group[g].dir, lane, {0.0f, round % 2 ? 0.0f : -0.0f, -1});
            }
        block.startNode = b.tree->Root();
        block.clipBox = &b.tree->box;
        block.packetCode = 2;  // the previous packet ended on one quad
        Preset(block, FLT_MAX);
        b.tree->ProcessAll4x4Universal(block, 2);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_NEAR(block.hit[g].t[lane], g == 0 ? 5.0f : 4.5f, 1e-4f) << g << " " << lane;
            }
        EXPECT_LT(block.leafCode, 0) << "not every ray hit one record";

        // Eye rays of one octant through the complete kernel: corners at both sides of the
        // triangle's edge x = 6, inner rays on either side of it.
        alignas(64) KxSSEIBlock eye;
        const KxVec3f from{0.5f, 0.5f, 5};
        AimBlock(eye, from, KxVec3f{1.2f, 1.5f, 0} - from, {2.2f, 0, 0}, {0, 0.3f, 0});
        eye.eyeNode = b.tree->Root();
        eye.clipBox = &b.tree->box;
        Preset(eye, FLT_MAX);
        b.tree->ProcessEye4x4Complete(eye);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane)
                ExpectNearestLane(b, from, Lane(eye.group[g].dir, lane), eye.hit[g].t[lane], eye.hit[g].id[lane],
                                  eye.hit[g].u[lane], eye.hit[g].v[lane], FLT_MAX, "Complete");
    }
}

}  // namespace
