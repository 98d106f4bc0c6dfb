#pragma once
// What the leaves of the packet-interval eye kernels do: per-lane leaf-box intervals that
// decide which groups take part, the exact triangle test with the corner-ray cull, the quad
// test, and the packet code that tells the viewer what kind of surface a packet saw.
#include <algorithm>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/traversal/Rays.h"
#include "kxtrace/traversal/TriangleTest.h"

namespace kx {

/// Packet codes: what the leaves a kernel entered held.
namespace packet_code {
inline constexpr int16_t kNothing = -1;     ///< no leaf with content
inline constexpr int16_t kMixedQuads = -2;  ///< quads of different axes, or a quad after a triangle leaf
inline constexpr int16_t kTriangles = -3;   ///< a triangle leaf was entered
}  // namespace packet_code

/// After a quad leaf of plane axis k: nothing becomes k, k stays, anything else is mixed.
inline int16_t AfterQuad(int16_t code, int k, int16_t mixed = packet_code::kMixedQuads)
{
    return code == packet_code::kNothing || code == k ? static_cast<int16_t>(k) : mixed;
}

/// Takes the lanes of `found` that are inside and nearer than the current hit (0 <= t < hit.t).
inline void TakeNearer(KxSSEIntersection& h, const TriangleHits& found, int record)
{
    const Float4 t = Float4::Load(h.t);
    const Mask4 nearer = found.inside & (found.t >= Float4::Zero()) & (found.t < t);
    if (None(nearer)) return;
    Select(nearer, found.t, t).Store(h.t);
    Select(nearer, Int4(record), Int4::Load(h.id)).Store(h.id);
    Select(nearer, found.u, Float4::Load(h.u)).Store(h.u);
    Select(nearer, found.v, Float4::Load(h.v)).Store(h.v);
}

/// The quad test: the plane distance along k and the hit point on the rectangle's axes;
/// `inclusive` also takes a hit at exactly the current distance. Writes the hit point into u
/// and v. Returns the lanes written.
inline Mask4 TestQuad(const TriAccelQuad& q, const KxSSEVec3f& o, const KxSSEVec3f& d, const KxSSEVec3f& inv,
                      KxSSEIntersection& h, int record, bool inclusive = false)
{
    const Float4 t = (Float4(q.position) - o[q.k]) * inv[q.k];
    const Float4 pu = o[q.u] + t * d[q.u], pv = o[q.v] + t * d[q.v];
    const Float4 current = Float4::Load(h.t);
    const Mask4 inRange = (t >= Float4::Zero()) & (inclusive ? t <= current : t < current);
    const Mask4 taken = inRange & (pu >= Float4(q.uMin)) & (pu <= Float4(q.uMax)) & (pv >= Float4(q.vMin)) &
                        (pv <= Float4(q.vMax));
    if (None(taken)) return taken;
    Select(taken, t, current).Store(h.t);
    Select(taken, Int4(record), Int4::Load(h.id)).Store(h.id);
    Select(taken, pu, Float4::Load(h.u)).Store(h.u);
    Select(taken, pv, Float4::Load(h.v)).Store(h.v);
    return taken;
}

/// The lanes of one group whose interval through a leaf's box is not empty and starts before
/// their hit; slab ends chosen by the packet's octant.
inline Mask4 ActiveInBox(const float (&box)[6], const KxSSEVec3f& o, const KxSSEVec3f& inv, const int (&nearChild)[3],
                         const KxSSEIntersection& h)
{
    Float4 tnear = Float4::Zero(), tfar(3.4028235e38f);
    for (int a = 0; a < 3; ++a) {
        const Float4 lo(nearChild[a] ? box[3 + a] : box[a]), hi(nearChild[a] ? box[a] : box[3 + a]);
        tnear = Max(tnear, (lo - o[a]) * inv[a]);
        tfar = Min(tfar, (hi - o[a]) * inv[a]);
    }
    return (tnear < Float4::Load(h.t)) & (tnear <= tfar);
}

/// Leaf action of the packet-interval eye kernels over G groups sharing one origin.
template <int G>
struct EyePacketLeaf {
    const TriAccel* records;
    const Rays<G>& rays;
    KxSSEIntersection* hit;
    int16_t& packetCode;

    /// The farthest distance any ray still looks at.
    float Limit() const
    {
        Float4 m = Float4::Load(hit[0].t);
        for (int g = 1; g < G; ++g) m = Max(m, Float4::Load(hit[g].t));
        return HorizontalMax(m)[0];
    }

    void operator()(const KxKDTreeNode* node)
    {
        if (node->IsQuadLeaf()) return Quad(node->Items()[0]);
        if (node->IsTriangleLeaf()) Triangles(node);
    }

    void Quad(int record)
    {
        // A quad that ray 0 already hit has been tested against every ray.
        if (record == hit[0].id[0]) return;
        const TriAccelQuad& q = records[record].quad;
        for (int g = 0; g < G; ++g) TestQuad(q, rays.org[g], rays.dir[g], rays.inv[g], hit[g], record);
        packetCode = AfterQuad(packetCode, q.k);
    }

    void Triangles(const KxKDTreeNode* node)
    {
        Mask4 active[G];
        bool any = false;
        const float(&box)[6] = HeaderOf(node)->box;
        for (int g = 0; g < G; ++g) {
            active[g] = ActiveInBox(box, rays.org[g], rays.inv[g], rays.nearChild, hit[g]);
            any |= Any(active[g]);
        }
        if (!any) return;
        packetCode = packet_code::kTriangles;
        const int32_t* items = node->Items();
        for (int i = 0, n = node->LeafCount(); i < n; ++i) Triangle(items[i], active);
    }

    /// Group 0 holds the corner rays: when none of them is inside and the corners prove that
    /// no ray of the cone is, the other groups are not tested.
    void Triangle(int record, const Mask4 (&active)[G])
    {
        const TriAccelTriangle& r = records[record].tri;
        Float4 edges[3];
        if (Any(active[0])) {
            const TriangleHits found = TestTriangleExact(r, rays.org[0], rays.dir[0], edges);
            if (Any(found.inside))
                TakeNearer(hit[0], found, record);
            else if (CornersMiss(edges))
                return;
        }
        for (int g = 1; g < G; ++g) {
            if (None(active[g])) continue;
            TakeNearer(hit[g], TestTriangleExact(r, rays.org[g], rays.dir[g], edges), record);
        }
    }
};

}  // namespace kx
