#pragma once
// The world layer keeps light positions, corners and samples in its own vector type; the
// light models compute in the tracers' one. Both are three floats x, y, z.
#include "kxworld/KxWBasics.h"
#include "kxtrace/common/KxVec3.h"

namespace kx {

/// The world's vector as the tracers compute with it: the same three floats, unchanged.
inline KxVec3f ToVec(const KxWVec3f& v) { return {v.x, v.y, v.z}; }

}  // namespace kx
