#include "kxtrace/gi/ControlPointGeometry.h"

#include <algorithm>
#include <cmath>

#include "kxtrace/common/Lanes.h"

namespace kx::gi {
namespace {

constexpr float kPi = 3.1415927f;

/// area(a, b, d): half the length of (b - a) x (d - a).
float Area(const KxVec3f& a, const KxVec3f& b, const KxVec3f& d) { return TriangleArea(a, b, d); }

/// The circular sector of a sphere's great circle cut off by the chord whose midpoint is M:
/// r2 acos(|M - c| / r), 0 when the midpoint does not lie inside.
float Sector(const KxVec3f& m, const KxVec3f& c, float r2, float r)
{
    const float ratio = Length(m - c) / r;
    return ratio < 1 ? r2 * std::acos(ratio) : 0.0f;
}

/// No corner inside: the disc less the segments that the edges cut off it.
float DiscLessSegments(const KxVec3f& c, float r2, float r, const KxVec3f (&k)[3])
{
    float area = kPi * r2;
    for (int i = 0; i < 3; ++i) {
        const KxVec3f& f = k[i];
        const KxVec3f e = k[(i + 1) % 3] - f, w = f - c;
        const float ee = Dot(e, e), ew = Dot(e, w);
        const float t = -ew / ee;
        // Only an edge whose nearest point to c lies on it cuts a segment.
        if (!(t >= 0 && t < 1)) continue;
        const float d2 = std::max(0.0f, Dot(w, w) + 2 * t * ew + t * t * ee);
        if (!(d2 < r2)) continue;
        const float h = r - std::sqrt(d2), y = r - h;
        if (y / r < 1) area -= r2 * std::acos(y / r) - y * std::sqrt(2 * h * r - h * h);
    }
    return area;
}

}  // namespace

float TriangleArea(const KxVec3f& a, const KxVec3f& b, const KxVec3f& c)
{
    const KxVec3f n = Cross(b - a, c - a);
    const float l2 = Dot(n, n);
    if (l2 == 0) return 0;
    return 0.5f * l2 * RSqrt(Float4(l2))[0];
}

KxVec3f SegmentSphereCrossing(const KxVec3f& p0, const KxVec3f& p1, const KxVec3f& c, float r2)
{
    const KxVec3f d = p1 - p0, f = p0 - c;
    const float a = Dot(d, d), b = Dot(f, d);
    const float s = std::sqrt(b * b - (Dot(f, f) - r2) * a);
    const float t1 = (s - b) / a, t2 = (-b - s) / a;
    return p0 + d * (t1 > 0 && t1 < 1 ? t1 : t2);
}

bool SegmentSphereChord(const KxVec3f& p0, const KxVec3f& p1, const KxVec3f& c, float r2, KxVec3f (&out)[2])
{
    const KxVec3f d = p1 - p0, f = p0 - c;
    const float a = Dot(d, d), b = Dot(f, d);
    const float disc = b * b - (Dot(f, f) - r2) * a;
    if (!(disc > 0)) return false;
    const float s = std::sqrt(disc);
    const float tA = (-b - s) / a, tB = (s - b) / a;
    if (!(tA > 0 && tA < 1 && tB > 0 && tB < 1)) return false;
    out[0] = p0 + d * tA;
    out[1] = p0 + d * tB;
    return true;
}

float DiscTriangleArea(const KxVec3f& c, float r2, const KxVec3f (&corners)[3])
{
    const float r = std::sqrt(r2);
    // Inside corners from the front of the list in their order, outside ones from the back.
    KxVec3f L[3];
    int inside = 0, back = 2;
    for (const KxVec3f& k : corners) {
        const KxVec3f w = k - c;
        if (Dot(w, w) < r2)
            L[inside++] = k;
        else
            L[back--] = k;
    }
    switch (inside) {
    case 3:
        return TriangleArea(corners[0], corners[1], corners[2]);
    case 0:
        return DiscLessSegments(c, r2, r, corners);
    case 1: {
        const KxVec3f q1 = SegmentSphereCrossing(L[0], L[1], c, r2), q2 = SegmentSphereCrossing(L[0], L[2], c, r2);
        const float s = Area(L[0], q1, c) + Area(L[0], q2, c);
        KxVec3f chord[2];
        if (SegmentSphereChord(L[1], L[2], c, r2, chord))
            return s + TriangleArea(c, chord[0], chord[1]) + Sector((q1 + chord[0]) * 0.5f, c, r2, r) +
                   Sector((q2 + chord[1]) * 0.5f, c, r2, r);
        return s + Sector((q1 + q2) * 0.5f, c, r2, r);
    }
    default: {
        const KxVec3f p1 = SegmentSphereCrossing(L[0], L[2], c, r2), p2 = SegmentSphereCrossing(L[1], L[2], c, r2);
        const float s = Area(L[0], L[1], c) + Area(L[0], c, p1) + Area(L[1], c, p2) + Sector((p1 + p2) * 0.5f, c, r2, r);
        return std::min(s, TriangleArea(corners[0], corners[1], corners[2]));
    }
    }
}

KxVec3f PointOnTriangle(const KxVec3f& a, const KxVec3f& b, const KxVec3f& c, float u1, float u2)
{
    const float q = std::sqrt(u1);
    return a * (1 - q) + b * ((1 - u2) * q) + c * (u2 * q);
}

}  // namespace kx::gi
