// The eye kernels of the Process family: 16 rays from one origin walked with one interval
// (sign-coherent packets) or with an interval and an order per lane (any packet), one group
// of four in its lead ray's order, and the single ray of the flat C interface.
#include <algorithm>
#include <cfloat>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/GroupLeaves.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/OmniWalk.h"
#include "kxtrace/traversal/PacketLeaves.h"
#include "kxtrace/traversal/PacketWalk.h"
#include "kxtrace/traversal/Walk.h"

using namespace kx;

namespace {

/// Whether group 0 (the corner rays) shares one octant with components large enough for the
/// coherent kernel.
bool CornersCoherent(const KxSSEIBlock& block)
{
    const KxSSEVec3f& d = block.group[0].dir;
    for (int axis = 0; axis < 3; ++axis) {
        // A NaN passes the size test, as the dispatch has always let it.
        if (Any(Abs(d[axis]) < kSSE.nearZero)) return false;
        const int signs = SignBits(d[axis]);
        if (signs != 0 && signs != 0xF) return false;
    }
    return true;
}

/// The lane of group 0 holding the smallest and the largest reciprocal on each axis, cached
/// in the packet for as long as the octant of ray 0 stays (a camera's corner rays keep their
/// roles within an octant); the first equal lane wins, lane 3 when none is equal.
void FrustumBounds(KxSSEIBlock& block, const KxSSEVec3f& inv, int octant, float (&rmin)[3], float (&rmax)[3])
{
    if (block.octant != octant) {
        for (int a = 0; a < 3; ++a) {
            const float lo = HorizontalMin(inv[a])[0], hi = HorizontalMax(inv[a])[0];
            int loLane = 3, hiLane = 3;
            for (int lane = 2; lane >= 0; --lane) {
                if (inv[a][lane] == lo) loLane = lane;
                if (inv[a][lane] == hi) hiLane = lane;
            }
            block.frustumLanes[a] = loLane;
            block.frustumLanes[4 + a] = hiLane;
        }
        block.octant = octant;
    }
    for (int a = 0; a < 3; ++a) {
        rmin[a] = inv[a][block.frustumLanes[a]];
        rmax[a] = inv[a][block.frustumLanes[4 + a]];
    }
}

/// Hits of the one-group eye walk, and its packet code: kGroupTriangles on reaching a
/// triangle leaf; at a quad that some lane reaches, its axis when all four take it, else
/// the usual rule with kGroupMixedQuads.
struct EyeGroupTake {
    int16_t& packetCode;

    void Triangles() { packetCode = packet_code::kGroupTriangles; }
    void Triangle(KxSSEIntersection& h, const TriangleHits& found, int record, Mask4 live)
    {
        TakeNearer(h, found, record, Within(EyeRange(), live));
    }
    void Quad(KxSSEIntersection& h, const QuadCrossing& c, const TriAccelQuad& q, int record, Mask4 live)
    {
        const Mask4 inRange = Within(UpToCurrent(EyeRange()), live).Admits(c.t, Float4::Load(h.t));
        if (None(inRange)) return;
        const Mask4 taken = inRange & c.onRectangle;
        WriteHit(h, taken, c.t, record, c.pu, c.pv);
        packetCode = All(taken) ? static_cast<int16_t>(q.k) : AfterQuad(packetCode, q.k, packet_code::kGroupMixedQuads);
    }
};

}  // namespace

void KxSceneKDTree::ProcessEye4x4Universal(KxSSEIBlock& block, int check) const
{
    // Only t and id are preset; u, v and obj keep what the caller left.
    for (KxSSEIntersection& hit : block.hit) {
        kSSE.fltMax.Store(hit.t);
        Int4(-1).Store(hit.id);
    }
    if (check != 0 && !CornersCoherent(block))
        ProcessEye4x4Omni(block);
    else
        ProcessEye4x4(block);
}

void KxSceneKDTree::ProcessEye4x4(KxSSEIBlock& block) const
{
    block.packetCode = packet_code::kNothing;
    const Rays<4> rays = PacketRays(block, Origins::kCommon);
    for (int g = 0; g < 4; ++g) block.invDir[g] = rays.inv[g];
    if (!block.eyeNode) return;

    const int octant = OctantOf(rays.dir[0]);
    float rmin[3], rmax[3];
    FrustumBounds(block, rays.inv[0], octant, rmin, rmax);
    const float origin[3] = {block.origin.x[0], block.origin.y[0], block.origin.z[0]};
    const PacketFrustum frustum = PacketFrustum::Make(origin, rmin, rmax, octant);
    float tnear, tfar;
    frustum.Clip(ClipBox(block), tnear, tfar);

    EyePacketLeaf<4> leaf{records, rays, block.hit, block.packetCode};
    WalkPacketInterval(block.eyeNode, frustum, tnear, tfar, leaf);
}

void KxSceneKDTree::ProcessEye4x4Omni(KxSSEIBlock& block) const
{
    block.packetCode = packet_code::kNothing;
    const Rays<4> rays = PacketRays(block, Origins::kCommon);
    for (int g = 0; g < 4; ++g) block.invDir[g] = rays.inv[g];
    if (!block.eyeNode) return;

    OmniSpan<4> span;
    for (int g = 0; g < 4; ++g) {
        const LaneInterval entry = SlabInterval(BoxFaces::Of(ClipBox(block)), rays.org[g], rays.inv[g], nullptr);
        span.tnear[g] = entry.tnear;
        span.tfar[g] = entry.tfar;
    }
    EyePacketLeaf<4, kPerLaneEyeLeaves> leaf{records, rays, block.hit, block.packetCode};
    WalkPerLaneOrder<4, Unreached::kLowerChild>(block.eyeNode, rays, span, Vote<4>(rays), block.hit, leaf);
}

void KxSceneKDTree::ProcessEye4x1(KxSSEIBlock& block, int sel) const
{
    const int g = SelectedGroup(sel);
    KxSSEIntersection& hit = block.hit[g];
    Rays<1> rays;
    rays.org[0] = block.origin;
    rays.dir[0] = block.group[g].dir;
    rays.inv[0] = block.invDir[g];  // the caller's reciprocals
    SetChildOrder(rays, rays.dir[0], SelectedLead(sel));
    if (!block.eyeNode) return;

    // Lanes at or below the activity threshold take no part and no hit.
    const Mask4 live = Float4::Load(hit.t) > kSSE.activeMin;
    const LaneInterval entry = SlabInterval(BoxFaces::Of(ClipBox(block)), rays.org[0], rays.inv[0], rays.nearChild);
    Span<1> span{{entry.tnear}, {entry.tfar}, {live}, {live}};
    WalkLanes<1, PopRule::kDropEmpty>(
        block.eyeNode, rays, span, &hit,
        GroupLeaf<EyeGroupTake>{records, rays, hit, live, SelectedLead(sel), {block.packetCode}}, LookAheadFor(*this));
}

void KxSceneKDTree::ProcessEye1x1(KxSSEIBlock& block) const
{
    block.packetCode = packet_code::kNothing;
    const Rays<1> rays = GroupRays(block, Origins::kCommon, 0, 0);
    block.invDir[0] = rays.inv[0];
    if (!block.eyeNode) return;

    // One ray: its own reciprocal bounds the walk on both sides.
    const float origin[3] = {block.origin.x[0], block.origin.y[0], block.origin.z[0]};
    const float r[3] = {rays.inv[0].x[0], rays.inv[0].y[0], rays.inv[0].z[0]};
    const PacketFrustum frustum = PacketFrustum::Make(origin, r, r, OctantOf(rays.dir[0]));
    // All geometry lies in the scene box, so the walk need not follow the ray beyond it: a
    // ray that leaves the tree's cells would otherwise visit every boundary leaf it passes.
    float tnear, tfar;
    frustum.Clip(SearchBox(), tnear, tfar);
    if (!(tnear <= tfar)) return;
    EyePacketLeaf<1> leaf{records, rays, block.hit, block.packetCode};
    WalkPacketInterval(block.eyeNode, frustum, tnear, tfar, leaf);
}

void TraverseGroupCoherent(KxSSEIBlock& block, const KxSceneKDTree& tree, int n)
{
    ForEachGroupOctant(block.group, block.hit, std::min(n, 4), [&](int sel) { tree.ProcessEye4x1(block, sel); });
}

void StatPrintOut() {}
