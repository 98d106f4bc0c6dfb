#pragma once
// The walk with an interval and a child order per lane, for packets whose rays run in
// different octants. The packet descends together and visits a child when any lane needs
// it; each lane clips its own interval to that child by its own sign. Where both children
// are needed, a vote of the lanes' signs, taken once per packet, picks which comes first.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/traversal/Rays.h"

namespace kx {

/// Per lane the interval still to walk.
template <int G>
struct OmniSpan {
    Float4 tnear[G];
    Float4 tfar[G];
};

/// Per axis the sum over the groups of the 4-bit sign masks of the reciprocals (0..60): above
/// 8, the walk visits the child above a split first.
template <int G>
struct Vote {
    int axis[3] = {0, 0, 0};

    explicit Vote(const Rays<G>& rays)
    {
        for (int a = 0; a < 3; ++a)
            for (int g = 0; g < G; ++g) axis[a] += SignBits(rays.inv[g][a]);
    }
    bool UpperFirst(int a) const { return axis[a] > 8; }
};

/// What a walk does at a node that no lane's interval reaches on either side.
enum class Unreached {
    kLowerChild,  ///< runs down the lower child with the intervals unchanged
    kPop,         ///< leaves the subtree
};

/// Walks the subtree at `root`. `leaf(node, span)` handles every leaf, empty ones included,
/// and ends the walk by returning true. At a pop, a lane whose entry starts at or beyond its hit (`hit[g].t`)
/// gets an empty interval; an entry that leaves every lane empty is dropped. A leaf policy
/// with `AllDone()` ends the walk at a pop once it says so. The stack holds one entry per
/// inner node on a path, so the tree's depth limit bounds it.
template <int G, Unreached unreached, class Leaf>
inline void WalkPerLaneOrder(HandleKDTree root, const Rays<G>& rays, OmniSpan<G> span, const Vote<G>& vote,
                             const KxSSEIntersection* hit, Leaf& leaf)
{
    struct Entry {
        HandleKDTree node;
        OmniSpan<G> span;
    };
    Entry stack[kMaxTreeDepth + 1];
    int depth = 0;

    HandleKDTree node = root;
    for (;;) {
        while (node && node->IsInner()) {
            const int a = node->Axis();
            const Float4 split(node->Split());
            const KxKDTreeNode* pair = node->Children();
            // Per lane: the split distance, the lane's sign (by its sign bit, so -0 runs
            // towards -a as the clamped reciprocal does), and which children it needs.
            Float4 ts[G];
            Mask4 negative[G];
            Mask4 needLower = Mask4::None(), needUpper = Mask4::None();
            for (int g = 0; g < G; ++g) {
                ts[g] = (split - rays.org[g][a]) * rays.inv[g][a];
                negative[g] = SignMask(rays.inv[g][a]);
                const Mask4 valid = span.tnear[g] <= span.tfar[g];
                const Mask4 beforeSplit = span.tnear[g] <= ts[g], afterSplit = ts[g] <= span.tfar[g];
                needLower |= valid & Select(negative[g], afterSplit, beforeSplit);
                needUpper |= valid & Select(negative[g], beforeSplit, afterSplit);
            }
            if (None(needUpper)) {
                if (unreached == Unreached::kPop && None(needLower)) {
                    node = nullptr;
                    break;
                }
                node = pair;
                continue;
            }
            if (None(needLower)) {
                node = pair + 1;
                continue;
            }
            // Both: each lane takes [tnear, min(tfar, ts)] on its own near side and
            // [max(tnear, ts), tfar] on the other.
            const int first = vote.UpperFirst(a) ? 1 : 0;
            Entry& entry = stack[depth++];
            entry.node = pair + (first ^ 1);
            for (int g = 0; g < G; ++g) {
                const Float4 nearEnd = Min(span.tfar[g], ts[g]), farStart = Max(span.tnear[g], ts[g]);
                const Mask4 firstIsNear = first ? negative[g] : ~negative[g];
                entry.span.tnear[g] = Select(firstIsNear, farStart, span.tnear[g]);
                entry.span.tfar[g] = Select(firstIsNear, span.tfar[g], nearEnd);
                span.tnear[g] = Select(firstIsNear, span.tnear[g], farStart);
                span.tfar[g] = Select(firstIsNear, nearEnd, span.tfar[g]);
            }
            node = pair + first;
        }

        if (node && leaf(node, span)) return;

        // Pop the next entry that some lane can still use.
        for (;;) {
            if (depth == 0) return;
            if constexpr (requires { leaf.AllDone(); }) {
                if (leaf.AllDone()) return;
            }
            const Entry& entry = stack[--depth];
            Mask4 any = Mask4::None();
            for (int g = 0; g < G; ++g) {
                span.tnear[g] = entry.span.tnear[g];
                span.tfar[g] = Select(span.tnear[g] < Float4::Load(hit[g].t), entry.span.tfar[g], Float4::Zero());
                any |= span.tnear[g] <= span.tfar[g];
            }
            if (Any(any)) {
                node = entry.node;
                break;
            }
        }
    }
}

}  // namespace kx
