#pragma once
// What the photon, gather and bounce directions are made of beyond the shared sampling
// basics (the scalar generator, the tangent frame, sine and cosine): normalisation with a
// fallback for vectors without a direction.
#include <cstdint>

#include "kxtrace/common/LaneRandom.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/tracers/HemisphereSampling.h"

namespace kx::gi {

/// v / |v| with the refined reciprocal square root; (0, 1, 0) on lanes whose reciprocal is
/// not above 2.22e-16 or not a number.
inline KxSSEVec3f NormaliseOrUp(const KxSSEVec3f& v)
{
    const Float4 r = RSqrt(Dot(v, v));
    const Mask4 ok = (r > Float4(2.220446e-16f)) & IsFinite(r);
    const KxSSEVec3f up = {Float4::Zero(), Float4(1.0f), Float4::Zero()};
    return Select(ok, v * r, up);
}

}  // namespace kx::gi
