// Every Process kernel against the double-precision brute-force tracer, on plain trees and on
// trees with quad and plane occluders: camera packets in one octant, across octants and with
// exact +-0 components; general rays with their own origins along the axes and with zero
// components; shadow segments with idle lanes and an occluder cache carried from packet to
// packet.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <string>

#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/Rays.h"
#include "ProcessFixtures.h"

namespace {

using namespace process_test;

/// Shadow segments end just short of their target, so that the target's own surface does
/// not occlude it.
constexpr double kSegmentEnd = 0.995;

// The label numbers rays across the packet as 4 * g + lane, so group 2, lane 1 is reported as ray
// 9 and the last lane of group 3 as ray 15.
std::string Where(const char* kernel, int round, int g, int lane)
{
    return std::string(kernel) + " round " + std::to_string(round) + " ray " + std::to_string(4 * g + lane);
}

class ProcessKernels : public EveryTree {
protected:
    /// A camera block: in one octant, across the octants of one axis, or with an exact +0 or
    /// -0 component on one axis in all 16 rays.
    void Camera(KxSSEIBlock& block, int round)
    {
        const KxVec3f eye = rays_.Point();
        KxVec3f corner = rays_.Direction(0), right{0.01f, 0.003f, -0.002f}, up{0.001f, 0.012f, 0.004f};
        // The spacing runs through seven values, from 0.2 at round % 7 == 0 to 12.2 at 6. Because
        // 3 and 7 share no factor, 21 consecutive rounds pair every spacing with every case of the
        // switch below.
        const float pixel = 0.2f + 2.0f * static_cast<float>(round % 7);
        right = right * pixel, up = up * pixel;
        switch (round % 3) {
            case 1:
                corner = corner - right * 1.5f - up * 1.5f;
                break;  // the block straddles the axes
            case 2: {
                const int axis = static_cast<int>(rays_.Next() % 3);
                corner[axis] = rays_.Next() % 2 ? 0.0f : -0.0f;
                // Both steps lose this axis along with the corner, so no pixel offset can move the
                // component away from zero. This has to follow the scaling and come before
                // AimBlock, which takes all three vectors.
                right[axis] = up[axis] = 0;
                break;
            }
            default:
                break;
        }
        AimBlock(block, eye, corner, right, up);
        block.eyeNode = tree().Root();
        // The block holds a pointer to the tree's own box, and the copies made of the block in the
        // tests share it.
        block.clipBox = &tree().box;
        block.octant = -1;
    }

    /// True when the 16 directions share their sign bits: the coherent kernels' precondition.
    static bool Coherent(const KxSSEIBlock& block) { return kx::OneOctant(block.group); }

    // Checks all 16 lanes, misses included, against brute force with no distance limit. The strict
    // lower bound applies to lanes with a hit only; the Complete kernel is held to 1e-5, the
    // others to 0.
    void ExpectEye(const KxSSEIBlock& block, const char* kernel, int round, float lowest = 0)
    {
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const KxSSEIntersection& h = block.hit[g];
                if (h.id[lane] >= 0) {
                    EXPECT_GT(h.t[lane], lowest) << Where(kernel, round, g, lane);
                }
                ExpectNearestLane(b(), Lane(block.origin, lane), Lane(block.group[g].dir, lane), h.t[lane], h.id[lane],
                                  h.u[lane], h.v[lane], FLT_MAX, Where(kernel, round, g, lane));
            }
    }

    /// The packet-code invariants of the eye kernels: a triangle hit means a triangle leaf was
    /// entered; a quad axis code means every hit is a quad of that axis; -1 means no hit.
    void ExpectEyeCode(const KxSSEIBlock& block, int code, bool trianglesCount)
    {
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const int id = block.hit[g].id[lane];
                // A lane without a hit demands nothing. The rule for -1 is therefore tested from
                // the other side: any hit that counts forbids that code.
                if (id < 0) continue;
                // Triangles and quads share one id range: ids below triangleCount are triangles,
                // and ids from there on index quad records.
                const bool quad = id >= tree().triangleCount;
                if (quad || trianglesCount) {
                    EXPECT_NE(code, -1);
                }
                // With code 1, for instance, each hit that counts must be a quad whose k is 1. The
                // ASSERT also keeps a triangle's record from being read as a quad; when it fails
                // it leaves this helper only, and the calling test goes on.
                if (code >= 0 && (quad || trianglesCount)) {
                    ASSERT_TRUE(quad) << "code " << code << " with a triangle hit";
                    EXPECT_EQ(tree().records[id].quad.k, code);
                }
                if (!quad && trianglesCount) {
                    EXPECT_TRUE(code == -2 || code == -3) << code;
                }
            }
    }

    // The test framework builds a new fixture for each test and tree, so the sequence restarts
    // from this seed and a failing round can be repeated. Adding or removing a draw changes every
    // ray that follows it.
    RayMaker rays_{17};
};

TEST_P(ProcessKernels, EyePacketsFindTheNearestHit)
{
    for (int round = 0; round < 240; ++round) {
        alignas(64) KxSSEIBlock block;
        Camera(block, round);

        // Kernels write hits and codes into the block they are given, so each one works on its own
        // copy and the aimed block stays as the common input.
        alignas(64) KxSSEIBlock universal = block;
        tree().ProcessEye4x4Universal(universal, 1);
        ExpectEye(universal, "Universal", round);
        ExpectEyeCode(universal, universal.packetCode, true);

        alignas(64) KxSSEIBlock omni = block;
        Preset(omni, FLT_MAX);
        tree().ProcessEye4x4Omni(omni);
        ExpectEye(omni, "Omni", round);
        ExpectEyeCode(omni, omni.packetCode, true);

        // The two kernels below need all 16 directions in one octant. A mixed block ends its round
        // here, so a check that should run for every block belongs above this line.
        if (!Coherent(block)) continue;
        alignas(64) KxSSEIBlock frustum = block;
        Preset(frustum, FLT_MAX);
        // The code is read back after the call, so it starts from -1, the value that stands for no
        // hit.
        frustum.packetCode = -1;
        tree().ProcessEye4x4Frustum(frustum);
        ExpectEye(frustum, "Frustum", round);
        ExpectEyeCode(frustum, frustum.packetCode, false);

        alignas(64) KxSSEIBlock complete = block;
        Preset(complete, FLT_MAX);
        complete.leafCode = -1;
        tree().ProcessEye4x4Complete(complete);
        ExpectEye(complete, "Complete", round, 1e-5f);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const int id = complete.hit[g].id[lane];
                if (id >= 0 && id < tree().triangleCount) {
                    // One triangle hit in any lane is enough to require -2 in leafCode, which was
                    // set to -1 before the call. Quad hits put no demand on it here.
                    EXPECT_EQ(complete.leafCode, -2);
                }
            }
    }
}

TEST_P(ProcessKernels, EyeGroupsAndSingleRaysFindTheNearestHit)
{
    for (int round = 0; round < 300; ++round) {
        alignas(64) KxSSEIBlock block;
        block.origin = kx::Splat(rays_.Point());
        // The style depends on round + lane, so a group mixes four of the five direction styles
        // and each lane meets all five within five rounds. Round 0 gives lanes 0 to 3 the styles 0
        // to 3.
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) SetLane(block.group[g].dir, lane, rays_.Direction(round + lane));
        // The reciprocals are derived from the directions, so they can only be filled in once all
        // four lanes of a group are set.
        for (int g = 0; g < 4; ++g) block.invDir[g] = kx::Reciprocals(block.group[g].dir);
        block.eyeNode = tree().Root();
        block.clipBox = &tree().box;
        // Lane 3 of every group is idle; group 1 looks no farther than 2 units.
        Preset(block, FLT_MAX);
        // A lane with t = 0 has no distance left in which to find a hit, which is how it is marked
        // idle. These writes must follow Preset, which sets t in all lanes.
        for (int g = 0; g < 4; ++g) block.hit[g].t[3] = 0;
        for (int lane = 0; lane < 3; ++lane) block.hit[1].t[lane] = 2;
        TraverseGroupCoherent(block, tree(), 4);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const KxSSEIntersection& h = block.hit[g];
                if (lane == 3) {
                    EXPECT_EQ(h.t[lane], 0.0f) << "an idle lane took a hit";
                    EXPECT_EQ(h.id[lane], -1);
                    continue;
                }
                // The limit for group 1 must match the 2 written into its lanes above; otherwise a
                // correct miss beyond that distance would count as an error.
                ExpectNearestLane(b(), Lane(block.origin, lane), Lane(block.group[g].dir, lane), h.t[lane], h.id[lane],
                                  h.u[lane], h.v[lane], g == 1 ? 2.0f : FLT_MAX, Where("Eye4x1", round, g, lane));

                // The same ray is traced once more on its own. Preset with 0 closes all lanes and
                // lane 0 alone is reopened with FLT_MAX, so the expected limit here is FLT_MAX
                // even for rays of group 1.
                alignas(64) KxSSEIBlock single;
                single.origin = block.origin;
                single.group[0].dir = kx::Splat(Lane(block.group[g].dir, lane));
                Preset(single, 0);
                single.hit[0].t[0] = FLT_MAX;
                single.eyeNode = tree().Root();
                tree().ProcessEye1x1(single);
                ExpectNearestLane(b(), Lane(single.origin, 0), Lane(single.group[0].dir, 0), single.hit[0].t[0],
                                  single.hit[0].id[0], single.hit[0].u[0], single.hit[0].v[0], FLT_MAX,
                                  Where("Eye1x1", round, g, lane));
                // The direction was splatted into all four lanes, so a kernel that wrote more than
                // lane 0 would show up here as an id other than -1.
                for (int other = 1; other < 4; ++other) EXPECT_EQ(single.hit[0].id[other], -1);
            }
    }
}

TEST_P(ProcessKernels, GeneralRaysFindTheNearestHitBeyondTheSurfaceTheyLeave)
{
    for (int round = 0; round < 300; ++round) {
        alignas(64) KxSSEIBlock block;
        const bool oneOctant = round % 2 == 0;
        // Drawn in odd rounds too, where it goes unused, so the random sequence advances the same
        // way in both kinds of round.
        const KxVec3f shared = rays_.Direction(round);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                SetLane(block.second.group[g].org, lane, rays_.Point());
                KxVec3f d = rays_.Direction(round + lane);
                // Each component takes the sign bit of the shared direction, including that of a
                // -0, so all 16 rays fall in one octant. With d = -0.5 and shared = 2 the result
                // is 0.5 + 0.2 = 0.7. A zero in d becomes nonzero unless the shared component is
                // zero as well.
                if (oneOctant)
                    for (int a = 0; a < 3; ++a)
                        d[a] = std::copysign(std::fabs(d[a]) + 0.1f * std::fabs(shared[a]), shared[a]);
                SetLane(block.second.group[g].dir, lane, d);
            }
        block.startNode = tree().Root();
        block.clipBox = &tree().box;
        block.packetCode = static_cast<int16_t>(round % 4 == 0 ? 0 : -1);  // the previous packet's code
        // Every third round stops the search at 3 units. As 3 is odd, this falls on one-octant
        // rounds such as 0 and 6 as well as on mixed ones such as 3 and 9.
        const float limit = round % 3 == 0 ? 3.0f : FLT_MAX;

        alignas(64) KxSSEIBlock universal = block;
        Preset(universal, limit);
        tree().ProcessAll4x4Universal(universal, round % 2 ? 0 : -1);
        alignas(64) KxSSEIBlock omni = block;
        Preset(omni, limit);
        omni.leafCode = -1;
        tree().ProcessAll4x4Omni(omni);
        alignas(64) KxSSEIBlock split = block;
        Preset(split, limit);
        ProcessAll4x1Split(split, tree(), 4);

        // The loop runs over pointers to the three results so that the address can also select the
        // kernel's name for the message.
        for (const KxSSEIBlock* result : {&universal, &omni, &split})
            for (int g = 0; g < 4; ++g)
                for (int lane = 0; lane < 4; ++lane) {
                    const KxSSEIntersection& h = result->hit[g];
                    const char* kernel = result == &universal ? "All Universal"
                                         : result == &omni    ? "All Omni"
                                                              : "Split";
                    // The lower bound keeps a ray from reporting the surface it starts on as its
                    // hit.
                    if (h.id[lane] >= 0) {
                        EXPECT_GT(h.t[lane], 1e-5f);
                    }
                    ExpectNearestLane(b(), Lane(block.second.group[g].org, lane), Lane(block.second.group[g].dir, lane),
                                      h.t[lane], h.id[lane], h.u[lane], h.v[lane], limit,
                                      Where(kernel, round, g, lane));
                }
        // Codes: a quad record stays in leafCode only when all 16 rays hit it, and a quad axis
        // in packetCode only after the single-quad end, which every ray hit.
        for (const KxSSEIBlock* result : {&universal, &omni}) {
            // Equality in all 16 lanes also rules out misses: an id of -1 can't equal a leafCode
            // of 0 or more.
            if (result->leafCode >= 0) {
                for (const KxSSEIntersection& h : result->hit)
                    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(h.id[lane], result->leafCode);
            }
            if (result->packetCode >= 0) {
                for (const KxSSEIntersection& h : result->hit)
                    for (int lane = 0; lane < 4; ++lane) {
                        // A miss has id -1 and fails here too, so this demands a quad hit in every
                        // lane. It must stay an ASSERT, because the next line uses the id as an
                        // index.
                        ASSERT_GE(h.id[lane], tree().triangleCount);
                        EXPECT_EQ(tree().records[h.id[lane]].quad.k, result->packetCode);
                    }
            }
        }
        // Directions drawn freely in an odd round may still share their signs by chance, so the
        // octant test decides whether leafCode has to be -1.
        if (!oneOctant && !kx::OneOctant(block.second.group)) {
            EXPECT_EQ(universal.leafCode, -1);
        }
    }
}

/// Segments from one light point to 16 targets; t 0.995 to test, 0 for idle lanes.
class ShadowPackets : public ProcessKernels {
protected:
    void Segments(KxSSEIBlock& block, int round)
    {
        const KxVec3f light = rays_.Point();
        block.second.origin = kx::Splat(light);
        const KxVec3f lean = rays_.Direction(round);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                KxVec3f target = rays_.Point();
                // Every target lies 1 to 3 units from the light on each axis, on the side given by
                // the sign bit of lean. With light 5, a negative lean and a draw of 2, the target
                // is at 3. All 16 directions thus share one octant and have no zero component.
                if (round % 4 == 1)  // a coherent bundle towards one region
                    for (int a = 0; a < 3; ++a) target[a] = light[a] + std::copysign(rays_.Uniform(1, 3), lean[a]);
                if (round % 4 == 2) target.x = light.x;  // zero x components: the beam has no x extent
                // The direction is not normalised, so t is a fraction of the segment: 0 is the
                // light and 1 the target.
                SetLane(block.second.group[g].dir, lane, target - light);
            }
        Preset(block, 0.995f);
        // These are rays 9 and 12. ExpectShadows names the same two lanes, so both places must
        // change together, and the zeros must be written after Preset has opened all lanes.
        block.hit[2].t[1] = block.hit[3].t[0] = 0;  // idle
        block.startNode = tree().Root();
        block.clipBox = &tree().box;
        // With the packet on slot 1, slot 0 stays free to reveal a write to the wrong entry.
        block.occluderSlot = 1;
    }

    /// A closed lane names an occluder on its segment; an open one has none (within the
    /// brackets); idle lanes stay untouched. After result 1 every lane must be occluded.
    void ExpectShadows(const KxSSEIBlock& block, int result, const char* kernel, int round)
    {
        // All segments start at the one light, splatted over the lanes, so lane 0 gives the origin
        // for all 16.
        const KxVec3f o = Lane(block.second.origin, 0);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const KxSSEIntersection& h = block.hit[g];
                const std::string where = Where(kernel, round, g, lane);
                if ((g == 2 && lane == 1) || (g == 3 && lane == 0)) {
                    EXPECT_EQ(h.t[lane], 0.0f) << where;
                    EXPECT_EQ(h.id[lane], -1) << where;
                    continue;
                }
                const KxVec3f d = Lane(block.second.group[g].dir, lane);
                const kxtest::Bracket bracket = Expected(b().scene, o, d);
                // Brute force yields a range for the nearest distance, not one number. Only a
                // range wholly below about 0.9949 forces the lane closed, and only one wholly
                // above about 0.9951 forces it open. In between, either answer is accepted.
                const bool mustClose = bracket.hi < kSegmentEnd * (1 - 1e-4);
                const bool mustStayOpen = bracket.lo > kSegmentEnd * (1 + 1e-4);
                const bool closed = h.id[lane] >= 0;
                if (mustClose) {
                    // Result 1 declares the whole packet occluded, so a lane may then lack an
                    // occluder id of its own.
                    EXPECT_TRUE(closed || result == 1) << where;
                }
                if (mustStayOpen) {
                    EXPECT_FALSE(closed) << where;
                }
                if (result == 1) {
                    EXPECT_FALSE(mustStayOpen) << where << ": a packet counted as occluded is not";
                }
                if (!closed) continue;
                EXPECT_LT(h.t[lane], 0.995f) << where;
                if (h.id[lane] < tree().triangleCount) {
                    // A triangle occluder sets the lane's t to 0, while a quad leaves the distance
                    // at which it was met. That is why the quad branch can rebuild the hit point
                    // from t and this one has to trace the named triangle again.
                    EXPECT_EQ(h.t[lane], 0.0f) << where;
                    // Any occluder on the segment will do, not just the nearest, so the test
                    // measures the distance to the named triangle instead of comparing it with the
                    // bracket.
                    const double at = kxtest::RayTriangle(o.As<double>(), d.As<double>(), b().scene[h.id[lane]], 5e-4);
                    EXPECT_LT(at, kSegmentEnd * (1 + 1e-4)) << where;
                } else {
                    const TriAccelQuad& q = tree().records[h.id[lane]].quad;
                    const KxVec3f p = o + d * h.t[lane];
                    EXPECT_NEAR(p[q.k], q.position, 1e-3f) << where;
                }
            }
    }
};

TEST_P(ShadowPackets, OccludersAreFoundOnEverySegmentAndNowhereElse)
{
    // The cache outlives the rounds, so each packet is offered the occluder left by an earlier one
    // with a different light. A stale entry must not close a lane whose segment it does not cross.
    KxOccluderEntry cache[2];
    for (int round = 0; round < 400; ++round) {
        alignas(64) KxSSEIBlock block;
        Segments(block, round);
        // Every third round passes an axis code, cycling through 0, 1 and 2 at rounds 0, 3 and 6;
        // the rounds between pass -1. The code is arbitrary for the packet and must not change
        // which lanes are occluded.
        block.packetCode = static_cast<int16_t>(round % 3 == 0 ? round % 9 / 3 : -1);

        alignas(64) KxSSEIBlock universal = block;
        const int result = tree().ProcessAny4x4Universal(universal, cache, universal.packetCode);
        ASSERT_TRUE(result == 0 || result == 1) << result;
        ExpectShadows(universal, result, "Any Universal", round);
        // The entry may also be empty, and then neither check applies. Otherwise its kind must
        // agree with the side of triangleCount on which its record lies.
        if (cache[1].IsQuad()) {
            EXPECT_GE(cache[1].Record(), tree().triangleCount);
        }
        if (cache[1].IsTriangle()) {
            EXPECT_LT(cache[1].Record(), tree().triangleCount);
        }
        EXPECT_TRUE(cache[0].IsEmpty()) << "only the packet's own slot is written";

        alignas(64) KxSSEIBlock omni = block;
        for (int g = 0; g < 4; ++g) omni.invDir[g] = kx::Reciprocals(omni.second.group[g].dir);
        // This cache is new in each round, so the Omni kernel begins with empty entries, in
        // contrast to the one carried along above.
        KxOccluderEntry own[2];
        const int omniResult = tree().ProcessAny4x4Omni(omni, own);
        ASSERT_TRUE(omniResult == 0 || omniResult == 1);
        ExpectShadows(omni, omniResult, "Any Omni", round);

        alignas(64) KxSSEIBlock group = block;
        kx::ForEachGroupOctant(group.second.group, group.hit, 4, [&](int sel) { tree().ProcessAny4x1(group, sel); });
        // The group kernel gives no verdict for the whole packet. Passing 0 means that each lane
        // that must be occluded has to carry its own occluder id.
        ExpectShadows(group, 0, "Any4x1", round);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, ProcessKernels, ::testing::Values(Options::kPlain, Options::kQuads, Options::kMeta),
                         [](const auto& param) { return std::string(Name(param.param)); });
// Deriving from ProcessKernels shares the fixture but not its tests or parameters, so this suite
// needs its own list of trees.
INSTANTIATE_TEST_SUITE_P(Trees, ShadowPackets, ::testing::Values(Options::kPlain, Options::kQuads, Options::kMeta),
                         [](const auto& param) { return std::string(Name(param.param)); });

}  // namespace
