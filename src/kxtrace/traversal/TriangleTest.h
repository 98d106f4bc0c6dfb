#pragma once
// The ray test of one triangle record against four rays. The record holds the triangle's
// plane solved for its dominant axis k and its edges on the other two axes u, v, relative
// to the corner P2; the test needs a plane distance, a 2-D point and two products, and
// divides only once a lane is known to be inside.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/TriAccel.h"

namespace kx {

/// Outcome of a triangle test for four rays.
struct TriangleHits {
    Mask4 inside;  ///< lanes whose line meets the triangle, edges widened by the margin
    Float4 t, u, v;  ///< valid in `inside` lanes only
};

/// Tests record `r` against rays from `o` along `d`. The margin widens every edge by
/// 2e-4 in barycentric units, so that neighbouring triangles overlap and no ray slips
/// through a shared edge. Triangles have no back face: both signs of nd are accepted.
inline TriangleHits TestTriangle(const TriAccelTriangle& r, const KxSSEVec3f& o, const KxSSEVec3f& d)
{
    const int k = r.K(), u = r.U(), v = r.V();
    Float4 num, nd, hu, hv;
    if (r.AxisAligned()) {
        // The plane is X[k] = d: the general form with nu = nv = 0, without their products.
        num = Float4(r.d) - o[k];
        nd = d[k];
        hu = d[u] * num - (Float4(r.pu) - o[u]) * d[k];
        hv = d[v] * num - (Float4(r.pv) - o[v]) * d[k];
    } else {
        const Float4 nu(r.nu), nv(r.nv);
        num = Float4(r.d) - ((nu * o[u] + o[k]) + nv * o[v]);
        nd = (nu * d[u] + nv * d[v]) + d[k];
        hu = d[u] * num + (o[u] - Float4(r.pu)) * nd;
        hv = d[v] * num + (o[v] - Float4(r.pv)) * nd;
    }
    // nd times the weights of P0 and P1.
    const Float4 lambda = Float4(r.e1v) * hu - Float4(r.e1u) * hv;
    const Float4 mu = Float4(r.e0u) * hv - Float4(r.e0v) * hu;
    const Float4 margin = nd * kSSE.hitTolerance;
    const Float4 s1 = lambda + margin;
    const Float4 s2 = margin + mu;
    const Float4 s3 = ((nd + margin) - lambda) - mu;
    // Inside when the three have one sign bit: +0 counts as positive and -0 as negative,
    // and a NaN from a degenerate record fails the later distance test.
    const Mask4 n1 = SignMask(s1), n2 = SignMask(s2), n3 = SignMask(s3);
    TriangleHits hits;
    hits.inside = (n1 & n2 & n3) | ~(n1 | n2 | n3);
    if (None(hits.inside)) return hits;
    const Float4 r0 = _mm_rcp_ps(nd);
    const Float4 inv = (r0 + r0) - (nd * r0) * r0;
    hits.t = num * inv;
    hits.u = lambda * inv;
    hits.v = mu * inv;
    return hits;
}

}  // namespace kx
