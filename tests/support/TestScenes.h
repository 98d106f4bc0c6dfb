#pragma once
// Small scenes for tests, and the brute-force ray tracer in double precision that the
// kernels are held against.
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace kxtest {

struct Triangle {
    KxVec3f a, b, c;
};

using Scene = std::vector<Triangle>;

/// Builds the kd-tree of `scene` in memory through the host's path: sized arrays, then Build.
inline std::unique_ptr<KxSceneKDTree> BuildTree(const Scene& scene, KxWorld& world, const char* name = "test")
{
    auto tree = std::make_unique<KxSceneKDTree>();
    const int n = static_cast<int>(scene.size());
    tree->SetVCnt(3 * n);
    tree->SetVICnt(4 * n);
    for (int i = 0; i < n; ++i) {
        tree->vertices[3 * i] = scene[i].a;
        tree->vertices[3 * i + 1] = scene[i].b;
        tree->vertices[3 * i + 2] = scene[i].c;
        for (int c = 0; c < 3; ++c) tree->triIndices[4 * i + c] = 3 * i + c;
        tree->triIndices[4 * i + 3] = 0;
    }
    tree->triangleCount = n;
    if (!tree->Build(name, world)) return nullptr;
    return tree;
}

/// Distance along the ray to the triangle whose edges are moved outwards by `margin` (in
/// barycentric units; negative shrinks it), or +inf. Double precision throughout.
inline double RayTriangle(const KxVec3d& o, const KxVec3d& d, const Triangle& t, double margin)
{
    const KxVec3d a = t.a.As<double>(), b = t.b.As<double>(), c = t.c.As<double>();
    const KxVec3d e1 = b - a, e2 = c - a, p = Cross(d, e2);
    const double det = Dot(e1, p);
    if (std::fabs(det) < 1e-300) return HUGE_VAL;
    const KxVec3d s = o - a;
    const double u = Dot(s, p) / det;
    const KxVec3d q = Cross(s, e1);
    const double v = Dot(d, q) / det;
    const double dist = Dot(e2, q) / det;
    if (u < -margin || v < -margin || u + v > 1 + margin || dist < 0) return HUGE_VAL;
    return dist;
}

/// The nearest distance along the ray over the whole scene at the given edge margin.
inline double Nearest(const Scene& scene, const KxVec3f& origin, const KxVec3f& dir, double margin)
{
    double best = HUGE_VAL;
    for (const Triangle& t : scene) best = std::min(best, RayTriangle(origin.As<double>(), dir.As<double>(), t, margin));
    return best;
}

/// A distance that a correct tracer may report: no nearer than the nearest hit on slightly
/// widened triangles, no farther than on slightly shrunken ones (misses are +inf).
struct Bracket {
    double lo, hi;

    bool Admits(float found, float missValue = FLT_MAX) const
    {
        const double t = static_cast<double>(found), slack = 1e-4 * (1 + std::fabs(lo));
        if (found == missValue) return std::isinf(hi);
        return !std::isinf(lo) && t >= lo - slack && t <= hi + slack;
    }
};

inline Bracket Expected(const Scene& scene, const KxVec3f& origin, const KxVec3f& dir)
{
    return {Nearest(scene, origin, dir, 5e-4), Nearest(scene, origin, dir, -5e-4)};
}

/// A closed box room of `cells` x `cells` quads per wall, plus loose triangles inside whose
/// corners lie up to `spread` from their centre on each axis.
inline Scene Room(int cells, int clutter, unsigned seed, float spread = 1.5f)
{
    Scene scene;
    const float size = 10;
    auto quad = [&](KxVec3f p, KxVec3f du, KxVec3f dv) {
        scene.push_back({p, p + du, p + du + dv});
        scene.push_back({p, p + du + dv, p + dv});
    };
    for (int axis = 0; axis < 3; ++axis) {
        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < cells; ++i)
                for (int j = 0; j < cells; ++j) {
                    KxVec3f p{0, 0, 0}, du{0, 0, 0}, dv{0, 0, 0};
                    p[axis] = side * size;
                    p[ua] = i * size / cells;
                    p[va] = j * size / cells;
                    du[ua] = size / cells;
                    dv[va] = size / cells;
                    quad(p, du, dv);
                }
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> where(1, 9), offset(-spread, spread);
    for (int i = 0; i < clutter; ++i) {
        const KxVec3f c{where(random), where(random), where(random)};
        scene.push_back({c + KxVec3f{offset(random), offset(random), offset(random)},
                         c + KxVec3f{offset(random), offset(random), offset(random)},
                         c + KxVec3f{offset(random), offset(random), offset(random)}});
    }
    return scene;
}

}  // namespace kxtest
