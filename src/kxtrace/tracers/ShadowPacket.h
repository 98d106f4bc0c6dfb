#pragma once
// Helpers for the occlusion packets that the lighting code fills: lanes that take no part
// (t 0) still carry a direction, and the kernels pick their walk by the sign bits of all 16.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"

namespace kx {

/// Gives every idle lane of the packet (clear in `active`) the direction of its first active
/// lane, so that idle lanes, whose own direction may be anything (a miss's point lies near
/// infinity), never split the packet into octants. Nothing changes when no lane is active.
inline void AlignIdleLanes(KxSSEIBlock& packet, const Mask4 (&active)[4])
{
    for (int g = 0; g < 4; ++g) {
        const int bits = active[g].Bits();
        if (bits == 0) continue;
        const int lane = __builtin_ctz(static_cast<unsigned>(bits));
        const KxSSEVec3f& d = packet.group[g].dir;
        const KxSSEVec3f lead = {Float4(d.x[lane]), Float4(d.y[lane]), Float4(d.z[lane])};
        for (int h = 0; h < 4; ++h) packet.group[h].dir = Select(active[h], packet.group[h].dir, lead);
        return;
    }
}

/// Segment presets of group g: parameter `t` on active lanes, 0 (no part) on the others;
/// id -1 (free) everywhere, object 0.
inline void PresetSegments(KxSSEIntersection& hit, Mask4 active, Float4 t)
{
    Keep(active, t).Store(hit.t);
    Int4(-1).Store(hit.id);
    Int4::Zero().Store(hit.obj);
}

/// Lanes of group g whose segment came back free.
inline Mask4 FreeLanes(const KxSSEIntersection& hit) { return Int4::Load(hit.id) == Int4(-1); }

}  // namespace kx
