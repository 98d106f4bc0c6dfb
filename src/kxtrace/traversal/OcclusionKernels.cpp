// Occlusion kernels of the kd-tree: segments that share one origin (shadow rays from a light,
// with an occluder cache per light) and segments with their own origins.
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/Walk.h"

using namespace kx;

namespace {

/// The cached occluder of a packet: a record index, or -1 when the cache is off, empty or
/// names no triangle of this tree.
int CachedRecord(const KxSceneKDTree& tree, const KxSSEIBlock& block)
{
    const int* cache = block.occluderCache;
    return cache && *cache >= 0 && *cache < tree.triangleCount ? *cache : -1;
}

/// Whether the cached record settles the query: it must close every lane that takes part
/// (t > 0), each well inside the triangle. Such a segment meets the triangle at a point where
/// every leaf lists it, and the walk passes that point, so the walk would close the lane too;
/// the lanes are then closed here and the walk is not needed. Any other outcome is dropped,
/// and the walk alone decides. A record that only grazed some lanes, or closed only some,
/// would otherwise close segments the walk leaves free, or change which leaves the walk
/// visits for the others, and the answer would depend on what an earlier packet left in
/// the slot: a frame would depend on how its blocks were shared out among threads.
template <int G>
bool CachedRecordSettles(const KxSceneKDTree& tree, const Rays<G>& rays, int record, KxSSEIntersection* hit)
{
    const TriangleLanes triangle(tree.records[record].tri);
    const OriginTerms at = TermsOfOrigin(triangle, rays.org[0]);  // every segment starts at group 0's origin
    Mask4 closes[G];
    for (int g = 0; g < G; ++g) {
        const Float4 t = Float4::Load(hit[g].t);
        const Mask4 idle = t == Float4::Zero();
        const TriangleHits found = TestTriangleInset(triangle, at, rays.dir[g]);
        closes[g] = Any(found.inside) ? found.inside & (found.t >= Float4::Zero()) & (found.t < t) : Mask4::None();
        if (!All(closes[g] | idle)) return false;
    }
    for (int g = 0; g < G; ++g) {
        Select(closes[g], Float4::Zero(), Float4::Load(hit[g].t)).Store(hit[g].t);
        Select(closes[g], Int4(record), Int4::Load(hit[g].id)).Store(hit[g].id);
    }
    return true;
}

template <PopRule rule, int G>
void Occlude(const KxSceneKDTree& tree, const Rays<G>& rays, const Float4 (&tfar)[G], const Mask4 (&start)[G],
             KxSSEIntersection* hit, FirstOccluder<G>& leaf)
{
    Span<G> span = StartSpan(rays, tfar, start, tree.SearchBox());
    WalkInOrder<G, rule>(tree, rays, span, hit, leaf);
}

}  // namespace

int KxSceneKDTree::IntersectAnyBlock(KxSSEIBlock& block) const
{
    DispatchByOctant(block, [&] { IntersectAny4x4(block); }, [&](int sel) { IntersectAny4x1(block, sel); });
    return 1;
}

int KxSceneKDTree::IntersectAny4x4(KxSSEIBlock& block) const
{
    PointAtTree(*this, block);
    if (!Root()) return 1;
    const Rays<4> rays = PacketRays(block, Origins::kGroup0);
    FirstOccluder<4> leaf{records, rays, block.hit, {}, -1};

    // The cached record first: when it settles every segment the walk is not needed.
    if (const int cached = CachedRecord(*this, block); cached >= 0 && CachedRecordSettles(*this, rays, cached, block.hit))
        return 1;

    Float4 tfar[4];
    for (int g = 0; g < 4; ++g) tfar[g] = Float4::Load(block.hit[g].t) + kEntryMargin;
    const Mask4 start[4] = {Mask4::All(), Mask4::All(), Mask4::All(), Mask4::All()};
    Occlude<PopRule::kKeepEmpty>(*this, rays, tfar, start, block.hit, leaf);
    if (block.occluderCache) *block.occluderCache = leaf.last;
    return 1;
}

int KxSceneKDTree::IntersectAny4x1(KxSSEIBlock& block, int sel) const
{
    PointAtTree(*this, block);
    if (!Root()) return 1;
    const int g = SelectedGroup(sel);
    const Rays<1> rays = GroupRays(block, Origins::kGroup0, g, SelectedLead(sel));
    KxSSEIntersection* hit = &block.hit[g];
    FirstOccluder<1> leaf{records, rays, hit, {}, -1};

    // The group walk keeps the cached record even when it settles nothing here: the other
    // groups of the same light may still need it.
    if (const int cached = CachedRecord(*this, block); cached >= 0) {
        if (CachedRecordSettles(*this, rays, cached, hit)) return 1;
        leaf.last = cached;
    }

    const Float4 t = Float4::Load(hit->t);
    const Float4 tfar[1] = {t};
    const Mask4 start[1] = {t > Float4::Zero()};
    Occlude<PopRule::kDropEmpty>(*this, rays, tfar, start, hit, leaf);
    if (block.occluderCache) *block.occluderCache = leaf.last;
    return 1;
}

int KxSceneKDTree::IntersectAnyDiffOriginBlock(KxSSEIBlock& block) const
{
    DispatchByOctant(block, [&] { IntersectAnyDiffOrigin4x4(block); },
                     [&](int sel) { IntersectAnyDiffOrigin4x1(block, sel); });
    return 1;
}

int KxSceneKDTree::IntersectAnyDiffOrigin4x4(KxSSEIBlock& block) const
{
    PointAtTree(*this, block);
    if (!Root()) return 1;
    const Rays<4> rays = PacketRays(block, Origins::kOwn);
    FirstOccluder<4> leaf{records, rays, block.hit, {}, -1};
    Float4 tfar[4];
    Mask4 start[4];
    for (int g = 0; g < 4; ++g) {
        const Float4 t = Float4::Load(block.hit[g].t);
        tfar[g] = t + kEntryMargin;
        start[g] = t >= Float4::Zero();
    }
    Occlude<PopRule::kKeepEmpty>(*this, rays, tfar, start, block.hit, leaf);
    return 1;
}

int KxSceneKDTree::IntersectAnyDiffOrigin4x1(KxSSEIBlock& block, int sel) const
{
    PointAtTree(*this, block);
    if (!Root()) return 1;
    const int g = SelectedGroup(sel);
    const Rays<1> rays = GroupRays(block, Origins::kOwn, g, SelectedLead(sel));
    KxSSEIntersection* hit = &block.hit[g];
    FirstOccluder<1> leaf{records, rays, hit, {}, -1};
    const Float4 t = Float4::Load(hit->t);
    const Float4 tfar[1] = {t};
    const Mask4 start[1] = {t > Float4::Zero()};
    Occlude<PopRule::kDropEmpty>(*this, rays, tfar, start, hit, leaf);
    return 1;
}
