#pragma once
// The leaves of the one-group kernels, which differ only in what a hit does: every record of
// a triangle leaf is tested (no box test), and the quad test also takes a quad at exactly the
// lane's current t.
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/traversal/HitRules.h"
#include "kxtrace/traversal/Rays.h"
#include "kxtrace/traversal/TriangleTest.h"
#include "kxtrace/traversal/Walk.h"

namespace kx {

/// `take` says what a hit does: `Triangles()` on entering a triangle leaf, `Triangle(hit,
/// found, record, live)` per record and `Quad(hit, crossing, record, live)` per quad. Lanes
/// outside `live` (t at most 1e-5 when the call began) take nothing.
template <class Take>
struct GroupLeaf {
    const TriAccel* records;
    const Rays<1>& rays;
    KxSSEIntersection& hit;
    Mask4 live;
    /// The lane that orders the walk: a quad it names was tested against the whole group
    /// in this call (the splitters keep the ids of lanes outside the call).
    int lead;
    Take take;

    bool operator()(HandleKDTree node, Span<1>&)
    {
        if (node->IsTriangleLeaf()) {
            take.Triangles();
            const int32_t* items = node->Items();
            for (int i = 0, n = node->LeafCount(); i < n; ++i)
                take.Triangle(hit, TestTriangleExact(records[items[i]].tri, rays.org[0], rays.dir[0]), items[i],
                              live);
        } else if (node->IsQuadLeaf()) {
            const int record = node->Items()[0];
            const TriAccelQuad& q = records[record].quad;
            if (record != hit.id[lead])
                take.Quad(hit, CrossQuad(q, rays.org[0], rays.dir[0]), q, record, live);
        }
        return false;
    }
};

}  // namespace kx
