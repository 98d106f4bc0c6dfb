#pragma once
// The rays of one walk, loaded from a packet: per group the origins, the true directions
// (for the triangle test) and the clamped reciprocals (for slab and split distances), and
// the child order that every node of the walk takes.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"

namespace kx {

/// Where the origins of a packet's rays come from.
enum class Origins {
    kCommon,  ///< `origin`, shared by all 16 eye rays
    kGroup0,  ///< group[0].org, shared by all 16 occlusion segments
    kOwn,     ///< group[g].org, one origin per ray
};

/// The rays of G groups (4 for a packet walk, 1 for a group walk).
template <int G>
struct Rays {
    KxSSEVec3f org[G];
    KxSSEVec3f dir[G];
    KxSSEVec3f inv[G];
    /// Per axis, which child of a pair is met first: 1 when the lead ray's direction has its
    /// sign bit set (negative, or -0), so it meets the child above the split first.
    int nearChild[3];
    /// True when every group has the same origins, so per-record origin terms are shared.
    bool sharedOrigin = false;
};

/// One of the packet's two ray areas: a common origin and four groups of directions and own
/// origins. The first area holds the eye rays, the second the occlusion and general rays.
struct RayArea {
    const KxSSEVec3f& origin;
    const KxSSERayGroup* group;
};

inline RayArea FirstArea(const KxSSEIBlock& block)
{
    return {block.origin, block.group};
}
inline RayArea SecondArea(const KxSSEIBlock& block)
{
    return {block.second.origin, block.second.group};
}

inline const KxSSEVec3f& OriginOf(RayArea area, Origins origins, int g)
{
    switch (origins) {
        case Origins::kCommon:
            return area.origin;
        case Origins::kGroup0:
            return area.group[0].org;
        default:
            return area.group[g].org;
    }
}

/// The reciprocals of four directions for the walks. A component below 2^-60 of its ray's
/// largest counts as that small: the line the walk follows then strays from the ray by at
/// most 2^-60 of the distance travelled, however short the direction (a fixed floor would
/// bend a direction of length 1e-18 through 45 degrees), and every distance stays finite.
inline KxSSEVec3f Reciprocals(const KxSSEVec3f& d)
{
    const Float4 ax = Abs(d.x), ay = Abs(d.y), az = Abs(d.z);
    const Float4 largest = Max(Max(ax, ay), az);
    // Every component of every ray of ordinary size: no floor applies and the refinement
    // cannot overflow, so the plain refined reciprocal gives the same bits (it is odd in d).
    if (All((Min(Min(ax, ay), az) >= Float4(0x1p-32f)) & (largest <= Float4(0x1p28f))))
        return {Rcp(d.x), Rcp(d.y), Rcp(d.z)};
    const Float4 least = Max(largest * Float4(0x1p-60f), Float4(0x1p-126f));
    return {RcpDirection(d.x, least), RcpDirection(d.y, least), RcpDirection(d.z, least)};
}

/// The child order of a walk from one lead ray: lane `lead` of direction d.
template <int G>
inline void SetChildOrder(Rays<G>& rays, const KxSSEVec3f& d, int lead)
{
    for (int axis = 0; axis < 3; ++axis) rays.nearChild[axis] = (SignBits(d[axis]) >> lead) & 1;
}

/// All 16 rays of a ray area; lane 0 of group 0 orders the children.
inline Rays<4> PacketRays(RayArea area, Origins origins)
{
    Rays<4> rays;
    for (int g = 0; g < 4; ++g) {
        rays.org[g] = OriginOf(area, origins, g);
        rays.dir[g] = area.group[g].dir;
        rays.inv[g] = Reciprocals(rays.dir[g]);
    }
    SetChildOrder(rays, rays.dir[0], 0);
    rays.sharedOrigin = origins != Origins::kOwn;
    return rays;
}
inline Rays<4> PacketRays(const KxSSEIBlock& block, Origins origins)
{
    return PacketRays(FirstArea(block), origins);
}

/// The four rays of group `g` of a ray area; lane `lead` orders the children.
inline Rays<1> GroupRays(RayArea area, Origins origins, int g, int lead)
{
    Rays<1> rays;
    rays.org[0] = OriginOf(area, origins, g);
    rays.dir[0] = area.group[g].dir;
    rays.inv[0] = Reciprocals(rays.dir[0]);
    SetChildOrder(rays, rays.dir[0], lead);
    return rays;
}
inline Rays<1> GroupRays(const KxSSEIBlock& block, Origins origins, int g, int lead)
{
    return GroupRays(FirstArea(block), origins, g, lead);
}

/// The octant code of lane `lane`: bit a set when its direction on axis a has the sign bit set.
inline int OctantOf(const KxSSEVec3f& d, int lane = 0)
{
    return ((SignBits(d.x) >> lane) & 1) | (((SignBits(d.y) >> lane) & 1) << 1) | (((SignBits(d.z) >> lane) & 1) << 2);
}

/// Group and lead lane of the selector of a group kernel: sel = g + 4 * lead.
inline int SelectedGroup(int sel)
{
    return sel & 3;
}
inline int SelectedLead(int sel)
{
    return (sel >> 2) & 3;
}

}  // namespace kx
