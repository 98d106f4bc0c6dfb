#pragma once
// Where four rays run through an axis-aligned box: on each axis the two distances to the
// box's faces, combined into one interval per lane. A walk that knows the direction signs
// picks the entry face by them; a walk whose lanes may differ in sign compares the two.
#include <cfloat>

#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/traversal/Rays.h"

namespace kx {

/// One interval per lane; empty where tnear > tfar.
struct LaneInterval {
    Float4 tnear, tfar;

    /// Lanes whose interval is not empty.
    Mask4 Valid() const { return tnear <= tfar; }
};

/// The faces of a box as two corners, the form both the clip boxes and the leaf headers give.
struct BoxFaces {
    const float* min;
    const float* max;

    static BoxFaces Of(const TKxBox<float>& box) { return {&box.min.x, &box.max.x}; }
    static BoxFaces Of(const float (&box)[6]) { return {box, box + 3}; }
};

/// The interval of four rays (origins o, clamped reciprocals inv) through `box`, tnear at
/// least `lowest`. With `nearChild` (1 on an axis where the walk's rays run towards -a) the
/// entry face is chosen by it; with null, on each axis the lesser distance enters.
inline LaneInterval SlabInterval(BoxFaces box, const KxSSEVec3f& o, const KxSSEVec3f& inv, const int* nearChild,
                                 float lowest = 0)
{
    LaneInterval s{Float4(lowest), Float4(FLT_MAX)};
    for (int a = 0; a < 3; ++a) {
        const Float4 toMin = (Float4(box.min[a]) - o[a]) * inv[a];
        const Float4 toMax = (Float4(box.max[a]) - o[a]) * inv[a];
        if (nearChild) {
            s.tnear = Max(s.tnear, nearChild[a] ? toMax : toMin);
            s.tfar = Min(s.tfar, nearChild[a] ? toMin : toMax);
        } else {
            s.tnear = Max(s.tnear, Min(toMin, toMax));
            s.tfar = Min(s.tfar, Max(toMin, toMax));
        }
    }
    return s;
}

/// Per group, the lanes whose interval through `box` (tnear at least `lowest`) begins before
/// their hit: those for which a leaf's records may still hold a nearer one. `far`, when given,
/// receives each group's exit from the box. True when some lane of some group is in.
template <int G>
inline bool LanesEnteringBox(BoxFaces box, const Rays<G>& rays, const KxSSEIntersection* hit, const int* nearChild,
                             Mask4 (&in)[G], Float4* far = nullptr, float lowest = 0)
{
    bool any = false;
    for (int g = 0; g < G; ++g) {
        const LaneInterval s = SlabInterval(box, rays.org[g], rays.inv[g], nearChild, lowest);
        if (far) far[g] = s.tfar;
        in[g] = (s.tnear < Float4::Load(hit[g].t)) & s.Valid();
        any |= Any(in[g]);
    }
    return any;
}

}  // namespace kx
