// The occlusion kernels of the Process family: 16 segments from one point (shadow rays of a
// light towards 16 surface points, t from 0 to below 0.995), with an occluder cache per
// light that answers whole packets without a walk, and one group of four.
#include <algorithm>
#include <cfloat>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/GroupLeaves.h"
#include "kxtrace/traversal/HitRules.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/OmniWalk.h"
#include "kxtrace/traversal/PacketWalk.h"
#include "kxtrace/traversal/Slabs.h"
#include "kxtrace/traversal/Walk.h"

using namespace kx;

namespace {

/// The 16 segments: every group starts at `second.origin`, lane by lane. The reciprocals are
/// the packet's own (CheckOccluders writes them) unless `fresh` asks for new ones.
Rays<4> SegmentRays(const KxSSEIBlock& block, bool fresh)
{
    Rays<4> rays = PacketRays(SecondArea(block), Origins::kCommon);
    if (!fresh)
        for (int g = 0; g < 4; ++g) rays.inv[g] = block.invDir[g];
    return rays;
}

bool AllDone(const KxSSEIntersection* hit)
{
    Mask4 done = DoneLanes(hit[0]);
    for (int g = 1; g < 4; ++g) done &= DoneLanes(hit[g]);
    return All(done);
}

/// The leaf work that the three 16-ray walks share. `ended` is set when a triangle closed
/// the last open segment; the kernel then returns 1.
struct OcclusionLeaf {
    const TriAccel* records;
    const Rays<4>& rays;
    KxSSEIntersection* hit;
    KxOccluderEntry* entry;
    bool ended = false;

    /// A quad leaf: every lane is tested, and the quad becomes the cache entry whether or not
    /// it closed a segment. `skipQuadOfRay0` passes over a quad that ray 0 already names.
    void Quad(int record, bool skipQuadOfRay0)
    {
        if (skipQuadOfRay0 && record == hit[0].id[0]) return;
        const TriAccelQuad& q = records[record].quad;
        for (int g = 0; g < 4; ++g) BlockByQuad(q, rays.org[g], rays.dir[g], hit[g], record);
        if (entry) *entry = KxOccluderEntry::Quad(record);
    }

    /// A triangle leaf: per lane the leaf box's interval (entry faces by `nearChild`, or by
    /// comparison when null); groups with a lane that enters it before its t test every
    /// record. `boxFar` receives each group's box exit. True when the walk is to end.
    bool Triangles(HandleKDTree node, const int* nearChild, Float4* boxFar)
    {
        Mask4 inBox[4];
        if (!LanesEnteringBox(BoxFaces::Of(HeaderOf(node)->box), rays, hit, nearChild, inBox, boxFar)) return false;
        const int32_t* items = node->Items();
        for (int i = 0, n = node->LeafCount(); i < n; ++i)
            if (Triangle(items[i], inBox)) return ended = true;
        return false;
    }

    /// Tests one record against the groups with a lane in the box; true when every segment
    /// is done after group 0 had a lane inside it (the only moment the check is made).
    bool Triangle(int record, const Mask4 (&inBox)[4])
    {
        const TriAccelTriangle& r = records[record].tri;
        bool group0Inside = false;
        for (int g = 0; g < 4; ++g) {
            if (None(inBox[g])) continue;
            const TriangleHits found = TestTriangleExact(r, rays.org[g], rays.dir[g]);
            if (g == 0) group0Inside = Any(found.inside);
            BlockByTriangle(hit[g], found, record);
        }
        if (!group0Inside || !AllDone(hit)) return false;
        if (entry) *entry = KxOccluderEntry::Triangle(record);
        return true;
    }
};

/// Leaves of the packet walk: the box exit of a triangle leaf becomes every lane's far end.
struct PacketOcclusionLeaf : OcclusionLeaf {
    bool operator()(HandleKDTree node, Span<4>& span)
    {
        if (node->IsQuadLeaf()) Quad(node->Items()[0], false);
        return node->IsTriangleLeaf() && Triangles(node, nullptr, span.tfar);
    }
};

/// Leaves of the beam walk: quads that ray 0 names are passed over, box faces follow the octant.
struct BeamOcclusionLeaf : OcclusionLeaf {
    const int* nearChild;

    float Limit() const
    {
        Float4 m = Max(Max(Float4::Load(hit[0].t), Float4::Load(hit[1].t)),
                       Max(Float4::Load(hit[2].t), Float4::Load(hit[3].t)));
        return HorizontalMax(m)[0];
    }
    bool operator()(HandleKDTree node)
    {
        if (node->IsQuadLeaf()) Quad(node->Items()[0], true);
        return node->IsTriangleLeaf() && Triangles(node, nearChild, nullptr);
    }
};

/// Leaves of the per-lane walk, which also ends at a pop once every segment is done.
struct OmniOcclusionLeaf : OcclusionLeaf {
    bool operator()(HandleKDTree node, const OmniSpan<4>&)
    {
        if (node->IsQuadLeaf()) Quad(node->Items()[0], true);
        return node->IsTriangleLeaf() && Triangles(node, nullptr, nullptr);
    }
    bool AllDone() const { return ::AllDone(hit); }
};

/// The packet's entry of the caller's cache, or null without a cache.
KxOccluderEntry* EntryOf(const KxSSEIBlock& block, KxOccluderEntry* cache)
{
    return cache ? cache + block.occluderSlot : nullptr;
}

/// Hits of the one-group walk: closed segments, no cache.
struct OcclusionTake {
    void Triangles() {}
    void Triangle(KxSSEIntersection& h, const TriangleHits& found, int record, Mask4 live)
    {
        BlockByTriangle(h, found, record, live);
    }
    void Quad(KxSSEIntersection& h, const QuadCrossing& c, const TriAccelQuad&, int record, Mask4 live)
    {
        BlockAtQuad(h, c, record, Within(UpToCurrent(EyeRange()), live));
    }
};

}  // namespace

int KxSceneKDTree::CheckOccluders(KxSSEIBlock& block, KxOccluderEntry& entry, Mask4* masks) const
{
    const Rays<4> rays = SegmentRays(block, true);
    auto storeReciprocals = [&] {
        for (int g = 0; g < 4; ++g) block.invDir[g] = rays.inv[g];
    };
    // An entry that names no record of its kind in this tree counts as empty.
    const int record = entry.Record();
    const bool quad = entry.IsQuad() && record >= triangleCount && record < triangleCount + quadsUsed;
    const bool triangle = entry.IsTriangle() && record < triangleCount;
    if (!records || (!quad && !triangle)) {
        storeReciprocals();
        entry = {};
        return 0;
    }

    if (quad) {
        // Every group is tested: one group closed by the quad says nothing about the others.
        storeReciprocals();
        const TriAccelQuad& q = records[record].quad;
        bool all = true;
        for (int g = 0; g < 4; ++g) {
            const QuadCrossing c = CrossQuad(q, rays.org[g], rays.dir[g]);
            masks[g] = c.onRectangle & (c.t >= Float4::Zero()) & (c.t < kSSE.blockedShare);
            all &= All(masks[g]);
        }
        if (all) return 1;
        for (int g = 0; g < 4; ++g) WriteOccluder(block.hit[g], masks[g], Float4::Zero(), record);
        entry = {};
        return 0;
    }

    const TriAccelTriangle& r = records[record].tri;
    bool group0Inside = false;
    for (int g = 0; g < 4; ++g) {
        const TriangleHits found = TestTriangleExact(r, rays.org[g], rays.dir[g]);
        if (g == 0) group0Inside = Any(found.inside);
        BlockByTriangle(block.hit[g], found, record);
    }
    if (group0Inside && AllDone(block.hit)) return 1;
    storeReciprocals();
    entry = {};
    return 0;
}

int KxSceneKDTree::ProcessAny4x4Universal(KxSSEIBlock& block, KxOccluderEntry* cache, int) const
{
    KxOccluderEntry none;
    KxOccluderEntry* entry = EntryOf(block, cache);
    Mask4 masks[4];
    if (CheckOccluders(block, entry ? *entry : none, masks)) return 1;
    // The signs of all four groups decide, whatever the packet code says.
    return OneOctant(block.second.group) ? ProcessAny4x4(block, cache) : ProcessAny4x4Omni(block, cache);
}

int KxSceneKDTree::ProcessAny4x4(KxSSEIBlock& block, KxOccluderEntry* cache) const
{
    if (!block.startNode || !records) return 0;
    const Rays<4> rays = SegmentRays(block, false);
    KxOccluderEntry* entry = EntryOf(block, cache);

    if (block.packetCode >= 0) {
        // The eye packet met only quads of one axis: one scalar interval for all 16 rays,
        // bounded by their extreme reciprocals. The clamped reciprocals are all usable.
        float rmin[3], rmax[3];
        for (int a = 0; a < 3; ++a) {
            Float4 lo = rays.inv[0][a], hi = rays.inv[0][a];
            for (int g = 1; g < 4; ++g) lo = Min(lo, rays.inv[g][a]), hi = Max(hi, rays.inv[g][a]);
            rmin[a] = HorizontalMin(lo)[0];
            rmax[a] = HorizontalMax(hi)[0];
        }
        const float origin[3] = {block.second.origin.x[0], block.second.origin.y[0], block.second.origin.z[0]};
        const PacketFrustum frustum = PacketFrustum::Make(origin, rmin, rmax, OctantOf(rays.dir[0]));
        float tnear, tfar;
        frustum.Clip(ClipBox(block), tnear, tfar);
        BeamOcclusionLeaf leaf{{records, rays, block.hit, entry}, frustum.nearChild};
        WalkPacketInterval(block.startNode, frustum, tnear, tfar, leaf);
        return leaf.ended ? 1 : 0;
    }

    Span<4> span;
    for (int g = 0; g < 4; ++g) {
        span.tnear[g] = Float4::Zero();
        span.tfar[g] = kSSE.blockedShare;
        span.active[g] = span.start[g] = Mask4::All();
    }
    PacketOcclusionLeaf leaf{{records, rays, block.hit, entry}};
    WalkLanes<4, PopRule::kKeepEmpty>(block.startNode, rays, span, block.hit, leaf, LookAheadFor(*this));
    return leaf.ended ? 1 : 0;
}

int KxSceneKDTree::ProcessAny4x4Omni(KxSSEIBlock& block, KxOccluderEntry* cache) const
{
    if (!block.startNode || !records) return 0;
    const Rays<4> rays = SegmentRays(block, false);
    OmniSpan<4> span;
    for (int g = 0; g < 4; ++g) {
        span.tnear[g] = Float4::Zero();
        span.tfar[g] = kSSE.blockedShare;
    }
    OmniOcclusionLeaf leaf{{records, rays, block.hit, EntryOf(block, cache)}};
    WalkPerLaneOrder<4, Unreached::kLowerChild>(block.startNode, rays, span, Vote<4>(rays), block.hit, leaf);
    return leaf.ended ? 1 : 0;
}

void KxSceneKDTree::ProcessAny4x1(KxSSEIBlock& block, int sel) const
{
    const int g = SelectedGroup(sel);
    const Rays<1> rays = GroupRays(SecondArea(block), Origins::kCommon, g, SelectedLead(sel));
    block.invDir[0] = rays.inv[0];
    if (!block.startNode || !records) return;

    KxSSEIntersection& hit = block.hit[g];
    const Float4 t = Float4::Load(hit.t);
    const Float4 floor(GeneralHitFloor());
    const Mask4 live = t > floor;
    Span<1> span{{floor}, {t}, {live}, {live}};
    WalkLanes<1, PopRule::kDropEmpty>(block.startNode, rays, span, &hit,
                                      GroupLeaf<OcclusionTake>{records, rays, hit, live, SelectedLead(sel), {}},
                                      LookAheadFor(*this));
}
