#pragma once
// The scene as the host holds it before handing it to the engine: plain arrays of
// geometry, materials with their texture images, and lights, in the host's own units.
// Both scene sources (an OBJ file and the built-in room) produce it, and one adapter
// fills the world and the kd-tree from it.
#include <cstdint>
#include <string>
#include <vector>

#include "kxtrace/common/KxVec3.h"

namespace kxrender {

using Point = KxVec3f;

/// v scaled to length 1. The caller passes a vector of nonzero, finite length; a zero one
/// gives NaN components.
inline Point Unit(Point v) { return v * (1 / Length(v)); }

/// Linear RGB, 0..1 for surfaces, any non-negative value for lights.
struct Colour {
    float r = 0, g = 0, b = 0;
};

/// An 8-bit RGB image, rows from the top of the picture, 3 bytes a texel: red, green, blue.
struct HostImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

/// A surface material in the terms the tracers shade with.
struct HostMaterial {
    std::string name;
    Colour colour{0.8f, 0.8f, 0.8f};
    float emission = 0;
    float reflectivity = 0;  ///< mirror share, 0..1
    float transparency = 0;  ///< share of light passing through, 0..1
    float roughness = 0;     ///< 0 a sharp mirror, larger values a blurred gloss
    int texture = -1;        ///< index into HostScene::textures, -1 for none
    bool shadowTransparent = false;  ///< shadow rays pass through it
};

/// A triangle mesh: vertices, corners, and the optional per-corner normals and texture
/// coordinates, each with its own index triple per triangle.
struct HostMesh {
    std::vector<Point> vertices;
    std::vector<int> corners;  ///< 3 vertex indices per triangle, in the triangle's order
    std::vector<Point> normals;        ///< empty: the mesh is shaded with face normals
    std::vector<int> normalCorners;    ///< 3 per triangle into normals, when normals exist
    std::vector<float> texCoords;      ///< (s, t) pairs
    std::vector<int> texCorners;       ///< 3 per triangle into texCoords, when texCoords exist
    std::vector<int> materials;        ///< one index into HostScene::materials per triangle

    int TriangleCount() const { return static_cast<int>(corners.size() / 3); }
};

/// A light that shines from one point in every direction.
struct PointLight {
    Point position;
    Colour colour;
    float range = 0;  ///< no light reaches this distance
    bool castsShadow = true;
};

/// A light at the camera's position; it casts no shadow.
struct CameraLight {
    Colour colour;
    float range = 0;
};

/// A cone of light from `position` along `direction`.
struct SpotLight {
    Point position;
    Point direction;
    Colour colour;
    float cosInner = 0.95f;  ///< full strength inside this half-angle
    float cosOuter = 0.8f;   ///< nothing outside this half-angle
    float range = 0;
    bool castsShadow = true;
};

/// A glowing triangle, grey and two-sided.
struct AreaLight {
    Point corners[3];
    float intensity = 1;
    float refinementThreshold = 0.05f;
    int samples = 16;
};

/// A glowing segment, such as a strip light.
struct LineLight {
    Colour colour;
    Point a, b;
    float angleStep = 0.1f;   ///< share of a half turn one sampled range may span
    float changeRate = 0.3f;  ///< visibility changes per sample that make a range refine
    int samples = 32;
};

/// Every light of a scene, by kind.
struct HostLights {
    std::vector<PointLight> points;
    std::vector<CameraLight> cameras;
    std::vector<SpotLight> spots;
    std::vector<AreaLight> areas;
    std::vector<LineLight> lines;

    bool Empty() const { return points.empty() && cameras.empty() && spots.empty() && areas.empty() && lines.empty(); }
};

/// Where the camera looks from and to, and its vertical angle in degrees.
struct View {
    Point eye;
    Point at;
    float fovDegrees = 45;
};

/// A whole scene: geometry, materials, textures, and the lights and view it comes with
/// (empty lights: the host chooses them from the scene's size).
struct HostScene {
    std::string name;
    HostMesh mesh;
    std::vector<HostMaterial> materials;
    std::vector<HostImage> textures;
    HostLights lights;
    bool hasView = false;
    View view;
};

/// The smallest box around the vertices the triangles use.
struct Bounds {
    Point min{0, 0, 0};
    Point max{0, 0, 0};

    Point Centre() const { return (min + max) * 0.5f; }
    float Diagonal() const { return Length(max - min); }
};

/// The bounds of the mesh's vertices; a zero box at the origin for an empty mesh.
Bounds MeshBounds(const HostMesh& mesh);

}  // namespace kxrender
