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

/// Bounds of the kernel families.
inline HitRange EyeRange()
{
    return {};
}  ///< 0 <= t < current
inline HitRange GeneralTriangleRange()
{
    return {kActiveMin, true};
}  ///< 1e-5 < t < current
inline HitRange GeneralQuadRange()
{
    return {kActiveMin, false};
}  ///< 1e-5 <= t < current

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

/// Where four rays meet the plane of a quad, and whether that point lies on its rectangle
/// (bounds included).
struct QuadCrossing {
    Float4 t, pu, pv;
    Mask4 onRectangle;
};

inline QuadCrossing CrossQuad(const TriAccelQuad& q, const KxSSEVec3f& o, const KxSSEVec3f& d, const KxSSEVec3f& inv)
{
    QuadCrossing c;
    c.t = (Float4(q.position) - o[q.k]) * inv[q.k];
    c.pu = o[q.u] + c.t * d[q.u];
    c.pv = o[q.v] + c.t * d[q.v];
    c.onRectangle =
        (c.pu >= Float4(q.uMin)) & (c.pu <= Float4(q.uMax)) & (c.pv >= Float4(q.vMin)) & (c.pv <= Float4(q.vMax));
    return c;
}

/// The quad test of the nearest-hit kernels: writes t, id and the hit point on the quad's
/// axes into u and v. Returns the lanes taken.
inline Mask4 TestQuad(const TriAccelQuad& q, const KxSSEVec3f& o, const KxSSEVec3f& d, const KxSSEVec3f& inv,
                      KxSSEIntersection& h, int record, const HitRange& range = EyeRange())
{
    const QuadCrossing c = CrossQuad(q, o, d, inv);
    const Mask4 taken = c.onRectangle & range.Admits(c.t, Float4::Load(h.t));
    if (Any(taken)) WriteHit(h, taken, c.t, record, c.pu, c.pv);
    return taken;
}

/// The quad test of the occlusion kernels: a closed lane keeps the quad's distance as its t.
inline Mask4 BlockByQuad(const TriAccelQuad& q, const KxSSEVec3f& o, const KxSSEVec3f& d, const KxSSEVec3f& inv,
                         KxSSEIntersection& h, int record, const HitRange& range = EyeRange())
{
    const QuadCrossing c = CrossQuad(q, o, d, inv);
    const Mask4 taken = c.onRectangle & range.Admits(c.t, Float4::Load(h.t));
    if (Any(taken)) WriteOccluder(h, taken, c.t, record);
    return taken;
}

/// The lanes of a group that the occlusion kernels count as done: t below 0.995.
inline Mask4 DoneLanes(const KxSSEIntersection& h)
{
    return Float4::Load(h.t) < kSSE.blockedShare;
}

}  // namespace kx
