#pragma once
// The ray test of one triangle record, written once over a lane type: Float4 for four rays,
// float for one. The record holds the triangle's plane solved for its dominant axis k and its
// edges on the other two axes u, v, relative to the corner P2; the test needs a plane
// distance, a 2-D point and two products, and divides only once a ray is known to be inside.
//
// Each edge value comes out of single-precision arithmetic with an error that grows with the
// distance from the origin to the triangle, with the size of the coordinates the plane
// distance is taken from, and with the record's edge coefficients. Two records that share an
// edge compute it each with their own rounding, so a test that is exact to the last bit
// leaves a crack along it. The test of the Process kernels therefore widens each edge by a
// bound on that rounding (OriginTermsOf, PlaneCrossingOf::roundLambda): neighbours overlap by
// a few units in the last place of the ray's own position, and no ray slips between them.
// The Intersect kernels widen every edge by a fixed 2e-4 instead.
#include <type_traits>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/TriAccel.h"

namespace kx {

/// Per unit of the magnitudes an edge value is computed from, the most it can be off. The
/// largest error measured over every shared edge and vertex of three scanned and modelled
/// meshes, also moved far from the coordinate origin, was 0.86 units in the last place
/// (2^-24) of those magnitudes; one epsilon (2^-23) covers it with room to spare.
inline constexpr float kEdgeRounding = 0x1p-23f;

/// The rays' crossing with a record's plane, before any division: num / nd is the distance,
/// lambda / nd and mu / nd are the weights of P0 and P1; roundLambda and roundMu bound the
/// rounding of lambda and mu (not negative), that of the third edge value being their sum.
template <class T>
struct PlaneCrossingOf {
    T num, nd, lambda, mu;
    T roundLambda, roundMu;
};
using PlaneCrossing = PlaneCrossingOf<Float4>;

/// A triangle record with each coefficient spread over the lanes of T. A leaf that tests one
/// record against several groups of rays reads and spreads it once, and the copy, which no
/// hit store can touch, stays in registers between the groups.
template <class T>
struct TriangleTerms {
    int k, u, v;
    bool axisAligned;  ///< the plane is X[k] = d: nu and nv are 0 and never read
    T nu, nv, d, pu, pv, e1u, e1v, e0u, e0v;
    T size1, size0;  ///< kEdgeRounding times the sizes of the coefficients of lambda and mu
    T reach;         ///< how far (on u plus v) a point of the triangle lies from P2 at most

    explicit TriangleTerms(const TriAccelTriangle& r)
        : k(r.K()),
          u(r.U()),
          v(r.V()),
          axisAligned(r.AxisAligned()),
          nu(axisAligned ? T(0) : T(r.nu)),
          nv(axisAligned ? T(0) : T(r.nv)),
          d(r.d),
          pu(r.pu),
          pv(r.pv),
          e1u(r.e1u),
          e1v(r.e1v),
          e0u(r.e0u),
          e0v(r.e0v)
    {
        const float s1 = std::fabs(r.e1u) + std::fabs(r.e1v), s0 = std::fabs(r.e0u) + std::fabs(r.e0v);
        size1 = T(kEdgeRounding * s1);
        size0 = T(kEdgeRounding * s0);
        // The edge vectors are the coefficients times N[k], which the record keeps.
        reach = T(std::fabs(r.nk) * (s1 > s0 ? s1 : s0));
    }
};
using TriangleLanes = TriangleTerms<Float4>;

/// The part of the crossing that depends on the origins alone: rays that share an origin
/// share it, so a packet from one point computes it once per record.
template <class T>
struct OriginTermsOf {
    T num;     ///< d - (X[k] + nu X[u] + nv X[v]) at the origin
    T ou, ov;  ///< the origin's offset from P2 on u and v
    // The rounding bound of an edge value is |nd| near + (|D[u]| + |D[v]|) far: near is its
    // coefficients' size times how far from P2 the origin and the triangle lie (|ou| + |ov| +
    // reach, which bound the products of hu and hv), far that size times the magnitudes num
    // is taken from, |d| + |X[k]| + |nu X[u]| + |nv X[v]| (the record's d is itself rounded
    // from such terms), since an error of num moves the hit point along the direction.
    T nearLambda, nearMu, farLambda, farMu;
};
using OriginTerms = OriginTermsOf<Float4>;

template <class T, class V>
inline OriginTermsOf<T> TermsOfOrigin(const TriangleTerms<T>& r, const V& o)
{
    OriginTermsOf<T> at;
    at.ou = o[r.u] - r.pu;
    at.ov = o[r.v] - r.pv;
    const T spread = (Abs(at.ou) + Abs(at.ov)) + r.reach;
    T plane;
    // An axis-aligned record lies in the plane X[k] = d and needs no products; its plane is
    // exact and num one rounded difference, off by at most half a unit of its own.
    if (r.axisAligned) {
        at.num = r.d - o[r.k];
        plane = Abs(at.num);
    } else {
        const T pu = r.nu * o[r.u], pv = r.nv * o[r.v];
        at.num = r.d - ((pu + o[r.k]) + pv);
        plane = ((Abs(r.d) + Abs(o[r.k])) + Abs(pu)) + Abs(pv);
    }
    at.nearLambda = r.size1 * spread, at.nearMu = r.size0 * spread;
    at.farLambda = r.size1 * plane, at.farMu = r.size0 * plane;
    return at;
}

template <class T, class V>
inline PlaneCrossingOf<T> CrossPlane(const TriangleTerms<T>& r, const OriginTermsOf<T>& at, const V& d)
{
    PlaneCrossingOf<T> c;
    c.num = at.num;
    c.nd = r.axisAligned ? d[r.k] : (r.nu * d[r.u] + r.nv * d[r.v]) + d[r.k];
    // nd times the hit point's offset from P2 on u and v.
    const T hu = d[r.u] * at.num + at.ou * c.nd;
    const T hv = d[r.v] * at.num + at.ov * c.nd;
    c.lambda = r.e1v * hu - r.e1u * hv;
    c.mu = r.e0u * hv - r.e0v * hu;
    const T nd = Abs(c.nd), across = Abs(d[r.u]) + Abs(d[r.v]);
    c.roundLambda = nd * at.nearLambda + across * at.farLambda;
    c.roundMu = nd * at.nearMu + across * at.farMu;
    return c;
}

inline PlaneCrossing CrossPlane(const TriAccelTriangle& r, const KxSSEVec3f& o, const KxSSEVec3f& d)
{
    const TriangleLanes lanes(r);
    return CrossPlane(lanes, TermsOfOrigin(lanes, o), d);
}

/// How far each edge value is moved outwards before its sign is read, with the sign of nd
/// (the values of an inside ray all have that sign).
template <class T>
struct EdgeMarginsOf {
    T lambda, mu, rest;
};

/// The rounding bound of each edge.
template <class T>
inline EdgeMarginsOf<T> RoundingMargins(const PlaneCrossingOf<T>& c)
{
    return {WithSignOf(c.roundLambda, c.nd), WithSignOf(c.roundMu, c.nd), WithSignOf(c.roundLambda + c.roundMu, c.nd)};
}

/// One margin for every edge: `tolerance` in barycentric units (inwards when negative).
template <class T>
inline EdgeMarginsOf<T> UniformMargins(const PlaneCrossingOf<T>& c, T tolerance)
{
    const T m = c.nd * tolerance;
    return {m, m, m};
}

/// Outcome of a triangle test: inside is a Mask4 for four rays, a bool for one.
template <class T>
struct TriangleHitsOf {
    decltype(SameSignBit(T(), T(), T())) inside;  ///< rays whose line meets the triangle
    T t, u, v;                                     ///< valid for inside rays only
};
using TriangleHits = TriangleHitsOf<Float4>;

/// Distance and weights of the inside rays, through the refined reciprocal of nd.
template <class T>
inline void Solve(const PlaneCrossingOf<T>& c, TriangleHitsOf<T>& hits)
{
    const T r0 = RcpEstimate(c.nd);
    const T inv = (r0 + r0) - (c.nd * r0) * r0;
    hits.t = c.num * inv;
    hits.u = c.lambda * inv;
    hits.v = c.mu * inv;
}

/// The sign test of the three edges, each moved by its margin. Inside when the three have one
/// sign bit: +0 counts as positive and -0 as negative, and a NaN from a degenerate record
/// fails the later distance test. Triangles have no back face: both signs of nd are accepted.
template <class T>
inline TriangleHitsOf<T> TestEdges(const PlaneCrossingOf<T>& c, const EdgeMarginsOf<T>& m)
{
    const T s1 = c.lambda + m.lambda;
    const T s2 = m.mu + c.mu;
    const T s3 = ((c.nd + m.rest) - c.lambda) - c.mu;
    TriangleHitsOf<T> hits;
    // A missed ray's distance and weights are never read; the one-ray form sets them anyway,
    // since the compiler cannot see that through the walk.
    if constexpr (std::is_same_v<T, float>) hits.t = hits.u = hits.v = 0;
    hits.inside = SameSignBit(s1, s2, s3);
    if (Any(hits.inside)) Solve(c, hits);
    return hits;
}

/// The test of the Intersect kernels: every edge is widened by 2e-4 in barycentric units, far
/// beyond the rounding of its edge value wherever the triangle is not a sliver or tiny against
/// its distance from the origin or the coordinates. The rounding bound is a worst case that
/// exceeds 2e-4 on most records of a dense mesh; taken wherever it is larger, it would close
/// the rest, but it adds a quarter to the work of a frame, and the shadows of a mesh with
/// slivers then stray further from exact ones.
template <class T, class V>
inline TriangleHitsOf<T> TestTriangle(const TriangleTerms<T>& r, const OriginTermsOf<T>& at, const V& d)
{
    const PlaneCrossingOf<T> c = CrossPlane(r, at, d);
    return TestEdges(c, UniformMargins(c, T(kHitTolerance)));
}

/// The same test with every edge moved 1e-3 inwards: a lane it admits meets the triangle well
/// inside, where rounding cannot move it across an edge and every leaf its point lies in
/// lists the triangle. Distances and weights are those of TestTriangle, bit for bit.
inline TriangleHits TestTriangleInset(const TriangleLanes& r, const OriginTerms& at, const KxSSEVec3f& d)
{
    const PlaneCrossing c = CrossPlane(r, at, d);
    return TestEdges(c, UniformMargins(c, Float4::FromBits(0xBA83126F)));  // -1e-3
}

inline TriangleHits TestTriangle(const TriAccelTriangle& r, const KxSSEVec3f& o, const KxSSEVec3f& d)
{
    const TriangleLanes lanes(r);
    return TestTriangle(lanes, TermsOfOrigin(lanes, o), d);
}

/// The edge values of four corner rays and their margins (not negative), for the cull.
struct CornerEdges {
    Float4 value[3];
    Float4 margin[3];
};

/// The test of the Process kernels: every edge is widened by its rounding bound alone, so a
/// ray through a shared edge or vertex is inside at least one of the triangles there.
template <class T, class V>
inline TriangleHitsOf<T> TestTriangleExact(const TriangleTerms<T>& r, const OriginTermsOf<T>& at, const V& d)
{
    const PlaneCrossingOf<T> c = CrossPlane(r, at, d);
    return TestEdges(c, RoundingMargins(c));
}

/// The same for four rays from one record; `edges` receives what the corner-ray cull reads.
inline TriangleHits TestTriangleExact(const TriAccelTriangle& r, const KxSSEVec3f& o, const KxSSEVec3f& d,
                                      CornerEdges& edges)
{
    const TriangleLanes lanes(r);
    const PlaneCrossing c = CrossPlane(lanes, TermsOfOrigin(lanes, o), d);
    edges.value[0] = c.lambda;
    edges.value[1] = c.mu;
    edges.value[2] = (c.nd - c.lambda) - c.mu;
    edges.margin[0] = c.roundLambda;
    edges.margin[1] = c.roundMu;
    edges.margin[2] = c.roundLambda + c.roundMu;
    return TestEdges(c, RoundingMargins(c));
}

inline TriangleHits TestTriangleExact(const TriAccelTriangle& r, const KxSSEVec3f& o, const KxSSEVec3f& d)
{
    CornerEdges unused;
    return TestTriangleExact(r, o, d, unused);
}

/// True when the four corner rays of an eye packet prove that no ray of the packet meets the
/// triangle: one edge value is above its margin at all four corners and another below minus
/// its margin. The edge values are linear in the direction and the margins convex, so every
/// ray inside the corners' cone keeps one edge value above its margin and another below:
/// their widened signs differ whatever the sign of nd.
inline bool CornersMiss(const CornerEdges& edges)
{
    bool positive = false, negative = false;
    for (int i = 0; i < 3; ++i) {
        positive |= All(edges.value[i] - edges.margin[i] > Float4::Zero());
        negative |= All(edges.value[i] + edges.margin[i] < Float4::Zero());
    }
    return positive && negative;
}

}  // namespace kx
