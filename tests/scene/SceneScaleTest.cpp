// One mesh at the sizes single precision holds: a closed sphere built at each scale keeps every
// triangle, gets a tree of the shape it has at unit size, and answers every ray as the exact
// sphere of float corners does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/traversal/SingleRay.h"
#include "support/TestScenes.h"

namespace {

using kxtest::Scene;
using kxtest::Triangle;

/// A sphere of radius `r` around (0.3 r, -0.2 r, 0.1 r), 30 rings of 60 segments, corners
/// placed in double precision and then rounded, so each scale has the best float sphere.
Scene Sphere(double r)
{
    constexpr int kRings = 30, kSegments = 60;
    auto corner = [&](int ring, int segment) {
        const double theta = std::numbers::pi * ring / kRings, phi = 2 * std::numbers::pi * segment / kSegments;
        const KxVec3d p{std::sin(theta) * std::cos(phi) + 0.3, std::cos(theta) - 0.2, std::sin(theta) * std::sin(phi) + 0.1};
        return (p * r).As<float>();
    };
    Scene scene;
    for (int ring = 0; ring < kRings; ++ring)
        for (int s = 0; s < kSegments; ++s) {
            const KxVec3f a = corner(ring, s), b = corner(ring, s + 1), c = corner(ring + 1, s), d = corner(ring + 1, s + 1);
            if (ring > 0) scene.push_back({a, b, d});
            if (ring < kRings - 1) scene.push_back({a, d, c});
        }
    return scene;
}

struct TreeShape {
    int innerNodes, leaves;
};

/// The tree's shape, as the build counts it into the process statistics.
TreeShape ShapeOfBuild(const Scene& scene, KxWorld& world, std::unique_ptr<KxSceneKDTree>& tree)
{
    const BuildStatistics before = BuilderProcess().statistics;
    tree = kxtest::BuildTree(scene, world);
    const BuildStatistics& after = BuilderProcess().statistics;
    return {after.innerNodes - before.innerNodes,
            after.nonEmptyLeaves + after.emptyLeaves - before.nonEmptyLeaves - before.emptyLeaves};
}

/// How many triangles a ray from outside, along the inward normal at their centroid, does not
/// meet first, at the distance to that centroid within single-precision rounding.
int TrianglesMissed(const KxSceneKDTree& tree, const Scene& scene, double r)
{
    int missed = 0;
    for (int i = 0; i < static_cast<int>(scene.size()); ++i) {
        const Triangle& t = scene[i];
        const KxVec3d a = t.a.As<double>(), b = t.b.As<double>(), c = t.c.As<double>();
        const KxVec3d centroid = (a + b + c) * (1.0 / 3);
        KxVec3d n = Cross(b - a, c - a);
        n = n * (1 / std::sqrt(Dot(n, n)));
        if (Dot(n, centroid - KxVec3d{0.3, -0.2, 0.1} * r) < 0) n = n * -1.0;
        const KxVec3f origin = (centroid + n * (0.5 * r)).As<float>(), direction = (n * -1.0).As<float>();
        const double expected = kxtest::RayTriangle(origin.As<double>(), direction.As<double>(), t, 0);
        const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
        const kx::SingleRayHit hit = kx::TraceSingleRay(tree, o, d);
        if (hit.id != i || !(std::fabs(static_cast<double>(hit.t) - expected) <= 1e-5 * expected)) ++missed;
    }
    return missed;
}

TEST(SceneScale, ASphereKeepsItsTrianglesAndTreeShapeAndItsHitsAtEveryScale)
{
    KxWorld world;
    std::unique_ptr<KxSceneKDTree> unitTree;
    const TreeShape unit = ShapeOfBuild(Sphere(1), world, unitTree);
    ASSERT_TRUE(unitTree);
    ASSERT_GT(unit.innerNodes, 1000);

    for (double scale : {1e-5, 1e-3, 1e4, 1e12, 1e18}) {
        SCOPED_TRACE(scale);
        const Scene scene = Sphere(scale);
        std::unique_ptr<KxSceneKDTree> tree;
        const TreeShape shape = ShapeOfBuild(scene, world, tree);
        ASSERT_TRUE(tree);
        EXPECT_NEAR(shape.innerNodes, unit.innerNodes, 0.03 * unit.innerNodes);
        EXPECT_NEAR(shape.leaves, unit.leaves, 0.03 * unit.leaves);
        EXPECT_EQ(TrianglesMissed(*tree, scene, scale), 0);
    }
}

}  // namespace
