#pragma once
// The world layer keeps light positions, corners and samples in its own vector type; the
// light models compute in the tracers' one. Both are three floats x, y, z.
#include <cmath>

#include "kxworld/KxWBasics.h"
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/common/Lanes.h"

namespace kx {

/// The world's vector as the tracers compute with it: the same three floats, unchanged.
inline KxVec3f ToVec(const KxWVec3f& v) { return {v.x, v.y, v.z}; }

/// The unit vector along v, by the reciprocal square-root estimate; (0, 1, 0) where the
/// inverse length is not finite, as at a light's own point. A point far from a light, in a
/// large scene, has a small inverse length but a direction all the same.
inline KxVec3f UnitOrUp(const KxVec3f& v)
{
    const float r = RSqrt(Float4(Dot(v, v)))[0];
    return r > 0 && r < HUGE_VALF ? v * r : KxVec3f{0, 1, 0};
}

}  // namespace kx
