#pragma once
// The ray test of one triangle record against four rays. The record holds the triangle's
// plane solved for its dominant axis k and its edges on the other two axes u, v, relative
// to the corner P2; the test needs a plane distance, a 2-D point and two products, and
// divides only once a lane is known to be inside.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/TriAccel.h"

namespace kx {

/// The rays' crossing with a record's plane, before any division: num / nd is the distance,
/// and lambda / nd and mu / nd are the weights of P0 and P1.
struct PlaneCrossing {
    Float4 num, nd, lambda, mu;
};

/// A triangle record with each coefficient spread over four lanes. A leaf that tests one
/// record against several groups of rays reads and spreads it once, and the copy, which no
/// hit store can touch, stays in registers between the groups.
struct TriangleLanes {
    int k, u, v;
    bool axisAligned;  ///< the plane is X[k] = d: nu and nv are 0 and never read
    Float4 nu, nv, d, pu, pv, e1u, e1v, e0u, e0v;

    explicit TriangleLanes(const TriAccelTriangle& r)
        : k(r.K()),
          u(r.U()),
          v(r.V()),
          axisAligned(r.AxisAligned()),
          nu(axisAligned ? Float4::Zero() : Float4(r.nu)),
          nv(axisAligned ? Float4::Zero() : Float4(r.nv)),
          d(r.d),
          pu(r.pu),
          pv(r.pv),
          e1u(r.e1u),
          e1v(r.e1v),
          e0u(r.e0u),
          e0v(r.e0v)
    {
    }
};

/// The part of the crossing that depends on the origins alone: rays that share an origin
/// share it, so a packet from one point computes it once per record.
struct OriginTerms {
    Float4 num;     ///< d - (X[k] + nu X[u] + nv X[v]) at the origin
    Float4 ou, ov;  ///< the origin's offset from P2 on u and v
};

inline OriginTerms TermsOfOrigin(const TriangleLanes& r, const KxSSEVec3f& o)
{
    // An axis-aligned record lies in the plane X[k] = d and needs no products.
    const Float4 num = r.axisAligned ? r.d - o[r.k] : r.d - ((r.nu * o[r.u] + o[r.k]) + r.nv * o[r.v]);
    return {num, o[r.u] - r.pu, o[r.v] - r.pv};
}

inline PlaneCrossing CrossPlane(const TriangleLanes& r, const OriginTerms& at, const KxSSEVec3f& d)
{
    const Float4 nd = r.axisAligned ? d[r.k] : (r.nu * d[r.u] + r.nv * d[r.v]) + d[r.k];
    // nd times the hit point's offset from P2 on u and v.
    const Float4 hu = d[r.u] * at.num + at.ou * nd;
    const Float4 hv = d[r.v] * at.num + at.ov * nd;
    return {at.num, nd, r.e1v * hu - r.e1u * hv, r.e0u * hv - r.e0v * hu};
}

inline PlaneCrossing CrossPlane(const TriAccelTriangle& r, const KxSSEVec3f& o, const KxSSEVec3f& d)
{
    const TriangleLanes lanes(r);
    return CrossPlane(lanes, TermsOfOrigin(lanes, o), d);
}

/// Outcome of a triangle test for four rays.
struct TriangleHits {
    Mask4 inside;    ///< lanes whose line meets the triangle
    Float4 t, u, v;  ///< valid in `inside` lanes only
};

/// Distance and weights of the inside lanes, through the refined reciprocal of nd.
inline void Solve(const PlaneCrossing& c, TriangleHits& hits)
{
    const Float4 r0 = _mm_rcp_ps(c.nd);
    const Float4 inv = (r0 + r0) - (c.nd * r0) * r0;
    hits.t = c.num * inv;
    hits.u = c.lambda * inv;
    hits.v = c.mu * inv;
}

/// The sign test of the three edges, each moved outwards by `tolerance` in barycentric units
/// (inwards when it is negative).
inline TriangleHits TestEdges(const PlaneCrossing& c, Float4 tolerance)
{
    const Float4 margin = c.nd * tolerance;
    const Float4 s1 = c.lambda + margin;
    const Float4 s2 = margin + c.mu;
    const Float4 s3 = ((c.nd + margin) - c.lambda) - c.mu;
    // Inside when the three have one sign bit: +0 counts as positive and -0 as negative,
    // and a NaN from a degenerate record fails the later distance test.
    const Mask4 n1 = SignMask(s1), n2 = SignMask(s2), n3 = SignMask(s3);
    TriangleHits hits;
    hits.inside = (n1 & n2 & n3) | ~(n1 | n2 | n3);
    if (Any(hits.inside)) Solve(c, hits);
    return hits;
}

/// The test of the Intersect kernels: every edge is widened by 2e-4 in barycentric units, so
/// that neighbouring triangles overlap and no ray slips through a shared edge. Triangles have
/// no back face: both signs of nd are accepted.
inline TriangleHits TestTriangle(const TriangleLanes& r, const OriginTerms& at, const KxSSEVec3f& d)
{
    return TestEdges(CrossPlane(r, at, d), kSSE.hitTolerance);
}

/// The same test with every edge moved 1e-3 inwards: a lane it admits meets the triangle well
/// inside, where rounding cannot move it across an edge and every leaf its point lies in
/// lists the triangle. Distances and weights are those of TestTriangle, bit for bit.
inline TriangleHits TestTriangleInset(const TriangleLanes& r, const OriginTerms& at, const KxSSEVec3f& d)
{
    return TestEdges(CrossPlane(r, at, d), Float4::FromBits(0xBA83126F));  // -1e-3
}

inline TriangleHits TestTriangle(const TriAccelTriangle& r, const KxSSEVec3f& o, const KxSSEVec3f& d)
{
    const TriangleLanes lanes(r);
    return TestTriangle(lanes, TermsOfOrigin(lanes, o), d);
}

/// The test of the Process kernels, without a margin: a lane is inside when its three edge
/// values are all >= 0 or all <= 0, so a ray through a shared edge, where one value is zero
/// of either sign, is inside both triangles. `edges` receives the three edge values for the
/// corner-ray cull.
inline TriangleHits TestTriangleExact(const TriAccelTriangle& r, const KxSSEVec3f& o, const KxSSEVec3f& d,
                                      Float4 (&edges)[3])
{
    const PlaneCrossing c = CrossPlane(r, o, d);
    edges[0] = c.lambda;
    edges[1] = c.mu;
    edges[2] = (c.nd - c.lambda) - c.mu;
    const Float4 zero = Float4::Zero();
    TriangleHits hits;
    hits.inside = ((edges[0] >= zero) & (edges[1] >= zero) & (edges[2] >= zero)) |
                  ((edges[0] <= zero) & (edges[1] <= zero) & (edges[2] <= zero));
    if (Any(hits.inside)) Solve(c, hits);
    return hits;
}

/// True when the four corner rays of an eye packet prove that no ray of the packet meets the
/// triangle: one edge value is above 0 at all four corners and another below 0 at all four.
/// The edge values are linear in the direction, so every ray inside the corners' cone shares
/// those signs.
inline bool CornersMiss(const Float4 (&edges)[3])
{
    const Float4 zero = Float4::Zero();
    bool positive = false, negative = false;
    for (const Float4& e : edges) {
        positive |= All(e > zero);
        negative |= All(e < zero);
    }
    return positive && negative;
}

}  // namespace kx
