#pragma once
// What the sampling kinds need to turn two uniform numbers into a direction about a normal:
// a tangent frame per lane and sine and cosine of an angle without the math library.
#include "kxtrace/common/Lanes.h"

namespace kx {

/// Two unit tangents per lane, perpendicular to the unit normals n and to each other:
/// T1 = normalise(-|n.y| - |n.z|, n.x sgn(n.y), n.x sgn(n.z)) with sgn from the sign bit
/// (so -0.0 counts as negative), T2 = n x T1. T1 is zero only for n = 0; such lanes get zero
/// tangents rather than NaN.
inline void BuildTangentFrame4(const KxSSEVec3f& n, KxSSEVec3f& t1, KxSSEVec3f& t2)
{
    auto withSignOf = [](Float4 value, Float4 sign) { return Select(SignMask(sign), -value, value); };
    t1 = {-(Abs(n.y) + Abs(n.z)), withSignOf(n.x, n.y), withSignOf(n.x, n.z)};
    const Float4 lengthSquared = Dot(t1, t1);
    t1 = t1 * Keep(lengthSquared > Float4::Zero(), RSqrt(lengthSquared));
    t2 = Cross(n, t1);
}

/// Sine and cosine of angles in [0, 2 pi] from seventh- and sixth-order polynomials, after
/// reducing the angle to [-pi/2, pi/2] by whole half turns, each of which flips both signs.
inline void SinCos(Float4 angle, Float4& sine, Float4& cosine)
{
    const Float4 pi(3.14159265f), halfPi(1.57079633f);
    const Mask4 firstTurn = angle > pi;
    Float4 x = Select(firstTurn, angle - pi, angle);
    const Mask4 secondTurn = x > halfPi;
    x = Select(secondTurn, x - pi, x);
    const Mask4 flip = firstTurn ^ secondTurn;
    const Float4 x2 = x * x;
    const Float4 c = Float4(1.0f) - x2 * (Float4(0.5f) - x2 * (Float4(1.0f / 24) - x2 * Float4(1.0f / 720)));
    const Float4 s = x * (Float4(1.0f) - x2 * (Float4(1.0f / 6) - x2 * (Float4(1.0f / 120) - x2 * Float4(1.0f / 5040))));
    cosine = Select(flip, -c, c);
    sine = Select(flip, -s, s);
}

}  // namespace kx
