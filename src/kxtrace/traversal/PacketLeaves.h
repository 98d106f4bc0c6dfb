#pragma once
// What the leaves of the packet-interval eye kernels do: per-lane leaf-box intervals that
// decide which groups take part, the exact triangle test with the corner-ray cull, the quad
// test, and the packet code that tells the viewer what kind of surface a packet saw.
#include <algorithm>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/traversal/HitRules.h"
#include "kxtrace/traversal/Rays.h"
#include "kxtrace/traversal/Slabs.h"
#include "kxtrace/traversal/TriangleTest.h"
#include "kxtrace/traversal/Walk.h"

namespace kx {

/// Packet codes: what the leaves a kernel entered held.
namespace packet_code {
inline constexpr int16_t kNothing = -1;     ///< no leaf with content
inline constexpr int16_t kMixedQuads = -2;  ///< quads of different axes, or a quad after a triangle leaf
inline constexpr int16_t kTriangles = -3;   ///< a triangle leaf was entered
// The one-group eye kernel's own two values.
inline constexpr int16_t kGroupMixedQuads = -21;  ///< quads of different axes, or after a triangle leaf
inline constexpr int16_t kGroupTriangles = -31;   ///< a triangle leaf was reached
}  // namespace packet_code

/// After a quad leaf of plane axis k: nothing becomes k, k stays, anything else is mixed.
inline int16_t AfterQuad(int16_t code, int k, int16_t mixed = packet_code::kMixedQuads)
{
    return code == packet_code::kNothing || code == k ? static_cast<int16_t>(k) : mixed;
}

/// How the leaves of one eye kernel differ from those of the coherent packet kernel.
struct EyeLeafRules {
    bool skipQuadOfRay0 = true;  ///< a quad that ray 0 already hit was tested against every ray
    bool boxBySigns = true;      ///< the leaf box's entry faces follow the packet's octant
    bool codeTriangles = true;   ///< a triangle leaf with an active lane sets kTriangles
};
inline constexpr EyeLeafRules kCoherentEyeLeaves{};
inline constexpr EyeLeafRules kPerLaneEyeLeaves{true, false, true};
inline constexpr EyeLeafRules kFrustumEyeLeaves{false, false, false};

/// Leaf action of the eye kernels over G groups sharing one origin; group 0 holds the corner
/// rays of the packet.
template <int G, EyeLeafRules rules = kCoherentEyeLeaves>
struct EyePacketLeaf {
    const TriAccel* records;
    const Rays<G>& rays;
    KxSSEIntersection* hit;
    int16_t& packetCode;
    /// A single group tests a record the same way in every leaf that lists it, so it tests
    /// it once; a packet may test it for other groups in a later leaf.
    RecentRecords recent = {};

    /// The farthest distance any ray still looks at.
    float Limit() const
    {
        Float4 m = Float4::Load(hit[0].t);
        for (int g = 1; g < G; ++g) m = Max(m, Float4::Load(hit[g].t));
        return HorizontalMax(m)[0];
    }

    /// Handles one leaf; true when it held content that some ray reached (a quad, or a
    /// triangle list whose box some lane enters before its hit).
    bool Visit(const KxKDTreeNode* node)
    {
        if (node->IsQuadLeaf()) {
            Quad(node->Items()[0]);
            return true;
        }
        return node->IsTriangleLeaf() && Triangles(node);
    }

    /// As a walk's leaf action: never ends the walk, and leaves the walk's intervals alone.
    bool operator()(const KxKDTreeNode* node)
    {
        Visit(node);
        return false;
    }
    template <class Span>
    bool operator()(const KxKDTreeNode* node, const Span&)
    {
        return (*this)(node);
    }

    void Quad(int record)
    {
        if (rules.skipQuadOfRay0 && record == hit[0].id[0]) return;
        const TriAccelQuad& q = records[record].quad;
        for (int g = 0; g < G; ++g) TestQuad(q, rays.org[g], rays.dir[g], hit[g], record);
        packetCode = AfterQuad(packetCode, q.k);
    }

    bool Triangles(const KxKDTreeNode* node)
    {
        Mask4 active[G];
        if (!LanesEnteringBox(BoxFaces::Of(HeaderOf(node)->box), rays, hit, rules.boxBySigns ? rays.nearChild : nullptr,
                              active))
            return false;
        if (rules.codeTriangles) packetCode = packet_code::kTriangles;
        const int32_t* items = node->Items();
        for (int i = 0, n = node->LeafCount(); i < n; ++i) {
            if constexpr (G == 1) {
                if (recent.Seen(items[i])) continue;
            }
            Triangle(items[i], active);
        }
        return true;
    }

    /// Group 0 holds the corner rays: when none of them is inside and the corners prove that
    /// no ray of the cone is, the other groups are not tested.
    void Triangle(int record, const Mask4 (&active)[G])
    {
        const TriAccelTriangle& r = records[record].tri;
        CornerEdges edges;
        if (Any(active[0])) {
            const TriangleHits found = TestTriangleExact(r, rays.org[0], rays.dir[0], edges);
            if (Any(found.inside))
                TakeNearer(hit[0], found, record);
            else if (CornersMiss(edges))
                return;
        }
        for (int g = 1; g < G; ++g) {
            if (None(active[g])) continue;
            TakeNearer(hit[g], TestTriangleExact(r, rays.org[g], rays.dir[g]), record);
        }
    }
};

}  // namespace kx
