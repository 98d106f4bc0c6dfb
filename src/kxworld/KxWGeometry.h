#pragma once
// Double-precision vector arithmetic for the world's own geometry (light normals, centres
// and sample points), so that float inputs round once, on the way out.
#include <cmath>

#include "kxworld/KxWBasics.h"

namespace kxw {

/// A point or direction in double precision; converts from the world's floats exactly and
/// back to them with one rounding per component.
struct Vec3d {
    double x = 0, y = 0, z = 0;
    Vec3d() = default;
    constexpr Vec3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    explicit Vec3d(KxWVec3f v) : x(static_cast<double>(v.x)), y(static_cast<double>(v.y)), z(static_cast<double>(v.z)) {}
    KxWVec3f ToFloat() const { return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}; }
};

inline Vec3d operator+(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3d operator-(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d operator*(double s, Vec3d a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3d Cross(Vec3d a, Vec3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(Vec3d a) { return std::sqrt(Dot(a, a)); }
/// False when any component is infinite or NaN.
inline bool IsFinite(KxWVec3f v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace kxw
