#pragma once
// The geometry of control points: triangle areas, where a segment crosses a sphere, and the
// area of the part of a triangle inside a sphere about a point on it. The last serves the
// control-point estimate only as a test that the photons found span some area.
#include <cstdint>

#include "kxtrace/common/KxVec3.h"

namespace kx::gi {

/// Half the length of (b - a) x (c - a), the length taken as l2 x rsqrt(l2) with the refined
/// reciprocal square root; 0 when the squared length is exactly 0.
float TriangleArea(const KxVec3f& a, const KxVec3f& b, const KxVec3f& c);

/// Where the segment from p0 (inside the sphere of squared radius r2 about c) to p1
/// (outside) crosses the sphere. With both ends on one side the result means nothing.
KxVec3f SegmentSphereCrossing(const KxVec3f& p0, const KxVec3f& p1, const KxVec3f& c, float r2);

/// Where the segment p0 p1, both ends outside the sphere, passes through it: true with the
/// entry (nearer p0) and the exit when both crossings lie strictly inside the segment.
bool SegmentSphereChord(const KxVec3f& p0, const KxVec3f& p1, const KxVec3f& c, float r2, KxVec3f (&out)[2]);

/// The area of the part of triangle (corners[0], corners[1], corners[2]) inside the sphere of
/// squared radius r2 about c, for c on the triangle. 0 for a triangle of no area or r2 = 0.
float DiscTriangleArea(const KxVec3f& c, float r2, const KxVec3f (&corners)[3]);

/// The 22-bit generator of control-point positions: g = (3146757 g + 1731) mod 2^32 AND
/// 0x3FFFFF, each draw g x 2^-22 in [0, 1).
struct ControlPointGenerator {
    std::uint32_t& state;

    float Draw()
    {
        state = (state * 3146757u + 1731u) & 0x3FFFFFu;
        return static_cast<float>(state) * 2.3841858e-7f;
    }
};

/// A uniformly placed point of triangle (a, b, c) from two draws: q = sqrt(u1),
/// a (1 - q) + b (1 - u2) q + c u2 q.
KxVec3f PointOnTriangle(const KxVec3f& a, const KxVec3f& b, const KxVec3f& c, float u1, float u2);

}  // namespace kx::gi
