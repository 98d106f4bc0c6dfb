#pragma once
// What the photon, gather and bounce directions are made of: the scalar generator of the
// global-illumination kinds, sine and cosine as polynomials on four lanes, and normalisation
// with a fallback for vectors without a direction.
#include <cstdint>

#include "kxtrace/common/LaneRandom.h"
#include "kxtrace/common/Lanes.h"

namespace kx::gi {

/// The scalar generator s = (1103515245 s + 12345) mod 2^31 on a state the caller keeps;
/// each draw is float(s) x 2^-31 in [0, 1] (the conversion may round up to 1).
struct ScalarRandom {
    std::uint32_t& state;

    float Draw()
    {
        state = NextLcgState(state);
        return static_cast<float>(state) * 4.656613e-10f;
    }
    /// Four draws, the first for lane 0.
    Float4 LanesInOrder()
    {
        const float a = Draw(), b = Draw(), c = Draw(), d = Draw();
        return Float4(a, b, c, d);
    }
    /// Four draws, the first for lane 3.
    Float4 LanesFromLast()
    {
        const float d = Draw(), c = Draw(), b = Draw(), a = Draw();
        return Float4(a, b, c, d);
    }
};

/// Sine and cosine of angles in [0, 2 pi) by seventh- and sixth-order polynomials on the
/// angle reduced to [-pi/2, pi/2]: above pi the angle drops by pi and the signs flip, then
/// above pi/2 it drops by pi again and the signs flip back.
inline void SinCos(Float4 phi, Float4& sine, Float4& cosine)
{
    const Float4 pi(3.1415927f), halfPi(1.5707964f);
    const Mask4 first = phi > pi;
    phi = Select(first, phi - pi, phi);
    const Mask4 second = phi > halfPi;
    phi = Select(second, phi - pi, phi);
    const Float4 sign = Select(first ^ second, Float4(-1.0f), Float4(1.0f));
    const Float4 x2 = phi * phi;
    cosine = sign * (Float4(1.0f) - x2 * (Float4(1.0f / 2) - x2 * (Float4(1.0f / 24) - x2 * Float4(1.0f / 720))));
    sine = sign * phi * (Float4(1.0f) - x2 * (Float4(1.0f / 6) - x2 * (Float4(1.0f / 120) - x2 * Float4(1.0f / 5040))));
}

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
