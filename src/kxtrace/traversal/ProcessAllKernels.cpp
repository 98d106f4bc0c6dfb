// The general-ray kernels of the Process family: nearest hits beyond the tree's near-hit
// floor (1e-5 in a scene of ordinary size) of rays with their own origins (reflections from
// 16 surface points, the flat C interface's stored rays), as one packet walk, a per-lane walk
// for mixed signs, or one group in its lead ray's order.
#include <algorithm>
#include <cmath>

#include "kxtrace/Kernel/BuilderScale.h"

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/GroupLeaves.h"
#include "kxtrace/traversal/HitRules.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/OmniWalk.h"
#include "kxtrace/traversal/PacketLeaves.h"
#include "kxtrace/traversal/Slabs.h"
#include "kxtrace/traversal/Walk.h"

using namespace kx;

namespace {

/// Second leaf codes: what the leaves of the last walk held.
namespace leaf_code {
inline constexpr int kNone = -1;       ///< nothing met yet; allows the single-quad end
inline constexpr int kTriangles = -2;  ///< a triangle leaf was entered
inline constexpr int kQuads = -3;      ///< a quad that not every ray hit, or a second quad
}  // namespace leaf_code

/// The leaf work of the 16-ray general kernels.
struct GeneralLeaf {
    const TriAccel* records;
    const Rays<4>& rays;
    KxSSEIBlock& block;
    float floor;  ///< the tree's GeneralHitFloor

    /// A triangle leaf: groups with a lane that enters the leaf box beyond the floor and
    /// before its t test every record. `boxFar`, when given, receives each group's box exit.
    void Triangles(HandleKDTree node, Float4* boxFar, bool codePacket)
    {
        Mask4 inBox[4];
        if (!LanesEnteringBox(BoxFaces::Of(HeaderOf(node)->box), rays, block.hit, nullptr, inBox, boxFar, floor))
            return;
        block.leafCode = leaf_code::kTriangles;
        if (codePacket) block.packetCode = packet_code::kTriangles;
        const int32_t* items = node->Items();
        for (int i = 0, n = node->LeafCount(); i < n; ++i)
            for (int g = 0; g < 4; ++g) {
                if (None(inBox[g])) continue;
                const TriangleHits found = TestTriangleExact(records[items[i]].tri, rays.org[g], rays.dir[g]);
                TakeNearer(block.hit[g], found, items[i], GeneralTriangleRange(floor));
            }
    }

    /// A quad leaf, tested for every ray. The leaf code keeps the quad only when it was the
    /// first thing met and all 16 rays took it. True (the walk ends) when besides the
    /// previous packet also ended on one quad and every ray's hit lies within its interval.
    bool Quad(int record, const Float4* tfar)
    {
        const TriAccelQuad& q = records[record].quad;
        bool all = true, within = true;
        for (int g = 0; g < 4; ++g) {
            KxSSEIntersection& h = block.hit[g];
            all &= All(TestQuad(q, rays.org[g], rays.dir[g], h, record, GeneralQuadRange(floor)));
            within &= All(Float4::Load(h.t) <= tfar[g]);
        }
        const bool first = block.leafCode == leaf_code::kNone;
        block.leafCode = first && all ? record : leaf_code::kQuads;
        if (block.prevCode < 0 || !first || !all || !within) return false;
        block.packetCode = AfterQuad(block.packetCode, q.k);
        return true;
    }
};

struct PacketGeneralLeaf : GeneralLeaf {
    bool operator()(HandleKDTree node, Span<4>& span)
    {
        if (node->IsQuadLeaf()) return Quad(node->Items()[0], span.tfar);
        if (node->IsTriangleLeaf()) Triangles(node, span.tfar, false);
        return false;
    }
};

struct OmniGeneralLeaf : GeneralLeaf {
    bool operator()(HandleKDTree node, const OmniSpan<4>& span)
    {
        if (node->IsQuadLeaf()) {
            const int record = node->Items()[0];
            return record != block.hit[0].id[0] && Quad(record, span.tfar);
        }
        if (node->IsTriangleLeaf()) Triangles(node, nullptr, true);
        return false;
    }
};

/// Hits of the one-group walk: nearest, beyond the floor, no codes.
struct GeneralTake {
    float floor;
    void Triangles() {}
    void Triangle(KxSSEIntersection& h, const TriangleHits& found, int record, Mask4 live)
    {
        TakeNearer(h, found, record, Within(GeneralTriangleRange(floor), live));
    }
    void Quad(KxSSEIntersection& h, const QuadCrossing& c, const TriAccelQuad&, int record, Mask4 live)
    {
        TakeQuad(h, c, record, Within(UpToCurrent(GeneralQuadRange(floor)), live));
    }
};

}  // namespace

float KxSceneKDTree::GeneralHitFloor() const
{
    // The builder sees the scene times 2^e; 1e-5 there is 1e-5 / 2^e here, exactly.
    return std::ldexp(kActiveMin, -BuilderScaleExponent(box));
}

void KxSceneKDTree::ProcessAll4x4Universal(KxSSEIBlock& block, int) const
{
    block.prevCode = block.packetCode;
    block.packetCode = packet_code::kNothing;
    block.leafCode = leaf_code::kNone;
    // The signs of all four groups decide, whatever the caller's flag says.
    if (OneOctant(block.second.group))
        ProcessAll4x4(block);
    else
        ProcessAll4x1Split(block, *this, 4);
}

void KxSceneKDTree::ProcessAll4x4(KxSSEIBlock& block) const
{
    const Rays<4> rays = PacketRays(SecondArea(block), Origins::kOwn);
    for (int g = 0; g < 4; ++g) block.invDir[g] = rays.inv[g];
    if (!block.startNode || !records) return;

    Span<4> span;
    const float floor = GeneralHitFloor();
    PacketGeneralLeaf leaf{{records, rays, block, floor}};
    if (block.startNode->IsLeaf()) {
        // A leaf alone: no interval to walk, so no hit lies within one.
        for (int g = 0; g < 4; ++g) span.tfar[g] = Float4::Zero();
        leaf(block.startNode, span);
        return;
    }
    for (int g = 0; g < 4; ++g) {
        const LaneInterval entry =
            SlabInterval(BoxFaces::Of(ClipBox(block)), rays.org[g], rays.inv[g], rays.nearChild, floor);
        span.tnear[g] = entry.tnear;
        span.tfar[g] = entry.tfar;
        span.active[g] = entry.Valid();
        span.start[g] = Mask4::All();
    }
    WalkLanes<4, PopRule::kKeepEmpty>(block.startNode, rays, span, block.hit, leaf, LookAheadFor(*this));
}

void KxSceneKDTree::ProcessAll4x4Omni(KxSSEIBlock& block) const
{
    block.packetCode = packet_code::kNothing;
    const Rays<4> rays = PacketRays(SecondArea(block), Origins::kOwn);
    for (int g = 0; g < 4; ++g) block.invDir[g] = rays.inv[g];
    if (!block.startNode || !records) return;

    OmniSpan<4> span;
    const float floor = GeneralHitFloor();
    OmniGeneralLeaf leaf{{records, rays, block, floor}};
    if (block.startNode->IsLeaf()) {
        for (int g = 0; g < 4; ++g) span.tnear[g] = span.tfar[g] = Float4::Zero();
        leaf(block.startNode, span);
        return;
    }
    for (int g = 0; g < 4; ++g) {
        const LaneInterval entry =
            SlabInterval(BoxFaces::Of(ClipBox(block)), rays.org[g], rays.inv[g], nullptr, floor);
        span.tnear[g] = entry.tnear;
        span.tfar[g] = entry.tfar;
    }
    WalkPerLaneOrder<4, Unreached::kPop>(block.startNode, rays, span, Vote<4>(rays), block.hit, leaf);
}

void KxSceneKDTree::ProcessAll4x1(KxSSEIBlock& block, int sel) const
{
    const int g = SelectedGroup(sel);
    const Rays<1> rays = GroupRays(SecondArea(block), Origins::kOwn, g, SelectedLead(sel));
    block.invDir[0] = rays.inv[0];
    if (!block.startNode || !records) return;

    KxSSEIntersection& hit = block.hit[g];
    const float floor = GeneralHitFloor();
    const Mask4 live = Float4::Load(hit.t) > Float4(floor);
    const LaneInterval entry = SlabInterval(BoxFaces::Of(ClipBox(block)), rays.org[0], rays.inv[0], rays.nearChild);
    Span<1> span{{entry.tnear}, {entry.tfar}, {live}, {live}};
    WalkLanes<1, PopRule::kDropEmpty>(block.startNode, rays, span, &hit,
                                      GroupLeaf<GeneralTake>{records, rays, hit, live, SelectedLead(sel), {floor}},
                                      LookAheadFor(*this));
}

void ProcessAll4x1Split(KxSSEIBlock& block, const KxSceneKDTree& tree, int n)
{
    ForEachGroupOctant(block.second.group, block.hit, std::min(n, 4), [&](int sel) { tree.ProcessAll4x1(block, sel); });
}
