#include "kxrender/Room.h"

#include <array>
#include <cmath>
#include <numbers>

#include "kxrender/ProceduralTextures.h"

namespace kxrender {
namespace {

constexpr int kTextureSize = 256;

/// Appends shapes to a mesh. Every triangle gets normals: flat shapes one face normal,
/// smooth shapes one normal per vertex; texture coordinates are given per corner.
class MeshBuilder {
public:
    explicit MeshBuilder(HostMesh& mesh) : mesh_(mesh) {}

    /// A flat rectangle from `origin` along `edgeU` and `edgeV`, split into nu x nv cells
    /// that share their vertices; texture coordinates run one repeat per `tile` units.
    /// Its front, and face normal, is edgeU x edgeV.
    void AddGrid(Point origin, Point edgeU, Point edgeV, int nu, int nv, int material, float tile)
    {
        int first = static_cast<int>(mesh_.vertices.size());
        int firstTex = static_cast<int>(mesh_.texCoords.size() / 2);
        float lengthU = Length(edgeU), lengthV = Length(edgeV);
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu; ++i) {
                float a = static_cast<float>(i) / nu, b = static_cast<float>(j) / nv;
                mesh_.vertices.push_back(origin + edgeU * a + edgeV * b);
                mesh_.texCoords.insert(mesh_.texCoords.end(), {a * lengthU / tile, b * lengthV / tile});
            }
        int normal = AddNormal(Unit(Cross(edgeU, edgeV)));
        auto at = [&](int i, int j) { return j * (nu + 1) + i; };
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) {
                int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                AddTriangle({first + a, first + b, first + c}, {normal, normal, normal},
                            {firstTex + a, firstTex + b, firstTex + c}, material);
                AddTriangle({first + a, first + c, first + d}, {normal, normal, normal},
                            {firstTex + a, firstTex + c, firstTex + d}, material);
            }
    }

    /// A box with its faces outwards, turned by `angle` radians about the vertical through
    /// its centre; `size` is its full extent per axis, `centre` the middle of its base.
    void AddBox(Point centre, Point size, float angle, int material, float tile)
    {
        float c = std::cos(angle), s = std::sin(angle);
        auto turn = [&](Point p) { return Point{c * p.x + s * p.z, p.y, -s * p.x + c * p.z}; };
        Point hx = turn({size.x, 0, 0}), hy{0, size.y, 0}, hz = turn({0, 0, size.z});
        Point o = centre - hx * 0.5f - hz * 0.5f;  // the corner at the base's minimum
        AddGrid(o, hz, hx, 1, 1, material, tile);                 // bottom, facing down
        AddGrid(o + hy, hx, hz, 1, 1, material, tile);            // top
        AddGrid(o, hx, hy, 1, 1, material, tile);                 // front (-z side)
        AddGrid(o + hz + hx, hx * -1.0f, hy, 1, 1, material, tile);  // back
        AddGrid(o + hz, hz * -1.0f, hy, 1, 1, material, tile);     // -x side
        AddGrid(o + hx, hz, hy, 1, 1, material, tile);             // +x side
    }

    /// A sphere of `rings` x `segments` cells with the true normal at every vertex.
    void AddSphere(Point centre, float radius, int rings, int segments, int material)
    {
        int first = static_cast<int>(mesh_.vertices.size());
        int firstNormal = static_cast<int>(mesh_.normals.size());
        int firstTex = static_cast<int>(mesh_.texCoords.size() / 2);
        for (int j = 0; j <= rings; ++j)
            for (int i = 0; i <= segments; ++i) {
                float theta = std::numbers::pi_v<float> * j / rings, phi = 2 * std::numbers::pi_v<float> * i / segments;
                Point n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
                mesh_.vertices.push_back(centre + n * radius);
                mesh_.normals.push_back(n);
                mesh_.texCoords.insert(mesh_.texCoords.end(), {static_cast<float>(i) / segments, static_cast<float>(j) / rings});
            }
        auto at = [&](int i, int j) { return j * (segments + 1) + i; };
        for (int j = 0; j < rings; ++j)
            for (int i = 0; i < segments; ++i) {
                int a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
                // The pole rows would give triangles without area: leave them out.
                if (j > 0) AddTriangle({first + a, first + c, first + d}, {firstNormal + a, firstNormal + c, firstNormal + d},
                                       {firstTex + a, firstTex + c, firstTex + d}, material);
                if (j + 1 < rings) AddTriangle({first + a, first + b, first + c}, {firstNormal + a, firstNormal + b, firstNormal + c},
                                               {firstTex + a, firstTex + b, firstTex + c}, material);
            }
    }

private:
    int AddNormal(Point n)
    {
        mesh_.normals.push_back(n);
        return static_cast<int>(mesh_.normals.size()) - 1;
    }

    void AddTriangle(std::array<int, 3> corners, std::array<int, 3> normals, std::array<int, 3> tex, int material)
    {
        mesh_.corners.insert(mesh_.corners.end(), corners.begin(), corners.end());
        mesh_.normalCorners.insert(mesh_.normalCorners.end(), normals.begin(), normals.end());
        mesh_.texCorners.insert(mesh_.texCorners.end(), tex.begin(), tex.end());
        mesh_.materials.push_back(material);
    }

    HostMesh& mesh_;
};

/// The room's materials, by index.
enum RoomMaterial : int { kFloor, kWalls, kCeiling, kMirror, kGlass, kGlossy, kSmooth, kLightPanel, kFrame };

void AddMaterials(HostScene& room)
{
    room.textures.push_back(MakeParquet(kTextureSize));                                          // 0
    room.textures.push_back(MakeBricks(kTextureSize));                                           // 1
    room.textures.push_back(MakeTiles(kTextureSize, {0.16f, 0.32f, 0.62f}, {0.9f, 0.9f, 0.86f}));  // 2

    auto material = [&](const char* name, Colour colour, int texture) {
        HostMaterial m;
        m.name = name;
        m.colour = colour;
        m.texture = texture;
        room.materials.push_back(m);
        return &room.materials.back();
    };
    material("floor", {0.56f, 0.36f, 0.2f}, 0);
    material("walls", {0.62f, 0.29f, 0.2f}, 1);
    material("ceiling", {0.9f, 0.89f, 0.86f}, -1);
    // A mirror shows almost only what it reflects; a little own colour keeps it from looking like a hole.
    material("mirror", {0.06f, 0.06f, 0.07f}, -1)->reflectivity = 0.9f;
    HostMaterial* glass = material("glass", {0.3f, 0.42f, 0.45f}, -1);
    glass->transparency = 0.8f;
    glass->reflectivity = 0.12f;
    glass->shadowTransparent = true;
    HostMaterial* glossy = material("glossy tiles", {0.5f, 0.6f, 0.8f}, 2);
    glossy->reflectivity = 0.35f;
    glossy->roughness = 0.15f;
    material("smooth gold", {0.85f, 0.62f, 0.25f}, -1)->reflectivity = 0.25f;
    material("light panel", {1, 1, 1}, -1)->emission = 1;
    material("mirror frame", {0.25f, 0.16f, 0.1f}, -1);
}

/// The six walls, facing inwards, in grids that meet at shared edge vertices.
void AddWalls(MeshBuilder& mesh)
{
    constexpr float w = kRoomHalfWidth, h = kRoomHeight;
    constexpr int n = 8, m = 4;  // cells across and up
    mesh.AddGrid({-w, 0, -w}, {0, 0, 2 * w}, {2 * w, 0, 0}, n, n, kFloor, 2.5f);  // floor, facing up
    mesh.AddGrid({-w, h, -w}, {2 * w, 0, 0}, {0, 0, 2 * w}, n, n, kCeiling, 2.5f);  // ceiling, facing down
    mesh.AddGrid({-w, 0, -w}, {2 * w, 0, 0}, {0, h, 0}, n, m, kWalls, 2.5f);      // back (z = -w)
    mesh.AddGrid({w, 0, w}, {-2 * w, 0, 0}, {0, h, 0}, n, m, kWalls, 2.5f);       // front (z = +w)
    mesh.AddGrid({-w, 0, w}, {0, 0, -2 * w}, {0, h, 0}, n, m, kWalls, 2.5f);      // left (x = -w)
    mesh.AddGrid({w, 0, -w}, {0, 0, 2 * w}, {0, h, 0}, n, m, kWalls, 2.5f);       // right (x = +w)
}

void AddFurniture(MeshBuilder& mesh)
{
    constexpr float w = kRoomHalfWidth, h = kRoomHeight;
    // A framed mirror just in front of the back wall.
    mesh.AddGrid({-2.3f, 0.6f, -w + 0.01f}, {4.6f, 0, 0}, {0, 3.3f, 0}, 1, 1, kFrame, 1);
    mesh.AddGrid({-2.1f, 0.8f, -w + 0.02f}, {4.2f, 0, 0}, {0, 2.9f, 0}, 1, 1, kMirror, 1);
    // A glass pane standing on the floor, two sides and its thin edges.
    mesh.AddBox({0.5f, 0, 0.3f}, {1.5f, 2.0f, 0.04f}, -0.35f, kGlass, 1);
    // The glossy tiled cube and the smooth sphere.
    mesh.AddBox({2.5f, 0, -2.4f}, {1.5f, 1.5f, 1.5f}, 0.45f, kGlossy, 1.5f);
    mesh.AddSphere({-2.0f, 1.1f, -1.3f}, 1.1f, 32, 64, kSmooth);
    // The glowing panel under the area light, just below the ceiling.
    mesh.AddGrid({-1.5f, h - 0.02f, 1.5f}, {3, 0, 0}, {0, 0, 1.2f}, 1, 1, kLightPanel, 1);
}

/// One light of each kind, bright enough to light the walls near 1 at their distances.
HostLights RoomLights()
{
    constexpr float w = kRoomHalfWidth, h = kRoomHeight, range = 40;
    HostLights lights;
    lights.points.push_back({{0.5f, h - 1.7f, -0.5f}, {10, 9.5f, 8.6f}, range, true});
    lights.cameras.push_back({{1.5f, 1.5f, 1.5f}, range});
    lights.spots.push_back({{w - 0.4f, h - 0.4f, w - 0.6f}, {-0.65f, -0.36f, -0.62f}, {60, 56, 48}, 0.97f, 0.9f, range, true});
    // The area light: the panel's two triangles, slightly below it so that the panel does not shade them.
    Point a{-1.5f, h - 0.03f, 1.5f}, b{1.5f, h - 0.03f, 1.5f}, c{1.5f, h - 0.03f, 2.7f}, d{-1.5f, h - 0.03f, 2.7f};
    lights.areas.push_back({{a, b, c}, 0.35f, 0.05f, 16});
    lights.areas.push_back({{a, c, d}, 0.35f, 0.05f, 16});
    // A strip light along the top of the left wall.
    lights.lines.push_back({{0.9f, 0.95f, 1.1f}, {-w + 0.15f, h - 0.3f, -3}, {-w + 0.15f, h - 0.3f, 3}, 0.1f, 0.3f, 48});
    return lights;
}

}  // namespace

HostScene MakeRoom()
{
    HostScene room;
    room.name = "room";
    AddMaterials(room);
    MeshBuilder mesh(room.mesh);
    AddWalls(mesh);
    AddFurniture(mesh);
    room.lights = RoomLights();
    room.hasView = true;
    room.view = {{2.6f, 2.5f, 4.6f}, {-0.4f, 1.5f, -3.0f}, 60};
    return room;
}

}  // namespace kxrender
