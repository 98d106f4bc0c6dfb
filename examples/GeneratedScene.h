#pragma once
// A generated test scene: a room of 10 units with boxes on the floor and a sphere above them,
// put into a tree object and a world through the public interface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/kxtrace.h"

namespace generated_scene {

/// The triangles of the scene before they go into the tree.
struct Mesh {
    std::vector<KxVec3<float>> vertices;
    std::vector<int> corners;  // three per triangle
    std::vector<int> materials;

    int Vertex(float x, float y, float z)
    {
        vertices.push_back({x, y, z});
        return static_cast<int>(vertices.size()) - 1;
    }
    void Triangle(int a, int b, int c, int material)
    {
        corners.insert(corners.end(), {a, b, c});
        materials.push_back(material);
    }
    /// Puts the triangles into the tree's own arrays and four materials and one object into
    /// the world.
    void Fill(KxSceneKDTree& tree, KxWorld& world) const
    {
        const KxWSpectrum colours[] = {{0.8f, 0.8f, 0.75f}, {0.7f, 0.2f, 0.1f}, {0.1f, 0.3f, 0.8f}, {0.2f, 0.7f, 0.2f}};
        for (const KxWSpectrum& c : colours) {
            KxWMaterial m;
            m.red = c.r;
            m.green = c.g;
            m.blue = c.b;
            world.AddMaterial(m);
        }
        int n = static_cast<int>(materials.size());
        world.AddObject(materials.data(), n);
        tree.SetVCnt(static_cast<int>(vertices.size()));
        std::memcpy(tree.vertices, vertices.data(), sizeof(KxVec3<float>) * vertices.size());
        tree.SetVICnt(4 * n);
        for (int t = 0; t < n; ++t)
            for (int c = 0; c < 4; ++c) tree.triIndices[4 * t + c] = c < 3 ? corners[3 * std::size_t(t) + std::size_t(c)] : 0;
        tree.triangleCount = n;
    }

    /// An axis-aligned box, its faces facing outwards, each cut into n x n quads.
    void Box(KxVec3<float> lo, KxVec3<float> hi, int n, int material)
    {
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                int u = (axis + 1) % 3, v = (axis + 2) % 3;
                if (side == 0) std::swap(u, v);  // keep the winding outwards
                int first = static_cast<int>(vertices.size());
                for (int j = 0; j <= n; ++j)
                    for (int i = 0; i <= n; ++i) {
                        KxVec3<float> p;
                        p[axis] = side ? hi[axis] : lo[axis];
                        p[u] = lo[u] + (hi[u] - lo[u]) * float(i) / float(n);
                        p[v] = lo[v] + (hi[v] - lo[v]) * float(j) / float(n);
                        Vertex(p.x, p.y, p.z);
                    }
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        int a = first + j * (n + 1) + i;
                        Triangle(a, a + 1, a + n + 2, material);
                        Triangle(a, a + n + 2, a + n + 1, material);
                    }
            }
    }
    /// A sphere of `rings` bands of `segments` quads.
    void Sphere(KxVec3<float> c, float r, int rings, int segments, int material)
    {
        const double pi = 3.14159265358979323846;
        int first = static_cast<int>(vertices.size());
        for (int j = 0; j <= rings; ++j) {
            double theta = pi * j / rings;
            for (int i = 0; i < segments; ++i) {
                double phi = 2 * pi * i / segments;
                Vertex(c.x + r * float(std::sin(theta) * std::cos(phi)), c.y + r * float(std::cos(theta)),
                       c.z + r * float(std::sin(theta) * std::sin(phi)));
            }
        }
        for (int j = 0; j < rings; ++j)
            for (int i = 0; i < segments; ++i) {
                int a = first + j * segments + i, b = first + j * segments + (i + 1) % segments;
                int d = a + segments, e = b + segments;
                if (j > 0) Triangle(a, b, e, material);
                if (j < rings - 1) Triangle(a, e, d, material);
            }
    }
};

/// A room of 10 units with a few boxes on the floor and a sphere above them; about
/// `triangles` triangles.
inline Mesh MakeRoom(int triangles)
{
    Mesh mesh;
    mesh.Box({-5, 0, -5}, {5, 4, 5}, 8, 0);
    for (int i = 0; i < 6; ++i) {
        float x = -4.0f + 1.4f * float(i);
        mesh.Box({x, 0, -1.0f - 0.3f * float(i)}, {x + 0.8f, 0.5f + 0.3f * float(i), -0.2f}, 4, 1 + i % 3);
    }
    int remaining = triangles - static_cast<int>(mesh.materials.size());
    int segments = std::max(8, static_cast<int>(std::sqrt(std::max(remaining, 64))));
    mesh.Sphere({0, 2.2f, 2}, 1.5f, std::max(4, remaining / (2 * segments)), segments, 2);
    return mesh;
}

/// `triangles` triangles, each with three different corners drawn from as many random points
/// of the square [0, 10] x [0, 10] in the plane z = 0: every triangle overlaps a good share
/// of the others, and no split plane separates them.
inline Mesh MakeFlatSoup(int triangles, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> where(0, 10);
    std::uniform_int_distribution<int> pick(0, triangles - 1);
    Mesh mesh;
    for (int i = 0; i < triangles; ++i) {
        float x = where(random), y = where(random);
        mesh.Vertex(x, y, 0);
    }
    for (int t = 0; t < triangles; ++t) {
        int a = pick(random), b = pick(random), c = pick(random);
        while (b == a) b = pick(random);
        while (c == a || c == b) c = pick(random);
        mesh.Triangle(a, b, c, t % 4);
    }
    return mesh;
}

}  // namespace generated_scene
