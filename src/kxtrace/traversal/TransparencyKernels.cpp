// Transparency kernels of the kd-tree: how much light of each colour passes along segments
// through the surfaces they cross. The nearest-hit walk with a leaf action that, instead of
// keeping one hit, lets every surface on a segment filter the lane's light and walks on.
#include "kxworld/KxWMaterial.h"
#include "kxtrace/common/KxSpectrum.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/Walk.h"

using namespace kx;

namespace {

/// What a surface does to light that passes through it: a transparent material filters each
/// channel by its colour times its transparency; anything else (no material, a transparency
/// of 0, a negative one or NaN) is opaque.
struct SurfaceFilter {
    bool passes = false;
    float r = 0, g = 0, b = 0;

    explicit SurfaceFilter(const KxWMaterial* m)
    {
        if (!m || !(m->transparency > 0)) return;
        passes = true;
        r = m->red * m->transparency, g = m->green * m->transparency, b = m->blue * m->transparency;
    }
};

/// The light of every lane and the working distance of the walk, kept apart from the caller's
/// hit records: t is kSurfaceShare while a lane walks and 0 once a surface has stopped it.
template <int G>
struct TransmittanceState {
    KxSSEIntersection work[G];
    KxSSEVec3f light[G];
};

/// The lanes of each group that have counted a record, for the last N records counted.
template <int G, int N = 32>
struct RecentCrossings {
    alignas(16) int record[N];
    Mask4 lanes[N][G];
    unsigned next = 0;

    RecentCrossings()
    {
        for (int& r : record) r = -1;
    }

    /// The entry of `r`, made empty (evicting the oldest) when it has none.
    Mask4* LanesOf(int r)
    {
        const Int4 wanted(r);
        for (int i = 0; i < N; i += 4)
            if (const int found = (Int4::Load(record + i) == wanted).Bits()) return lanes[i + __builtin_ctz(found)];
        const int slot = next++ & (N - 1);
        record[slot] = r;
        for (Mask4& m : lanes[slot]) m = Mask4::None();
        return lanes[slot];
    }
};

/// Leaf action: every record crossed at a parameter in (0, t) acts once on each lane that
/// crosses it. A surface at exactly 0 is the one the segment starts on and is passed over.
/// A lane counts a crossing in the leaf whose stretch of the segment holds it, give or take
/// kEntryMargin: the test is deterministic, so a lane crosses a record at the same t in every
/// leaf that lists it, and the walk meets a lane's stretches in order, so any later leaf that
/// lists the record again lies beyond the crossing, however many surfaces came in between. Only
/// two neighbouring stretches can both hold a crossing, within the margin of their common face;
/// the recent crossings keep the second from counting it again.
template <int G>
struct Transmittance {
    const KxSceneKDTree& tree;
    const Rays<G>& rays;
    TransmittanceState<G>& state;
    RecentCrossings<G> recent;

    void operator()(const int32_t* items, int n, const Span<G>& span)
    {
        for (int i = 0; i < n; ++i) Cross(items[i], span);
    }

    void Cross(int record, const Span<G>& span)
    {
        const TriAccelTriangle& triangle = tree.records[record].tri;
        Mask4 crossed[G];
        bool any = false;
        for (int g = 0; g < G; ++g) {
            crossed[g] = Mask4::None();
            const Float4 t = Float4::Load(state.work[g].t);
            if (All(t == Float4::Zero()) || None(span.active[g])) continue;
            const TriangleHits found = TestTriangle(triangle, rays.org[g], rays.dir[g]);
            if (None(found.inside)) continue;
            // Ordered comparisons: a NaN distance from a degenerate record crosses nothing.
            const Mask4 here = (found.t >= span.tnear[g] - kEntryMargin) & (found.t <= span.tfar[g] + kEntryMargin);
            crossed[g] = span.active[g] & found.inside & here & (found.t > Float4::Zero()) & (found.t < t);
            any |= Any(crossed[g]);
        }
        if (!any) return;
        Mask4* counted = recent.LanesOf(record);
        any = false;
        for (int g = 0; g < G; ++g) {
            crossed[g] = AndNot(crossed[g], counted[g]);
            counted[g] |= crossed[g];
            any |= Any(crossed[g]);
        }
        if (!any) return;

        const SurfaceFilter filter(tree.MaterialOf(record));
        for (int g = 0; g < G; ++g) {
            if (None(crossed[g])) continue;
            KxSSEVec3f& light = state.light[g];
            const KxSSEVec3f dimmed = {light.x * Float4(filter.r), light.y * Float4(filter.g), light.z * Float4(filter.b)};
            light = Select(crossed[g], dimmed, light);
            if (!filter.passes) Select(crossed[g], Float4::Zero(), Float4::Load(state.work[g].t)).Store(state.work[g].t);
        }
    }
};

/// The lanes of group g that have somewhere to write their light.
Mask4 LanesWithOutput(const KxSSEIBlock& block, int g)
{
    return Mask4::FromBits((block.transmittance[g][0] != nullptr) | (block.transmittance[g][1] != nullptr) << 1 |
                           (block.transmittance[g][2] != nullptr) << 2 | (block.transmittance[g][3] != nullptr) << 3);
}

/// Walks the G groups starting at group `first` and writes each lane's light to its output.
template <PopRule rule, int G>
void Transmit(const KxSceneKDTree& tree, KxSSEIBlock& block, const Rays<G>& rays, int first)
{
    PointAtTree(tree, block);

    // Start: every lane with an output walks the segment [0, 0.999) with full light.
    TransmittanceState<G> state;
    Float4 tfar[G];
    Mask4 start[G];
    for (int g = 0; g < G; ++g) {
        start[g] = LanesWithOutput(block, first + g);
        const Float4 t = Keep(start[g], kSSE.surfaceShare);
        t.Store(state.work[g].t);
        tfar[g] = t + kEntryMargin;
        state.light[g] = {kSSE.one, kSSE.one, kSSE.one};
    }

    if (tree.Root()) {
        Span<G> span = StartSpan(rays, tfar, start, tree.SearchBox());
        Transmittance<G> leaf{tree, rays, state, {}};
        WalkInOrder<G, rule>(tree, rays, span, state.work, leaf);
    }

    // Finish: the light of every lane with an output.
    for (int g = 0; g < G; ++g)
        for (int lane = 0; lane < 4; ++lane)
            if (KxSpectrum* out = block.transmittance[first + g][lane])
                out->Set(state.light[g].x[lane], state.light[g].y[lane], state.light[g].z[lane]);
}

}  // namespace

int KxSceneKDTree::IntersectTransparency4x4(KxSSEIBlock& block) const
{
    const Rays<4> rays = PacketRays(block, Origins::kOwn);
    Transmit<PopRule::kKeepEmpty, 4>(*this, block, rays, 0);
    return 1;
}

int KxSceneKDTree::IntersectTransparency4x1(KxSSEIBlock& block, int sel) const
{
    const int g = SelectedGroup(sel);
    const Rays<1> rays = GroupRays(block, Origins::kOwn, g, SelectedLead(sel));
    Transmit<PopRule::kDropEmpty, 1>(*this, block, rays, g);
    return 1;
}
