// A ray's answer must not depend on the rays that share its packet: rays whose direction or
// origin is not a number (a reflection off a broken normal, say) leave every other ray of the
// packet with its brute-force answer, in every kernel and dispatcher, through the packets'
// frustum bounds, votes, octant classes and beam bounds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/Rays.h"
#include "ProcessFixtures.h"

namespace {

using namespace process_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// How a kernel reads its rays and what it answers.
enum class Kind {
    kEyeNearest,      // common `origin`, first area, nearest hit
    kOwnNearest,      // own origins of the first area, nearest hit
    kSecondNearest,   // own origins of the second area, nearest hit beyond 1e-5
    kGroupSegments,   // segments from group[0].org, first area
    kOwnSegments,     // segments from their own origins, first area
    kSecondSegments,  // segments from second.origin, second area, to 0.995
};

struct Kernel {
    const char* name;
    Kind kind;
    std::function<void(const KxSceneKDTree&, KxSSEIBlock&)> run;
};

const std::vector<Kernel>& Kernels()
{
    static KxOccluderEntry cache[1];
    static const std::vector<Kernel> kernels = {
        {"IntersectEyeBlock", Kind::kEyeNearest, [](auto& t, auto& b) { t.IntersectEyeBlock(b); }},
        {"IntersectBlock", Kind::kOwnNearest, [](auto& t, auto& b) { t.IntersectBlock(b); }},
        {"IntersectAnyBlock", Kind::kGroupSegments, [](auto& t, auto& b) { t.IntersectAnyBlock(b); }},
        {"IntersectAnyDiffOriginBlock", Kind::kOwnSegments,
         [](auto& t, auto& b) { t.IntersectAnyDiffOriginBlock(b); }},
        {"ProcessEye4x4Omni", Kind::kEyeNearest, [](auto& t, auto& b) { t.ProcessEye4x4Omni(b); }},
        {"TraverseGroupCoherent", Kind::kEyeNearest, [](auto& t, auto& b) { TraverseGroupCoherent(b, t, 4); }},
        {"ProcessAll4x4Universal", Kind::kSecondNearest, [](auto& t, auto& b) { t.ProcessAll4x4Universal(b, -1); }},
        {"ProcessAll4x4Omni", Kind::kSecondNearest, [](auto& t, auto& b) { t.ProcessAll4x4Omni(b); }},
        {"ProcessAny4x4Universal", Kind::kSecondSegments,
         [](auto& t, auto& b) {
             cache[0] = {};
             t.ProcessAny4x4Universal(b, cache, -1);
         }},
        // An eye packet that met only quads of one axis: one beam bounded by all 16 rays.
        {"ProcessAny4x4 beam", Kind::kSecondSegments,
         [](auto& t, auto& b) {
             cache[0] = {};
             b.packetCode = 2;
             t.ProcessAny4x4Universal(b, cache, 2);
         }},
    };
    return kernels;
}

bool Segments(Kind k)
{
    return k == Kind::kGroupSegments || k == Kind::kOwnSegments || k == Kind::kSecondSegments;
}

class LaneIndependence : public EveryTree {};

TEST_P(LaneIndependence, ARayThatIsNotANumberSpoilsNoOtherRayOfItsPacket)
{
    RayMaker rays(29);
    for (const Kernel& kernel : Kernels()) {
        // The Intersect kernels pass over rectangle occluders, which stand in for the walls'
        // triangles in a tree built with them.
        if (GetParam() == Options::kQuads && std::string(kernel.name).rfind("Intersect", 0) == 0) continue;
        for (int round = 0; round < 60; ++round) {
            // One origin for the kinds that share one. Even rounds keep all 16 directions in
            // one octant, NaNs included (by their sign bits), so that the 16-ray walks run;
            // odd rounds mix the octants. The poisoned rays sit in group 0, where dispatchers
            // look first, and in one other group.
            const KxVec3f shared = rays.Point();
            const KxVec3f lean = rays.Direction(0);
            const bool oneOctant = round % 2 == 0;
            const int poisoned[2] = {static_cast<int>(rays.Next() % 4), 4 + static_cast<int>(rays.Next() % 12)};
            const bool poisonOrigin = round % 3 == 2 && kernel.kind != Kind::kEyeNearest &&
                                      kernel.kind != Kind::kGroupSegments && kernel.kind != Kind::kSecondSegments;
            alignas(64) KxSSEIBlock block;
            block.origin = block.second.origin = kx::Splat(shared);
            KxVec3f origin[16], dir[16];
            for (int r = 0; r < 16; ++r) {
                origin[r] = kernel.kind == Kind::kOwnNearest || kernel.kind == Kind::kOwnSegments ||
                                    kernel.kind == Kind::kSecondNearest
                                ? rays.Point()
                                : shared;
                dir[r] = Segments(kernel.kind) ? rays.Point() - origin[r] : rays.Direction(round / 2);
                if (oneOctant)
                    for (int a = 0; a < 3; ++a)
                        dir[r][a] = std::copysign(std::fabs(dir[r][a]) + 0.2f * std::fabs(lean[a]), lean[a]);
                if (r == poisoned[0] || r == poisoned[1]) {
                    if (poisonOrigin)
                        origin[r][round % 3] = kNaN;
                    else
                        dir[r][round % 3] = std::copysign(kNaN, lean[round % 3]);
                }
                SetLane(block.group[r / 4].dir, r % 4, dir[r]);
                SetLane(block.group[r / 4].org, r % 4, origin[r]);
                SetLane(block.second.group[r / 4].dir, r % 4, dir[r]);
                SetLane(block.second.group[r / 4].org, r % 4, origin[r]);
            }
            if (kernel.kind == Kind::kGroupSegments) block.group[0].org = kx::Splat(shared);
            for (int g = 0; g < 4; ++g) block.invDir[g] = kx::Reciprocals(block.group[g].dir);
            block.eyeNode = block.startNode = tree().Root();
            block.clipBox = &tree().box;
            block.octant = -1;
            block.packetCode = block.leafCode = -1;
            const float preset = Segments(kernel.kind) ? 0.995f : FLT_MAX;
            Preset(block, preset);

            kernel.run(tree(), block);

            for (int r = 0; r < 16; ++r) {
                const KxSSEIntersection& h = block.hit[r / 4];
                const int lane = r % 4;
                const std::string where =
                    std::string(kernel.name) + " round " + std::to_string(round) + " ray " + std::to_string(r);
                // What a ray that is not a number meets is undefined; its neighbours are not.
                if (r == poisoned[0] || r == poisoned[1]) continue;
                if (!Segments(kernel.kind)) {
                    ExpectNearestLane(b(), origin[r], dir[r], h.t[lane], h.id[lane], h.u[lane], h.v[lane], preset,
                                      where);
                    continue;
                }
                // A segment is closed exactly when brute force puts a surface on it (within
                // the brackets of the edge margin and rounding).
                const kxtest::Bracket bracket = kxtest::Expected(b().scene, origin[r], dir[r]);
                if (bracket.hi < 0.995 * (1 - 1e-4)) {
                    EXPECT_GE(h.id[lane], 0) << where << ": an occluder was missed";
                }
                if (bracket.lo > 0.995 * (1 + 1e-4)) {
                    EXPECT_EQ(h.id[lane], -1) << where << ": a free segment was closed";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, LaneIndependence, ::testing::Values(Options::kPlain, Options::kQuads, Options::kMeta),
                         [](const auto& param) { return std::string(Name(param.param)); });

}  // namespace
