// Nearest-hit kernels of the kd-tree: eye rays from one origin and general rays with their
// own origins, as one packet walk or group walks split by octant.
#include <cfloat>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/Walk.h"

using namespace kx;

namespace {

// Shared body of the four walks below. `rays`, `tfar`, `start` and `hit` run in parallel: entry 0
// of each belongs to the first traced group, so a one-group caller passes the address of its own
// hit record, not the start of the packet's array.
template <PopRule rule, int G>
void FindNearest(const KxSceneKDTree& tree, const Rays<G>& rays, const Float4 (&tfar)[G], const Mask4 (&start)[G],
                 KxSSEIntersection* hit)
{
    Span<G> span = StartSpan(rays, tfar, start, tree.SearchBox());
    NearestHit<G> leaf{tree.records, rays, hit, {}};
    WalkInOrder<G, rule>(tree, rays, span, hit, leaf);
}

}  // namespace

int KxSceneKDTree::IntersectEyeBlock(KxSSEIBlock& block) const
{
    DispatchByOctant(block, [&] { IntersectEye4x4(block); }, [&](int sel) { IntersectEye4x1(block, sel); });
    return 1;
}

int KxSceneKDTree::IntersectEye4x4(KxSSEIBlock& block) const
{
    PointAtTree(*this, block);
    // With an empty tree the hits stay as they came in, and the result is 1 as after a walk, so it
    // does not tell whether anything was hit.
    if (!Root()) return 1;
    const Rays<4> rays = PacketRays(block, Origins::kCommon);
    const Float4 far(FLT_MAX);
    const Float4 tfar[4] = {far, far, far, far};
    const Mask4 start[4] = {Mask4::All(), Mask4::All(), Mask4::All(), Mask4::All()};
    FindNearest<PopRule::kKeepEmpty>(*this, rays, tfar, start, block.hit);
    return 1;
}

int KxSceneKDTree::IntersectEye4x1(KxSSEIBlock& block, int sel) const
{
    PointAtTree(*this, block);
    if (!Root()) return 1;
    const int g = SelectedGroup(sel);
    const Rays<1> rays = GroupRays(block, Origins::kCommon, g, SelectedLead(sel));
    const Float4 t = Float4::Load(block.hit[g].t);
    const Float4 tfar[1] = {t};
    // Lanes with t at 0, below it or NaN sit out: t = {5, 0, -1, 2} starts lanes 0 and 3 only.
    const Mask4 start[1] = {t > Float4::Zero()};
    FindNearest<PopRule::kKeepEmpty>(*this, rays, tfar, start, &block.hit[g]);
    return 1;
}

int KxSceneKDTree::IntersectBlock(KxSSEIBlock& block) const
{
    DispatchByOctant(block, [&] { Intersect4x4(block); }, [&](int sel) { Intersect4x1(block, sel); });
    return 1;
}

int KxSceneKDTree::Intersect4x4(KxSSEIBlock& block) const
{
    PointAtTree(*this, block);
    if (!Root()) return 1;
    const Rays<4> rays = PacketRays(block, Origins::kOwn);
    Float4 tfar[4];
    // The margin widens only the walk's span; the t in the hit record stays as given. In the
    // instanced set that t may already be an earlier object's hit, which then bounds this walk.
    for (int g = 0; g < 4; ++g) tfar[g] = Float4::Load(block.hit[g].t) + kEntryMargin;
    const Mask4 start[4] = {Mask4::All(), Mask4::All(), Mask4::All(), Mask4::All()};
    FindNearest<PopRule::kKeepEmpty>(*this, rays, tfar, start, block.hit);
    return 1;
}

int KxSceneKDTree::Intersect4x1(KxSSEIBlock& block, int sel) const
{
    PointAtTree(*this, block);
    if (!Root()) return 1;
    const int g = SelectedGroup(sel);
    const Rays<1> rays = GroupRays(block, Origins::kOwn, g, SelectedLead(sel));
    const Float4 t = Float4::Load(block.hit[g].t);
    const Float4 tfar[1] = {t};
    const Mask4 start[1] = {t > Float4::Zero()};
    // The one walk here that uses kDropEmpty; the other three keep empty spans on a pop.
    FindNearest<PopRule::kDropEmpty>(*this, rays, tfar, start, &block.hit[g]);
    return 1;
}
