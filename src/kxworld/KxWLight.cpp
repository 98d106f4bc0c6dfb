#include "kxworld/KxWLight.h"

#include <cmath>

#include "kxworld/KxWGeometry.h"

using kxw::Vec3d;

namespace {

/// The unit vector along v; the zero vector stays zero.
KxWVec3f Normalised(KxWVec3f v)
{
    Vec3d d(v);
    double length = kxw::Length(d);
    return length > 0 ? ((1 / length) * d).ToFloat() : KxWVec3f{};
}

}  // namespace

KxWLight KxWLight::Point(KxWVec3f position, KxWSpectrum colour)
{
    KxWLight light;
    light.position = position;
    light.colour = colour;
    return light;
}

KxWLight KxWLight::Spot(KxWVec3f position, KxWSpectrum colour, KxWVec3f direction, float innerRadians,
                        float outerRadians)
{
    KxWLight light = Point(position, colour);
    light.spotDirection = Normalised(direction);
    light.cosInner = static_cast<float>(std::cos(static_cast<double>(innerRadians)));
    light.cosOuter = static_cast<float>(std::cos(static_cast<double>(outerRadians)));
    return light;
}

std::vector<KxWVec3f> SpreadOverTriangle(KxWVec3f a, KxWVec3f b, KxWVec3f c, int count)
{
    // The additive sequence of the plastic number g (g^3 = g + 1): point n of the unit square
    // is frac(0.5 + n / g), frac(0.5 + n / g^2). Steps of any stride q are again such a
    // sequence with irrational steps q / g, q / g^2, so strided subsets cover the light too.
    constexpr double g = 1.32471795724474602596;
    constexpr double stepS = 1.0 / g, stepT = 1.0 / (g * g);
    std::vector<KxWVec3f> points;
    if (count <= 0) return points;
    points.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        double r1 = std::fmod(0.5 + n * stepS, 1.0), r2 = std::fmod(0.5 + n * stepT, 1.0);
        // Square-root map: uniform density over the triangle for uniform (r1, r2).
        double s = std::sqrt(r1);
        points.push_back(((1 - s) * Vec3d(a) + (s * (1 - r2)) * Vec3d(b) + (s * r2) * Vec3d(c)).ToFloat());
    }
    return points;
}

bool KxWAreaLight::SetTriangle(KxWVec3f corner0, KxWVec3f corner1, KxWVec3f corner2)
{
    if (!kxw::IsFinite(corner0) || !kxw::IsFinite(corner1) || !kxw::IsFinite(corner2)) return false;
    Vec3d a(corner0), b(corner1), c(corner2);
    // The lit side by the right-hand rule; a zero cross product has no side.
    Vec3d normal = kxw::Cross(b - a, c - a);
    double length = kxw::Length(normal);
    if (!(length > 0) || !std::isfinite(length)) return false;
    corners[0] = corner0, corners[1] = corner1, corners[2] = corner2;
    lightNormal = ((1 / length) * normal).ToFloat();
    centre = ((1.0 / 3) * (a + b + c)).ToFloat();
    return true;
}
