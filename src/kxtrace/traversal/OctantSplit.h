#pragma once
// The one octant splitter. A walk orders the children of every node by the sign bits of one
// lead ray, so every ray it carries must share those sign bits; the splitter classes all 16
// rays of a packet by the sign bits of their direction (-0 counts as negative) and hands
// each octant of each group to a group walk on its own.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"

namespace kx {

/// The octant of each lane of one group: bit 0 the sign bit of x, bit 1 of y, bit 2 of z.
struct GroupOctants {
    int octant[4];

    explicit GroupOctants(const KxSSEVec3f& d)
    {
        const int x = SignBits(d.x), y = SignBits(d.y), z = SignBits(d.z);
        for (int lane = 0; lane < 4; ++lane)
            octant[lane] = ((x >> lane) & 1) | (((y >> lane) & 1) << 1) | (((z >> lane) & 1) << 2);
    }

    /// The lanes (bit i for lane i) whose octant is that of `lane`.
    int LanesLike(int lane) const
    {
        int lanes = 0;
        for (int i = 0; i < 4; ++i) lanes |= (octant[i] == octant[lane]) << i;
        return lanes;
    }
};

/// True when all 16 directions of four groups have the same sign bits.
inline bool OneOctant(const KxSSERayGroup* groups)
{
    for (int axis = 0; axis < 3; ++axis) {
        const int first = SignBits(groups[0].dir[axis]);
        if (first != 0 && first != 0xF) return false;
        for (int g = 1; g < 4; ++g)
            if (SignBits(groups[g].dir[axis]) != first) return false;
    }
    return true;
}
inline bool OneOctant(const KxSSEIBlock& block)
{
    return OneOctant(block.group);
}

/// Calls walkGroup(sel), sel = g + 4 * lead, once for every octant present in each of the
/// groups 0 .. count - 1 of `groups`; during a call only the lanes of that octant keep their
/// t, the others hold 0, which no walk can improve, and get their t back afterwards (merged
/// by select, so a preset t stays and a lane's id changes only with its own hit). The lead
/// is the octant's lowest lane.
template <class WalkGroup>
inline void ForEachGroupOctant(const KxSSERayGroup* groups, KxSSEIntersection* hits, int count, WalkGroup walkGroup)
{
    for (int g = 0; g < count; ++g) {
        const GroupOctants octants(groups[g].dir);
        int remaining = 0xF;
        while (remaining) {
            const int lead = __builtin_ctz(static_cast<unsigned>(remaining));
            const int lanes = octants.LanesLike(lead);
            remaining &= ~lanes;
            if (lanes == 0xF) {
                walkGroup(g + 4 * lead);
                break;
            }
            KxSSEIntersection& hit = hits[g];
            const Mask4 walked = Mask4::FromBits(lanes);
            const Float4 saved = Float4::Load(hit.t);
            Keep(walked, saved).Store(hit.t);
            walkGroup(g + 4 * lead);
            Select(walked, Float4::Load(hit.t), saved).Store(hit.t);
        }
    }
}

/// The splitter over the four groups of the packet's first ray area.
template <class WalkGroup>
inline void ForEachGroupOctant(KxSSEIBlock& block, WalkGroup walkGroup)
{
    ForEachGroupOctant(block.group, block.hit, 4, walkGroup);
}

/// The dispatch of every Block kernel: one packet walk when the rays share an octant, else
/// group walks octant by octant.
template <class WalkPacket, class WalkGroup>
inline void DispatchByOctant(KxSSEIBlock& block, WalkPacket walkPacket, WalkGroup walkGroup)
{
    if (OneOctant(block))
        walkPacket();
    else
        ForEachGroupOctant(block, walkGroup);
}

}  // namespace kx
