// Two more eye kernels of the Process family for sign-coherent packets: one walks cell boxes
// against the four corner rays, the other keeps an interval per ray and ends a packet that
// one quad covers.
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/FrustumWalk.h"
#include "kxtrace/traversal/PacketLeaves.h"
#include "kxtrace/traversal/Walk.h"

using namespace kx;

namespace {

/// The eye leaves under the cell walk. Once some ray has met content, a popped cell is
/// walked only while some lane enters it before its hit.
struct FrustumEyeVisitor : CellVisitor {
    EyePacketLeaf<4, kFrustumEyeLeaves> leaf;
    bool metContent = false;

    explicit FrustumEyeVisitor(const EyePacketLeaf<4, kFrustumEyeLeaves>& l) : leaf(l) {}

    bool Leaf(HandleKDTree node, const TKxBox<float>&)
    {
        metContent |= leaf.Visit(node);
        return false;
    }

    bool Resume(const TKxBox<float>& cell) const
    {
        if (!metContent) return true;
        Mask4 in[4];
        return LanesEnteringBox(BoxFaces::Of(cell), leaf.rays, leaf.hit, nullptr, in);
    }
};

/// Leaves of the complete eye kernel: triangles beyond the tree's GeneralHitFloor (1e-5 at
/// ordinary sizes) from the groups' own origins,
/// quads from the common origin; true (the end of the walk) when one quad takes all 16 rays
/// within their intervals.
struct CompleteEyeLeaf {
    const TriAccel* records;
    const Rays<4>& rays;
    const KxSSEIBlock& block;
    KxSSEIntersection* hit;
    int& leafCode;
    float floor;

    bool operator()(HandleKDTree node, Span<4>& span)
    {
        if (node->IsTriangleLeaf()) {
            leafCode = -2;
            const int32_t* items = node->Items();
            for (int i = 0, n = node->LeafCount(); i < n; ++i)
                for (int g = 0; g < 4; ++g) {
                    if (None(span.active[g])) continue;
                    const TriAccelTriangle& r = records[items[i]].tri;
                    TakeNearer(hit[g], TestTriangleExact(r, block.group[g].org, rays.dir[g]), items[i],
                               GeneralTriangleRange(floor));
                }
            return false;
        }
        if (!node->IsQuadLeaf()) return false;
        const int record = node->Items()[0];
        const TriAccelQuad& q = records[record].quad;
        bool covered = true;
        for (int g = 0; g < 4; ++g) {
            const Mask4 taken = TestQuad(q, rays.org[g], rays.dir[g], hit[g], record);
            covered &= All(taken & (Float4::Load(hit[g].t) <= span.tfar[g]));
        }
        return covered;
    }
};

}  // namespace

void KxSceneKDTree::ProcessEye4x4Frustum(KxSSEIBlock& block) const
{
    const Rays<4> rays = PacketRays(block, Origins::kCommon);
    for (int g = 0; g < 4; ++g) block.invDir[g] = rays.inv[g];
    if (!block.eyeNode) return;

    const float origin[3] = {block.origin.x[0], block.origin.y[0], block.origin.z[0]};
    const CornerBeam beam = CornerBeam::Make(origin, rays.dir[0], rays.inv[0]);
    FrustumEyeVisitor visitor(EyePacketLeaf<4, kFrustumEyeLeaves>{records, rays, block.hit, block.packetCode});
    WalkCells(block.eyeNode, box, beam, visitor);
}

void KxSceneKDTree::ProcessEye4x4Complete(KxSSEIBlock& block) const
{
    const Rays<4> rays = PacketRays(block, Origins::kCommon);
    for (int g = 0; g < 4; ++g) block.invDir[g] = rays.inv[g];
    if (!block.eyeNode) return;

    Span<4> span;
    for (int g = 0; g < 4; ++g) {
        const LaneInterval entry = SlabInterval(BoxFaces::Of(ClipBox(block)), rays.org[g], rays.inv[g], rays.nearChild);
        span.tnear[g] = entry.tnear;
        span.tfar[g] = entry.tfar;
        span.active[g] = span.start[g] = Mask4::All();
    }
    WalkLanes<4, PopRule::kKeepEmpty>(block.eyeNode, rays, span, block.hit,
                                      CompleteEyeLeaf{records, rays, block, block.hit, block.leafCode, GeneralHitFloor()},
                                      LookAheadFor(*this));
}
