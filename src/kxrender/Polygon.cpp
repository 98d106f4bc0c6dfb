#include "kxrender/Polygon.h"

#include <cmath>

namespace kxrender {
namespace {

/// A corner projected onto the polygon's dominant plane.
struct Planar {
    double u, v;
};

/// Twice the signed area of the triangle (a, b, c) in the plane.
double Area2(const Planar& a, const Planar& b, const Planar& c)
{
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

/// Newell's normal: robust for any planar polygon, with a length of twice its area.
KxVec3d NewellNormal(const std::vector<Point>& corners)
{
    KxVec3d n{0, 0, 0};
    for (size_t i = 0; i < corners.size(); ++i) {
        KxVec3d a = corners[i].As<double>(), b = corners[(i + 1) % corners.size()].As<double>();
        n = n + KxVec3d{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    return n;
}

/// The corners projected along the normal's largest axis, oriented so that the polygon
/// winds counter-clockwise in the plane.
std::vector<Planar> Project(const std::vector<Point>& corners, const KxVec3d& normal)
{
    int axis = std::fabs(normal.x) >= std::fabs(normal.y) ? 0 : 1;
    if (std::fabs(normal.z) > std::fabs(normal[axis])) axis = 2;
    int uAxis = (axis + 1) % 3, vAxis = (axis + 2) % 3;
    bool flip = normal[axis] < 0;
    std::vector<Planar> planar;
    for (const Point& p : corners) planar.push_back({static_cast<double>(p[uAxis]), flip ? static_cast<double>(-p[vAxis]) : static_cast<double>(p[vAxis])});
    return planar;
}

std::vector<std::array<int, 3>> Fan(int n)
{
    std::vector<std::array<int, 3>> triangles;
    for (int k = 1; k + 1 < n; ++k) triangles.push_back({0, k, k + 1});
    return triangles;
}

/// True when corner `p` lies inside or on the counter-clockwise triangle (a, b, c).
bool Inside(const Planar& p, const Planar& a, const Planar& b, const Planar& c)
{
    return Area2(a, b, p) >= 0 && Area2(b, c, p) >= 0 && Area2(c, a, p) >= 0;
}

/// True when the corner at ring position i is a convex corner whose triangle holds no
/// other remaining corner.
bool IsEar(const std::vector<Planar>& planar, const std::vector<int>& ring, size_t i)
{
    size_t n = ring.size();
    const Planar &a = planar[ring[(i + n - 1) % n]], &b = planar[ring[i]], &c = planar[ring[(i + 1) % n]];
    if (Area2(a, b, c) <= 0) return false;
    for (size_t j = 0; j < n; ++j) {
        if (j == i || j == (i + 1) % n || j == (i + n - 1) % n) continue;
        if (Inside(planar[ring[j]], a, b, c)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::array<int, 3>> TriangulatePolygon(const std::vector<Point>& corners)
{
    int n = static_cast<int>(corners.size());
    if (n == 3) return Fan(n);
    KxVec3d normal = NewellNormal(corners);
    if (!(Dot(normal, normal) > 0)) return Fan(n);

    // Clip ears, always trying from the start of the ring so that a convex polygon gives the fan.
    std::vector<Planar> planar = Project(corners, normal);
    std::vector<int> ring(n);
    for (int i = 0; i < n; ++i) ring[i] = i;
    std::vector<std::array<int, 3>> triangles;
    for (int remaining = n; remaining > 3; --remaining) {
        size_t ear = 1;
        while (ear < ring.size() + 1 && !IsEar(planar, ring, ear % ring.size())) ++ear;
        if (ear == ring.size() + 1) return Fan(n);  // not simple: no ear left
        ear %= ring.size();
        size_t m = ring.size();
        triangles.push_back({ring[(ear + m - 1) % m], ring[ear], ring[(ear + 1) % m]});
        for (size_t k = ear; k + 1 < m; ++k) ring[k] = ring[k + 1];
        ring.pop_back();
    }
    triangles.push_back({ring[0], ring[1], ring[2]});  // the last three corners
    return triangles;
}

}  // namespace kxrender
