#pragma once
// What a kernel does with a primitive that four rays meet: which distances count (each kernel
// family has its own bounds), and what it writes back. Nearest-hit kernels keep t, id and the
// hit coordinates; occlusion kernels close the segment and name the occluder.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/traversal/TriangleTest.h"

namespace kx {

/// The distances at which a kernel takes a hit: from `lowest` (or strictly beyond it), up to
/// the lane's current t (excluded, or included), and only in the lanes of `lanes`. A NaN
/// distance fails every comparison and is never taken.
struct HitRange {
    float lowest = 0;
    bool beyondLowest = false;  ///< true: t > lowest; false: t >= lowest
    bool uptoCurrent = false;   ///< true: t <= current t; false: t < current t
    Mask4 lanes = Mask4::All();

    Mask4 Admits(Float4 t, Float4 current) const
    {
        const Float4 low(lowest);
        const Mask4 above = beyondLowest ? (t > low) : (t >= low);
        // The eye and occlusion kernels also take t >= 0; with lowest >= 0 that is implied.
        return lanes & above & (uptoCurrent ? (t <= current) : (t < current));
    }
};

/// Bounds of the kernel families. The general-ray kernels ignore hits as near as the tree's
/// `GeneralHitFloor()`, 1e-5 in a scene of ordinary size, so that a ray that leaves a surface
/// does not meet that surface again.
inline HitRange EyeRange()
{
    return {};
}  ///< 0 <= t < current
inline HitRange GeneralTriangleRange(float floor)
{
    return {floor, true};
}  ///< floor < t < current
inline HitRange GeneralQuadRange(float floor)
{
    return {floor, false};
}  ///< floor <= t < current

/// The range `r` restricted to `lanes`, or with the current t included.
inline HitRange Within(HitRange r, Mask4 lanes)
{
    r.lanes = lanes;
    return r;
}
inline HitRange UpToCurrent(HitRange r)
{
    r.uptoCurrent = true;
    return r;
}

/// Writes a nearest hit (t, id, u, v) into the lanes of `taken`.
inline void WriteHit(KxSSEIntersection& h, Mask4 taken, Float4 t, int record, Float4 u, Float4 v)
{
    Select(taken, t, Float4::Load(h.t)).Store(h.t);
    Select(taken, Int4(record), Int4::Load(h.id)).Store(h.id);
    Select(taken, u, Float4::Load(h.u)).Store(h.u);
    Select(taken, v, Float4::Load(h.v)).Store(h.v);
}

/// Closes the lanes of `taken` at distance t with occluder `record`; u and v are not written.
inline void WriteOccluder(KxSSEIntersection& h, Mask4 taken, Float4 t, int record)
{
    Select(taken, t, Float4::Load(h.t)).Store(h.t);
    Select(taken, Int4(record), Int4::Load(h.id)).Store(h.id);
}

/// Takes the inside lanes of a triangle test whose distance the range admits, as nearest hits.
inline Mask4 TakeNearer(KxSSEIntersection& h, const TriangleHits& found, int record, const HitRange& range = EyeRange())
{
    if (None(found.inside)) return Mask4::None();
    const Mask4 taken = found.inside & range.Admits(found.t, Float4::Load(h.t));
    if (Any(taken)) WriteHit(h, taken, found.t, record, found.u, found.v);
    return taken;
}

/// Closes the inside lanes of a triangle test that lie on their segment (0 <= t < current t):
/// their t becomes 0 and their id the triangle. Returns the lanes closed.
inline Mask4 BlockByTriangle(KxSSEIntersection& h, const TriangleHits& found, int record, Mask4 lanes = Mask4::All())
{
    if (None(found.inside)) return Mask4::None();
    const Mask4 taken = found.inside & Within(EyeRange(), lanes).Admits(found.t, Float4::Load(h.t));
    if (Any(taken)) WriteOccluder(h, taken, Float4::Zero(), record);
    return taken;
}

/// Where rays meet the plane of a quad, and whether that point lies on its rectangle (bounds
/// included, widened by their rounding); written once for four rays (Float4) and for one (float).
template <class T>
struct QuadCrossingOf {
    T t, pu, pv;
    decltype(T() <= T()) onRectangle;
};
using QuadCrossing = QuadCrossingOf<Float4>;

/// The distance divides by the true direction, not by the walks' clamped reciprocal: a ray
/// parallel to the plane (a zero component on its axis, the zero direction included) gets a
/// distance that is not a number, and so meets no quad of that plane, however far.
template <class T, class V>
inline QuadCrossingOf<T> CrossQuad(const TriAccelQuad& q, const V& o, const V& d)
{
    QuadCrossingOf<T> c;
    c.t = (T(q.position) - o[q.k]) * RcpDirection(d[q.k], T(0));
    const T su = c.t * d[q.u], sv = c.t * d[q.v];
    c.pu = o[q.u] + su;
    c.pv = o[q.v] + sv;
    // The hit point is off by the rounding of the sum, of the product and of the distance
    // (the refined reciprocal's few units in the last place): the rectangle is widened by a
    // bound on it, so that quads and triangles beside it overlap as triangles do.
    const T wu = T(kEdgeRounding) * (Abs(o[q.u]) + T(5) * Abs(su));
    const T wv = T(kEdgeRounding) * (Abs(o[q.v]) + T(5) * Abs(sv));
    c.onRectangle = (c.pu >= T(q.uMin) - wu) & (c.pu <= T(q.uMax) + wu) & (c.pv >= T(q.vMin) - wv) &
                    (c.pv <= T(q.vMax) + wv);
    return c;
}
inline QuadCrossing CrossQuad(const TriAccelQuad& q, const KxSSEVec3f& o, const KxSSEVec3f& d)
{
    return CrossQuad<Float4>(q, o, d);
}

/// Takes the lanes of a quad crossing that lie on the rectangle at a distance the range
/// admits, as nearest hits: t, id and the hit point on the quad's axes in u and v.
inline Mask4 TakeQuad(KxSSEIntersection& h, const QuadCrossing& c, int record, const HitRange& range = EyeRange())
{
    const Mask4 taken = c.onRectangle & range.Admits(c.t, Float4::Load(h.t));
    if (Any(taken)) WriteHit(h, taken, c.t, record, c.pu, c.pv);
    return taken;
}

/// The same for the occlusion kernels: a closed lane keeps the quad's distance as its t.
inline Mask4 BlockAtQuad(KxSSEIntersection& h, const QuadCrossing& c, int record, const HitRange& range = EyeRange())
{
    const Mask4 taken = c.onRectangle & range.Admits(c.t, Float4::Load(h.t));
    if (Any(taken)) WriteOccluder(h, taken, c.t, record);
    return taken;
}

/// The quad test of the nearest-hit kernels. Returns the lanes taken.
inline Mask4 TestQuad(const TriAccelQuad& q, const KxSSEVec3f& o, const KxSSEVec3f& d, KxSSEIntersection& h,
                      int record, const HitRange& range = EyeRange())
{
    return TakeQuad(h, CrossQuad(q, o, d), record, range);
}

/// The quad test of the occlusion kernels. Returns the lanes closed.
inline Mask4 BlockByQuad(const TriAccelQuad& q, const KxSSEVec3f& o, const KxSSEVec3f& d, KxSSEIntersection& h,
                         int record, const HitRange& range = EyeRange())
{
    return BlockAtQuad(h, CrossQuad(q, o, d), record, range);
}

/// The lanes of a group that the occlusion kernels count as done: t below 0.995.
inline Mask4 DoneLanes(const KxSSEIntersection& h)
{
    return Float4::Load(h.t) < kSSE.blockedShare;
}

}  // namespace kx
