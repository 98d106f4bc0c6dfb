#pragma once
// Shared checks of the quad tests: whether the mesh's own triangles cover a quad.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxQuadOccluders.h"
#include "scene/OccluderFixtures.h"

namespace kxtest {

/// A world with two plain materials, 0 and 1, assigned per triangle.
inline void AssignMaterials(KxWorld& world, const std::vector<int>& perTriangle, const KxWMesh* mapping = nullptr)
{
    world.AddMaterial(KxWMaterial{});
    KxWMaterial red;
    red.red = 1;
    world.AddMaterial(red);
    world.AddObject(perTriangle.data(), static_cast<int>(perTriangle.size()), mapping);
}

/// Whether the point lies on triangle t (closed, within 1e-9 in double precision).
inline bool OnTriangle(const TestMesh& m, int t, const double p[3])
{
    auto c = m.Corners(t);
    double a[3], b[3], q[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = double(c[1][k]) - double(c[0][k]);
        b[k] = double(c[2][k]) - double(c[0][k]);
        q[k] = p[k] - double(c[0][k]);
    }
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (nn == 0) return false;
    if (std::fabs(q[0] * n[0] + q[1] * n[1] + q[2] * n[2]) > 1e-9 * std::sqrt(nn)) return false;
    // Barycentric weights from the two sub-areas along n: n.(x cross y).
    auto area = [&](const double* x, const double* y) {
        return n[0] * (x[1] * y[2] - x[2] * y[1]) + n[1] * (x[2] * y[0] - x[0] * y[2]) + n[2] * (x[0] * y[1] - x[1] * y[0]);
    };
    double u = area(q, b) / nn, v = area(a, q) / nn;
    return u >= -1e-9 && v >= -1e-9 && u + v <= 1 + 1e-9;
}

/// Every sampled point of every quad lies on a triangle of the mesh; with `material`, on one
/// whose material is the quad's.
inline void ExpectQuadsCoveredByTriangles(const TestMesh& m, const QuadRecord* quads, int count,
                                          const KxWorld* world, const char* what)
{
    for (int i = 0; i < count; ++i) {
        const QuadRecord& q = quads[i];
        int u = InPlaneU(q.flatAxis), v = InPlaneV(q.flatAxis);
        const int steps = 16;
        for (int a = 0; a <= steps; ++a)
            for (int b = 0; b <= steps; ++b) {
                double p[3];
                p[q.flatAxis] = static_cast<double>(q.plane);
                p[u] = double(q.boxMin[u]) + (double(q.boxMax[u]) - double(q.boxMin[u])) * a / steps;
                p[v] = double(q.boxMin[v]) + (double(q.boxMax[v]) - double(q.boxMin[v])) * b / steps;
                bool covered = false;
                for (int t = 0; t < m.tree.triangleCount && !covered; ++t) {
                    if (world && q.materialKey >= 0 && world->GetMaterial(t) != world->GetMaterial(q.materialKey))
                        continue;
                    covered = OnTriangle(m, t, p);
                }
                EXPECT_TRUE(covered) << what << ": quad " << i << " at (" << p[0] << ", " << p[1] << ", " << p[2]
                                     << ")";
            }
    }
}

}  // namespace kxtest
