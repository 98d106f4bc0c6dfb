// Occlusion kernels of the kd-tree: segments that share one origin (shadow rays from a light,
// with an occluder cache per light) and segments with their own origins.
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/Walk.h"

using namespace kx;

namespace {

const Float4 kEntryMargin = Float4::FromBits(0x38D1B717);  // 1e-4

void SetEntry(const KxSceneKDTree& tree, KxSSEIBlock& block)
{
    block.startNode = tree.Root();
    block.clipBox = &tree.box;
}

template <int G>
bool AllClosed(const KxSSEIntersection* hit)
{
    for (int g = 0; g < G; ++g)
        if (!All(Float4::Load(hit[g].t) == Float4::Zero())) return false;
    return true;
}

/// The cached occluder of a packet: a record index, or -1 when the cache is off, empty or
/// names no triangle of this tree.
int CachedRecord(const KxSceneKDTree& tree, const KxSSEIBlock& block)
{
    const int* cache = block.occluderCache;
    return cache && *cache >= 0 && *cache < tree.triangleCount ? *cache : -1;
}

template <PopRule rule, int G>
void Occlude(const KxSceneKDTree& tree, const Rays<G>& rays, const Float4 (&tfar)[G], const Mask4 (&start)[G],
             KxSSEIntersection* hit, FirstOccluder<G>& leaf)
{
    Span<G> span = StartSpan(rays, tfar, start, tree.SearchBox());
    WalkInOrder<G, rule>(tree.Root(), rays, span, hit, leaf);
}

}  // namespace

int KxSceneKDTree::IntersectAnyBlock(KxSSEIBlock& block) const
{
    DispatchByOctant(block, [&] { IntersectAny4x4(block); }, [&](int sel) { IntersectAny4x1(block, sel); });
    return 1;
}

int KxSceneKDTree::IntersectAny4x4(KxSSEIBlock& block) const
{
    SetEntry(*this, block);
    if (!Root()) return 1;
    const Rays<4> rays = PacketRays(block, Origins::kGroup0);
    FirstOccluder<4> leaf{records, rays, block.hit, {}, -1};

    // The cached record first: when it closes every segment the walk is not needed.
    if (const int cached = CachedRecord(*this, block); cached >= 0) {
        const bool closed = leaf.Test(cached);
        if (AllClosed<4>(block.hit)) return 1;
        leaf.last = closed ? cached : -1;
        leaf.recent.Seen(cached);
    }

    Float4 tfar[4];
    for (int g = 0; g < 4; ++g) tfar[g] = Float4::Load(block.hit[g].t) + kEntryMargin;
    const Mask4 start[4] = {Mask4::All(), Mask4::All(), Mask4::All(), Mask4::All()};
    Occlude<PopRule::kKeepEmpty>(*this, rays, tfar, start, block.hit, leaf);
    if (block.occluderCache) *block.occluderCache = leaf.last;
    return 1;
}

int KxSceneKDTree::IntersectAny4x1(KxSSEIBlock& block, int sel) const
{
    SetEntry(*this, block);
    if (!Root()) return 1;
    const int g = SelectedGroup(sel);
    const Rays<1> rays = GroupRays(block, Origins::kGroup0, g, SelectedLead(sel));
    KxSSEIntersection* hit = &block.hit[g];
    FirstOccluder<1> leaf{records, rays, hit, {}, -1};

    // The group walk keeps the cached record even when it closes nothing here: the other
    // groups of the same light may still need it.
    if (const int cached = CachedRecord(*this, block); cached >= 0) {
        leaf.Test(cached);
        if (AllClosed<1>(hit)) return 1;
        leaf.last = cached;
        leaf.recent.Seen(cached);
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
    SetEntry(*this, block);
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
    SetEntry(*this, block);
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
