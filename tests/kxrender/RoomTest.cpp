#include "kxrender/Room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kxrender/ObjLoader.h"

namespace kxrender {
namespace {

/// Whether the ray o + t d, t > 0, meets the triangle (a, b, c), edges included: the
/// textbook test in double precision, with no tolerance other than the closed edges.
bool Hits(const KxVec3d& o, const KxVec3d& d, const KxVec3d& a, const KxVec3d& b, const KxVec3d& c)
{
    KxVec3d e1 = b - a, e2 = c - a, p = Cross(d, e2);
    double det = Dot(e1, p);
    if (det == 0) return false;
    KxVec3d s = o - a, q = Cross(s, e1);
    double u = Dot(s, p) / det, v = Dot(d, q) / det, t = Dot(e2, q) / det;
    return u >= 0 && v >= 0 && u + v <= 1 && t > 0;
}

bool AnyHit(const HostMesh& mesh, const KxVec3d& o, const KxVec3d& d)
{
    for (int t = 0; t < mesh.TriangleCount(); ++t) {
        auto corner = [&](int k) { return mesh.vertices[mesh.corners[3 * t + k]].As<double>(); };
        if (Hits(o, d, corner(0), corner(1), corner(2))) return true;
    }
    return false;
}

/// Directions spread evenly over the sphere, plus those that graze the room's seams from
/// its centre: along the axes, towards the edges' midpoints and the corners.
std::vector<KxVec3d> Directions()
{
    std::vector<KxVec3d> directions;
    constexpr int kSpread = 600;
    const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
    for (int i = 0; i < kSpread; ++i) {
        double z = 1 - 2 * (i + 0.5) / kSpread, r = std::sqrt(1 - z * z);
        directions.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z)
                if (x || y || z) directions.push_back({double(x), double(y), double(z)});
    return directions;
}

TEST(Room, IsClosedFromEveryInsidePoint)
{
    HostScene room = MakeRoom();
    const double w = static_cast<double>(kRoomHalfWidth), h = static_cast<double>(kRoomHeight);
    // The centre line of the room sees the seams along the directions above exactly; the
    // other points see them at odd angles. Rays through the furniture still reach a wall.
    const KxVec3d origins[] = {{0, h / 2, 0}, {0.3 * w, 0.2 * h, -0.7 * w}, {-0.9 * w, 0.95 * h, 0.9 * w}, {0.99 * w, 0.01 * h, 0.5}};
    int misses = 0;
    for (const KxVec3d& o : origins)
        for (const KxVec3d& d : Directions())
            if (!AnyHit(room.mesh, o, d)) {
                ++misses;
                ADD_FAILURE() << "a ray from (" << o.x << ", " << o.y << ", " << o.z << ") along (" << d.x << ", " << d.y << ", " << d.z
                              << ") leaves the room";
                if (misses > 5) return;
            }
}

TEST(Room, HasEveryKindOfLightAndSurface)
{
    HostScene room = MakeRoom();
    const HostLights& lights = room.lights;
    EXPECT_FALSE(lights.points.empty());
    EXPECT_FALSE(lights.cameras.empty());
    EXPECT_FALSE(lights.spots.empty());
    EXPECT_FALSE(lights.areas.empty());
    EXPECT_FALSE(lights.lines.empty());

    // Lights inside the room, reaching beyond it.
    auto inside = [](const Point& p) {
        return std::fabs(p.x) < kRoomHalfWidth && std::fabs(p.z) < kRoomHalfWidth && p.y > 0 && p.y < kRoomHeight;
    };
    for (const PointLight& l : lights.points) EXPECT_TRUE(inside(l.position) && l.range > 3 * kRoomHalfWidth);
    for (const SpotLight& l : lights.spots) EXPECT_TRUE(inside(l.position) && l.range > 3 * kRoomHalfWidth);
    for (const LineLight& l : lights.lines) EXPECT_TRUE(inside(l.a) && inside(l.b));
    for (const AreaLight& l : lights.areas)
        for (const Point& p : l.corners) EXPECT_TRUE(inside(p));

    // A mirror, a glass pane, a glossy object and a smooth curved object, each on triangles.
    std::vector<int> used(room.materials.size(), 0);
    for (int m : room.mesh.materials) ++used.at(m);
    auto count = [&](auto isKind) {
        int n = 0;
        for (size_t m = 0; m < room.materials.size(); ++m) n += isKind(room.materials[m]) ? used[m] : 0;
        return n;
    };
    EXPECT_GT(count([](const HostMaterial& m) { return m.reflectivity > 0.7f && m.roughness == 0; }), 0) << "mirror";
    EXPECT_GT(count([](const HostMaterial& m) { return m.transparency > 0.5f; }), 0) << "glass";
    EXPECT_GT(count([](const HostMaterial& m) { return m.reflectivity > 0 && m.roughness > 0; }), 0) << "gloss";

    // Mostly textured: more than half of the surface, by area.
    double textured = 0, total = 0;
    for (int t = 0; t < room.mesh.TriangleCount(); ++t) {
        auto corner = [&](int k) { return room.mesh.vertices[room.mesh.corners[3 * t + k]].As<double>(); };
        double area = Length(Cross(corner(1) - corner(0), corner(2) - corner(0))) / 2;
        total += area;
        textured += room.materials[room.mesh.materials[t]].texture >= 0 ? area : 0;
    }
    EXPECT_GT(textured, total / 2);

    // The smooth object has normals that differ between the corners of its triangles.
    bool smooth = false;
    for (size_t t = 0; t * 3 < room.mesh.normalCorners.size() && !smooth; ++t)
        smooth = !(room.mesh.normals[room.mesh.normalCorners[3 * t]] == room.mesh.normals[room.mesh.normalCorners[3 * t + 1]]);
    EXPECT_TRUE(smooth);
    EXPECT_NO_THROW(CheckMesh(room.mesh));
}

}  // namespace
}  // namespace kxrender
