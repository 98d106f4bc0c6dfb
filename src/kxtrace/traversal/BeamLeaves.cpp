// Leaf examination for beams: when a tile's beam enters the tree in one leaf, its packets
// are tested against that leaf's records directly, without a walk. Group 0 holds the
// packet's corner rays; every other ray of the packet lies inside their beam, so the
// corners' edge values can rule a record out for the whole packet.
#include <cfloat>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/PacketLeaves.h"

using namespace kx;

namespace {

/// Nearest hits of the 16 eye rays on records list[0 .. n-1] by the exact test, each record
/// culled by the corner rays first.
void ExamineRecords(const KxSceneKDTree& tree, KxSSEIBlock& block, const int* list, int n)
{
    const Rays<4> rays = PacketRays(block, Origins::kCommon);
    int16_t unusedCode = block.packetCode;
    EyePacketLeaf<4> leaf{tree.records, rays, block.hit, unusedCode};
    const Mask4 all[4] = {Mask4::All(), Mask4::All(), Mask4::All(), Mask4::All()};
    for (int i = 0; i < n; ++i) leaf.Triangle(list[i], all);
}

/// Group 0 against a quad leaf: the distance along `dirs` to the quad's plane, in the lanes
/// that meet the rectangle (every lane when `anyLane`), FLT_MAX in the others. No range test
/// and no id: the caller knows which quad the beam faces.
void FaceQuad(const TriAccelQuad& q, const KxSSEVec3f& origin, const KxSSEVec3f& dirs, bool anyLane,
              KxSSEIntersection& hit)
{
    // The clamped reciprocal keeps a direction parallel to the plane at a huge, finite distance.
    const Float4 t = (Float4(q.position) - origin[q.k]) * RcpDirection(dirs[q.k]);
    if (anyLane) {
        t.Store(hit.t);
        return;
    }
    const Float4 pu = origin[q.u] + dirs[q.u] * t, pv = origin[q.v] + dirs[q.v] * t;
    const Mask4 inside = (Float4(q.uMin) <= pu) & (pu <= Float4(q.uMax)) & (Float4(q.vMin) <= pv) &
                         (pv <= Float4(q.vMax));
    Select(inside, t, kSSE.fltMax).Store(hit.t);
}

}  // namespace

void KxSceneKDTree::ExamineLeafEyeRaysTri(KxSSEIBlock& block, const int* list, int n) const
{
    block.packetCode = -1;
    if (n < 1) return;
    ExamineRecords(*this, block, list, n);
}

void KxSceneKDTree::ExamineLeafEyeRaysGen(HandleKDTree& node, KxSSEIBlock& block, KxSSEVec3f& dirs, int test) const
{
    const int32_t* list = node->Items();
    if (node->IsQuadLeaf()) {
        FaceQuad(records[list[0]].quad, block.origin, dirs, test == 0, block.hit[0]);
        return;
    }
    kSSE.fltMax.Store(block.hit[0].t);
    Int4(-1).Store(block.hit[0].id);
    if (node->IsTriangleLeaf()) ExamineRecords(*this, block, list, node->LeafCount());
}
