#pragma once
// The walk with one interval per lane and one child order for all lanes: the traversal of
// every Intersect kernel. The packet form carries four groups of four rays through one
// walk, the group form one group; what a leaf does is the Leaf policy's business.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/traversal/Prefetch.h"
#include "kxtrace/traversal/Rays.h"
#include "kxtrace/traversal/TriangleTest.h"

namespace kx {

/// The parametric interval of every lane, and the lanes still looking for a hit.
template <int G>
struct Span {
    Float4 tnear[G];
    Float4 tfar[G];
    Mask4 active[G];
    Mask4 start[G];  ///< the lanes the walk began with; a lane outside never returns
};

/// Starts the span of each group at [0, tfar[g]] for the lanes of start[g], narrowed to
/// where the rays cross `box`. Lanes that miss the box leave the walk at once.
template <int G>
inline Span<G> StartSpan(const Rays<G>& rays, const Float4 (&tfar)[G], const Mask4 (&start)[G], const KxBoxf& box)
{
    Span<G> span;
    for (int g = 0; g < G; ++g) {
        Float4 enter = Float4::Zero(), exit = tfar[g];
        for (int axis = 0; axis < 3; ++axis) {
            const Float4 a = (Float4(box.min[axis]) - rays.org[g][axis]) * rays.inv[g][axis];
            const Float4 b = (Float4(box.max[axis]) - rays.org[g][axis]) * rays.inv[g][axis];
            enter = Max(enter, Min(a, b));
            exit = Min(exit, Max(a, b));
        }
        span.tnear[g] = enter;
        span.tfar[g] = exit;
        span.start[g] = start[g] & (enter <= exit);
        span.active[g] = span.start[g];
    }
    return span;
}

/// How a walk treats a lane after a pop. Every form drops lanes whose hit is nearer than the
/// finished part of the ray; the group kernels with own origins also drop lanes whose next
/// interval is empty.
enum class PopRule { kKeepEmpty, kDropEmpty };

template <int G>
inline bool AnyActive(const Mask4 (&active)[G])
{
    Mask4 any = active[0];
    for (int g = 1; g < G; ++g) any |= active[g];
    return Any(any);
}

/// Whether a walk asks for the lines of the levels below the next one before it needs them.
/// Once a tree's nodes miss the caches that hides part of the wait of every level; in a tree
/// that stays in them it only costs the work of asking.
enum class LookAhead { kNone, kBelowChildren };

inline LookAhead LookAheadFor(const KxSceneKDTree& tree)
{
    return tree.NodesOutgrowCaches() ? LookAhead::kBelowChildren : LookAhead::kNone;
}

/// A leaf that a walk over triangle lists passes over: empty, or a quad.
inline bool HoldsNoList(const KxKDTreeNode* node)
{
    return node->IsLeaf() && !node->IsTriangleLeaf();
}

/// What a walk's leaf action does with the walk: leaves that may narrow the span or end the
/// walk see every leaf; leaves that only test triangle lists let the walk pass other leaves by.
enum class LeafUse { kAnyLeaf, kListsOnly };

/// Walks the subtree at `root` front to back, one interval per lane and the child order of
/// `rays`. `leaf(node, span)` is called for every leaf, empty ones included, and may narrow
/// the span or end the walk by returning true. A pop resumes only the lanes of span.start
/// whose hit (`hit[g].t`) lies beyond the end of the part just finished; when none does, the
/// walk ends with entries left. The stack holds one entry per inner node on a path, so the
/// depth limit of the tree bounds it.
///
/// With LeafUse::kListsOnly the leaf is called for triangle leaves only and leaves the span
/// alone; a near child without a list is then passed by without a push, as if it had been
/// entered and left.
template <int G, PopRule rule, LeafUse use = LeafUse::kAnyLeaf, class Leaf>
inline void WalkLanes(HandleKDTree root, const Rays<G>& rays, Span<G>& io, const KxSSEIntersection* hit, Leaf&& leaf,
                      LookAhead lookAhead)
{
    constexpr bool listsOnly = use == LeafUse::kListsOnly;
    struct Entry {
        HandleKDTree node;
        Float4 tfar[G];
    };
    Entry stack[kMaxTreeDepth + 1];
    int depth = 0;
    // The walk works on its own copy of the span: the leaf's hit stores could otherwise
    // alias the caller's, which would pin every interval to memory at every node.
    Span<G> span = io;
    const auto finish = [&] { io = span; };

    HandleKDTree node = root;
    for (;;) {
        // Descend to a leaf, pushing far children that some lane still reaches.
        while (node->IsInner()) {
            const int axis = node->Axis();
            const KxKDTreeNode* pair = node->Children();
            const int nearChild = rays.nearChild[axis];
            // The walk waits on one line per level: what both children lead to is asked for
            // as soon as this pair is here, and pairs are written in preorder, so a run of
            // left children lies in the lines right after it.
            if (lookAhead == LookAhead::kBelowChildren) {
                Prefetch(reinterpret_cast<const char*>(pair) + 64);
                Prefetch(reinterpret_cast<const char*>(pair) + 128);
                PrefetchEntry(pair);
                PrefetchEntry(pair + 1);
            }
            const Float4 split(node->Split());
            Float4 d[G];
            Mask4 toNear = Mask4::None(), toFar = Mask4::None();
            const Float4 shared = split - rays.org[0][axis];
            for (int g = 0; g < G; ++g) {
                d[g] = (rays.sharedOrigin ? shared : split - rays.org[g][axis]) * rays.inv[g][axis];
                toNear |= span.active[g] & (span.tnear[g] <= d[g]);
                toFar |= span.active[g] & (d[g] <= span.tfar[g]);
            }
            if (None(toNear)) {
                node = pair + (nearChild ^ 1);
                continue;
            }
            if (None(toFar)) {
                node = pair + nearChild;
                continue;
            }
            if constexpr (listsOnly) {
                if (HoldsNoList(pair + nearChild)) {
                    // As if the near leaf was entered and left: the far part starts where
                    // it ends, for the lanes whose hit lies beyond.
                    for (int g = 0; g < G; ++g) {
                        span.tnear[g] = Max(Min(span.tfar[g], d[g]), span.tnear[g]);
                        span.active[g] = span.start[g] & (span.tnear[g] < Float4::Load(hit[g].t));
                    }
                    if (!AnyActive(span.active)) {
                        for (int g = 0; g < G; ++g) span.tfar[g] = span.tnear[g];
                        return finish();
                    }
                    if constexpr (rule == PopRule::kDropEmpty)
                        for (int g = 0; g < G; ++g) span.active[g] &= span.tnear[g] <= span.tfar[g];
                    node = pair + (nearChild ^ 1);
                    continue;
                }
            }
            Entry& entry = stack[depth++];
            entry.node = pair + (nearChild ^ 1);
            for (int g = 0; g < G; ++g) {
                entry.tfar[g] = span.tfar[g];
                const Float4 m = Min(span.tfar[g], d[g]);
                span.active[g] &= span.tnear[g] <= m;
                span.tfar[g] = Max(m, span.tnear[g]);
            }
            node = pair + nearChild;
        }

        if constexpr (listsOnly) {
            if (node->IsTriangleLeaf()) leaf(node, span);
        } else if (leaf(node, span)) {
            return finish();
        }

        // Pop: the finished part ends at tfar; only lanes whose hit lies beyond it go on.
        if (depth == 0) return finish();
        const Entry& entry = stack[--depth];
        for (int g = 0; g < G; ++g) {
            span.active[g] = span.start[g] & (span.tfar[g] < Float4::Load(hit[g].t));
            span.tnear[g] = span.tfar[g];
        }
        if (!AnyActive(span.active)) return finish();
        for (int g = 0; g < G; ++g) {
            span.tfar[g] = entry.tfar[g];
            if constexpr (rule == PopRule::kDropEmpty) span.active[g] &= span.tnear[g] <= span.tfar[g];
        }
        node = entry.node;
    }
}

/// The Intersect walks look a little past each lane's t, so that a leaf that begins exactly at
/// a hit distance or at a segment's end is still entered.
inline const Float4 kEntryMargin = Float4::FromBits(0x38D1B717);  // 1e-4

/// Every Intersect kernel walks its tree from the root within the tree's box, and leaves the
/// packet's eye start node and clip box pointing at them.
inline void PointAtTree(const KxSceneKDTree& tree, KxSSEIBlock& block)
{
    block.eyeNode = tree.Root();
    block.clipBox = &tree.box;
}

/// The walk of the Intersect kernels: `leaf(items, n)`, or `leaf(items, n, span)`, tests a
/// triangle leaf's list; quad and empty leaves are passed over, and a walk without an active
/// lane does not start.
template <int G, PopRule rule, class Leaf>
inline void WalkInOrder(const KxSceneKDTree& tree, const Rays<G>& rays, Span<G>& span, const KxSSEIntersection* hit,
                        Leaf& leaf)
{
    if (!AnyActive(span.active)) return;
    WalkLanes<G, rule, LeafUse::kListsOnly>(
        tree.Root(), rays, span, hit,
        [&](HandleKDTree node, Span<G>& at) {
            // A leaf that wants the stretch of every lane in this leaf gets it.
            if constexpr (requires { leaf(node->Items(), node->LeafCount(), at); })
                leaf(node->Items(), node->LeafCount(), at);
            else
                leaf(node->Items(), node->LeafCount());
            return false;
        },
        LookAheadFor(tree));
}

/// The last N records seen in a walk, so that a triangle listed in several leaves along the
/// rays is tested once. Record indices are never negative, so the empty slots hold -1.
template <int N>
struct RecentRing {
    static_assert(N % 4 == 0 && (N & (N - 1)) == 0, "whole lanes, and a power of two for the wrap");
    alignas(16) int slot[N];
    unsigned next = 0;

    RecentRing()
    {
        for (int& s : slot) s = -1;
    }

    bool Contains(int record) const
    {
        const Int4 r(record);
        Mask4 found = Mask4::None();
        for (int i = 0; i < N; i += 4) found |= Int4::Load(slot + i) == r;
        return Any(found);
    }
    void Add(int record) { slot[next++ & (N - 1)] = record; }

    /// True when `record` was seen recently; otherwise remembers it and returns false.
    bool Seen(int record)
    {
        if (Contains(record)) return true;
        Add(record);
        return false;
    }
};
using RecentRecords = RecentRing<8>;

/// Leaf action of the nearest-hit kernels: a hit is taken where 0 <= t < the lane's t, so the
/// first of two equal hits stays and a hit at distance 0 counts.
template <int G>
struct NearestHit {
    const TriAccel* records;
    const Rays<G>& rays;
    KxSSEIntersection* hit;
    RecentRecords recent;

    void operator()(const int32_t* items, int n)
    {
        PrefetchRecords(records, items, n);
        for (int i = 0; i < n; ++i) {
            const int record = items[i];
            if (recent.Seen(record)) continue;
            const TriangleLanes triangle(records[record].tri);
            const OriginTerms shared = TermsOfOrigin(triangle, rays.org[0]);
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                const OriginTerms at = rays.sharedOrigin || g == 0 ? shared : TermsOfOrigin(triangle, rays.org[g]);
                const TriangleHits found = TestTriangle(triangle, at, rays.dir[g]);
                if (None(found.inside)) continue;
                KxSSEIntersection& h = hit[g];
                const Float4 t = Float4::Load(h.t);
                const Mask4 nearer = found.inside & (found.t >= Float4::Zero()) & (found.t < t);
                if (None(nearer)) continue;
                Select(nearer, found.t, t).Store(h.t);
                Select(nearer, Int4(record), Int4::Load(h.id)).Store(h.id);
                Select(nearer, found.u, Float4::Load(h.u)).Store(h.u);
                Select(nearer, found.v, Float4::Load(h.v)).Store(h.v);
            }
        }
    }
};

/// Leaf action of the occlusion kernels: a segment is closed by the first record that lies on
/// it (0 <= t < the segment's end): its t becomes 0 and its id names the occluder. Records
/// whose material lets shadows through are skipped; `last` is the last record that closed a lane.
template <int G>
struct FirstOccluder {
    const TriAccel* records;
    const Rays<G>& rays;
    KxSSEIntersection* hit;
    RecentRecords recent;
    int last = -1;

    /// Tests one record against every group that still has an open lane; true when it closed one.
    bool Test(int record)
    {
        const TriangleLanes triangle(records[record].tri);
        const OriginTerms shared = TermsOfOrigin(triangle, rays.org[0]);
        bool closed = false;
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            KxSSEIntersection& h = hit[g];
            const Float4 t = Float4::Load(h.t);
            if (All(t == Float4::Zero())) continue;
            const OriginTerms at = rays.sharedOrigin || g == 0 ? shared : TermsOfOrigin(triangle, rays.org[g]);
            const TriangleHits found = TestTriangle(triangle, at, rays.dir[g]);
            if (None(found.inside)) continue;
            const Mask4 blocked = found.inside & (found.t >= Float4::Zero()) & (found.t < t);
            if (None(blocked)) continue;
            Select(blocked, Float4::Zero(), t).Store(h.t);
            Select(blocked, Int4(record), Int4::Load(h.id)).Store(h.id);
            closed = true;
        }
        return closed;
    }

    void operator()(const int32_t* items, int n)
    {
        PrefetchRecords(records, items, n);
        for (int i = 0; i < n; ++i) {
            const int record = items[i];
            if (recent.Seen(record) || (records[record].tri.word0 & TriAccelTriangle::kShadowTransparent)) continue;
            if (Test(record)) last = record;
        }
    }
};

}  // namespace kx
