#pragma once
// The walk of a cell box against the four corner rays of a beam. No distance is computed
// while descending: at a split plane the corner rays' crossings, against the current cell's
// extent on the other two axes, tell which children the beam can reach. The rays inside
// the beam cross the plane between the corners, so what holds for the four holds for all.
// A visitor decides at every node what the walk does there.
#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxKDTreeNode.h"

namespace kx {

/// A beam: one origin and four corner rays with the same direction signs.
struct CornerBeam {
    float origin[3];
    int negative[3];  ///< 1 where corner 0's direction has the sign bit set (-0 included)
    KxSSEVec3f inv;   ///< clamped reciprocals of the corner directions
    /// slope[a][b] = D_b / D_a per corner: where a corner meets a plane of axis a at distance
    /// d from the origin, it lies d * slope[a][b] from the origin on axis b.
    Float4 slope[3][3];

    static CornerBeam Make(const float (&origin)[3], const KxSSEVec3f& dir, const KxSSEVec3f& inv)
    {
        CornerBeam beam;
        for (int a = 0; a < 3; ++a) {
            beam.origin[a] = origin[a];
            beam.negative[a] = SignBits(dir[a]) & 1;
            for (int b = 0; b < 3; ++b) beam.slope[a][b] = dir[b] * inv[a];
        }
        beam.inv = inv;
        return beam;
    }

    /// Which children of a split the beam reaches inside `cell`.
    enum Reach { kLower = 1, kUpper = 2, kBoth = 3 };

    Reach Classify(int a, float split, const TKxBox<float>& cell) const
    {
        const float d = split - origin[a];
        // The plane lies behind the origin: only the origin's side is reached. At d = 0 the
        // plane counts as ahead of rays running towards +a and behind those towards -a.
        if (negative[a] ? d >= 0 : d < 0) return negative[a] ? kLower : kUpper;
        for (int b = 0; b < 3; ++b) {
            if (b == a) continue;
            const Float4 crossing = Float4(d) * slope[a][b];
            // e = 0: the rays gain on b as they cross, so crossing below the cell means
            // reaching it only beyond the plane, in the upper child.
            const int e = negative[b] ^ negative[a];
            if (None(Float4(cell.min[b] - origin[b]) <= crossing)) return e ? kLower : kUpper;
            if (None(crossing <= Float4(cell.max[b] - origin[b]))) return e ? kUpper : kLower;
        }
        return kBoth;
    }
};

/// What the walk does at an inner node, as the visitor decides.
enum class CellStep {
    kWalk,  ///< split it as the beam reaches it
    kSkip,  ///< leave its subtree
    kStop,  ///< end the walk
};

/// Defaults of a cell-walk visitor; a visitor derives from this and hides what it changes.
struct CellVisitor {
    /// An empty near child costs no visit: the walk goes straight to the far child.
    static constexpr bool kSkipEmptyNear = true;
    /// At every inner node, before the beam is classified.
    CellStep Inner(HandleKDTree, const TKxBox<float>&) { return CellStep::kWalk; }
    /// True when every corner meets the plane (at distance t, per corner) before its start,
    /// so the beam lies on the far side only.
    bool StartsBeyond(Float4) const { return false; }
    /// When the far child of `node` is pushed because the beam straddles its split.
    void Straddle(HandleKDTree, const TKxBox<float>&) {}
    /// At every leaf that is not empty; true ends the walk.
    bool Leaf(HandleKDTree, const TKxBox<float>&) { return false; }
    /// At every empty leaf the walk runs down to.
    void Empty(HandleKDTree) {}
    /// True when a popped subtree with cell `box` is still worth walking.
    bool Resume(const TKxBox<float>&) { return true; }
};

/// Walks the subtree at `start`, whose cell is `cell`, near to far as the beam's signs order
/// it. Empty far children are never pushed. The stack holds one entry per inner node on a
/// path, so the tree's depth limit bounds it.
template <class Visitor>
inline void WalkCells(HandleKDTree start, TKxBox<float> cell, const CornerBeam& beam, Visitor& visitor)
{
    struct Entry {
        TKxBox<float> cell;
        HandleKDTree node;
    };
    Entry stack[kMaxTreeDepth + 1];
    int depth = 0;

    HandleKDTree node = start;
    for (;;) {
        bool reachedLeaf = true;
        while (node->IsInner()) {
            const CellStep step = visitor.Inner(node, cell);
            if (step == CellStep::kStop) return;
            if (step == CellStep::kSkip) {
                reachedLeaf = false;
                break;
            }
            const int a = node->Axis();
            const float s = node->Split();
            const KxKDTreeNode* pair = node->Children();
            CornerBeam::Reach reach = beam.Classify(a, s, cell);
            if (reach == CornerBeam::kBoth && visitor.StartsBeyond(Float4(s - beam.origin[a]) * beam.inv[a]))
                reach = beam.negative[a] ? CornerBeam::kLower : CornerBeam::kUpper;
            if (reach == CornerBeam::kLower) {
                cell.max[a] = s;
                node = pair;
                continue;
            }
            if (reach == CornerBeam::kUpper) {
                cell.min[a] = s;
                node = pair + 1;
                continue;
            }
            // Both: the near child is the one the rays meet first.
            const int nearChild = beam.negative[a];
            const KxKDTreeNode* nearNode = pair + nearChild;
            const KxKDTreeNode* farNode = pair + (nearChild ^ 1);
            TKxBox<float> nearCell = cell, farCell = cell;
            (nearChild ? nearCell.min : nearCell.max)[a] = s;
            (nearChild ? farCell.max : farCell.min)[a] = s;
            if (farNode->IsLeaf() && farNode->IsEmptyLeaf()) {
                cell = nearCell;
                node = nearNode;
            } else if (Visitor::kSkipEmptyNear && nearNode->IsLeaf() && nearNode->IsEmptyLeaf()) {
                cell = farCell;
                node = farNode;
            } else {
                visitor.Straddle(node, cell);
                stack[depth++] = {farCell, farNode};
                cell = nearCell;
                node = nearNode;
            }
        }
        if (reachedLeaf) {
            if (node->IsEmptyLeaf())
                visitor.Empty(node);
            else if (visitor.Leaf(node, cell))
                return;
        }

        for (;;) {
            if (depth == 0) return;
            const Entry& entry = stack[--depth];
            if (visitor.Resume(entry.cell)) {
                cell = entry.cell;
                node = entry.node;
                break;
            }
        }
    }
}

}  // namespace kx
