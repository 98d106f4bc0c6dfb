// Hand-worked cases of the Process kernels: a ray through the shared edge of two triangles,
// the occluder cache, quads that cover part of a packet, idle lanes on a quad's plane, beams
// without extent on an axis, and the dispatchers' choices.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>

#include "ProcessFixtures.h"
#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/Rays.h"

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
    static const std::vector<std::pair<const char*, std::function<void(const KxSceneKDTree&, KxSSEIBlock&)>>> kernels = {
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
            for (int lane = 0; lane < 4; ++lane) EXPECT_GE(full.hit[g].id[lane], 0) << "every segment crosses the floor";
    }
}

TEST_F(OccluderCache, EmptyOrForeignEntriesLeaveTheWalkToTheKernelsWithTheReciprocalsReady)
{
    const KxSceneKDTree& tree = *room_.tree;
    kx::Mask4 masks[4];
    const KxOccluderEntry entries[] = {{}, KxOccluderEntry::Quad(tree.triangleCount + tree.quadsUsed),
                                       KxOccluderEntry::Triangle(tree.triangleCount)};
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
