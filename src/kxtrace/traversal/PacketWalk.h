#pragma once
// The walk with one scalar interval for a whole packet of rays that share an origin and the
// signs of their directions. The interval comes from the extreme reciprocals of the packet's
// corner rays, so an inner node costs two products however many rays the packet carries;
// the rays themselves are tested only in the leaves.
#include <algorithm>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxKDTreeNode.h"

namespace kx {

/// The bounds of a packet's rays on every axis: where the first and the last of them cross a
/// plane at distance d from the origin is d * first[a] and d * last[a].
struct PacketFrustum {
    float origin[3];
    float first[3];    ///< the reciprocal of the ray that crosses first
    float last[3];     ///< the reciprocal of the ray that crosses last
    int nearChild[3];  ///< 1 when the rays run towards -a, so the upper child comes first

    /// From the smallest and largest reciprocal on each axis and the octant (bit a: negative).
    static PacketFrustum Make(const float (&origin)[3], const float (&rmin)[3], const float (&rmax)[3], int octant)
    {
        PacketFrustum f;
        for (int a = 0; a < 3; ++a) {
            const bool negative = (octant >> a) & 1;
            f.origin[a] = origin[a];
            f.first[a] = negative ? rmax[a] : rmin[a];
            f.last[a] = negative ? rmin[a] : rmax[a];
            f.nearChild[a] = negative;
        }
        return f;
    }

    /// The packet's interval within an axis-aligned box; tnear is at least 0 and the
    /// interval may be empty.
    void Clip(const TKxBox<float>& box, float& tnear, float& tfar) const
    {
        tnear = 0;
        tfar = 3.4028235e38f;
        for (int a = 0; a < 3; ++a) {
            const float lo = nearChild[a] ? box.max[a] : box.min[a];
            const float hi = nearChild[a] ? box.min[a] : box.max[a];
            tnear = std::max(tnear, (lo - origin[a]) * first[a]);
            tfar = std::min(tfar, (hi - origin[a]) * last[a]);
        }
    }
};

/// Walks the subtree at `start` front to back with the packet's interval [tnear, tfar].
/// `leaf(node)` handles every leaf and ends the walk by returning true; after it, a pushed
/// subtree is entered only while its tnear lies before `leaf.Limit()`, the farthest distance
/// some ray still looks at. The stack holds one entry per inner node on a path, so the
/// tree's depth limit bounds it.
template <class Leaf>
inline void WalkPacketInterval(HandleKDTree start, const PacketFrustum& f, float tnear, float tfar, Leaf& leaf)
{
    struct Entry {
        float tnear, tfar;
        HandleKDTree node;
    };
    Entry stack[kMaxTreeDepth + 1];
    int depth = 0;

    HandleKDTree node = start;
    for (;;) {
        while (node->IsInner()) {
            const int a = node->Axis();
            const float d = node->Split() - f.origin[a];
            const float first = d * f.first[a], last = d * f.last[a];
            const KxKDTreeNode* nearNode = node->Children() + f.nearChild[a];
            const KxKDTreeNode* farNode = node->Children() + (f.nearChild[a] ^ 1);
            // The two one-child tests come in this order per direction; it matters only for an
            // empty interval, where it decides the child the walk runs down.
            const bool nearOnly = tfar<first, farOnly = tnear> last;
            if (f.nearChild[a] ? (!farOnly && nearOnly) : nearOnly) {
                node = nearNode;
            } else if (farOnly) {
                node = farNode;
            } else {
                stack[depth++] = {std::max(first, tnear), tfar, farNode};
                tfar = std::min(tfar, last);
                node = nearNode;
            }
        }
        if (leaf(node)) return;
        for (;;) {
            if (depth == 0) return;
            const Entry& entry = stack[--depth];
            if (entry.tnear < leaf.Limit()) {
                tnear = entry.tnear, tfar = entry.tfar, node = entry.node;
                break;
            }
        }
    }
}

}  // namespace kx
