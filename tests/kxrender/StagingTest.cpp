#include "kxrender/Staging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kxrender {
namespace {

/// A tetrahedron-like mesh spanning `size` units around `centre`.
HostScene Small(Point centre, float size)
{
    HostScene scene;
    scene.mesh.vertices = {centre + Point{-size / 2, 0, 0}, centre + Point{size / 2, 0, 0}, centre + Point{0, size / 2, 0},
                           centre + Point{0, -size / 2, size / 3}};
    scene.mesh.corners = {0, 1, 2, 0, 1, 3};
    return scene;
}

double AngleDegrees(Point a, Point b)
{
    KxVec3d u = a.As<double>(), v = b.As<double>();
    return std::acos(std::clamp(Dot(u, v) / (Length(u) * Length(v)), -1.0, 1.0)) * 180 / M_PI;
}

// The default view sees the whole mesh: every vertex lies within half the vertical angle of
// the line of sight, for meshes of any size and place.
TEST(Staging, TheDefaultViewSeesTheWholeMesh)
{
    for (float size : {0.2f, 10.0f, 3000.0f}) {
        HostScene scene = Small({5, -2, 1000}, size);
        RenderOptions options;
        for (float fov : {20.0f, 45.0f, 100.0f}) {
            options.fovDegrees = fov;
            View view = ChooseView(scene, options);
            EXPECT_EQ(view.fovDegrees, fov);
            for (const Point& p : scene.mesh.vertices)
                EXPECT_LT(AngleDegrees(view.at - view.eye, p - view.eye), fov / 2) << "size " << size << ", angle " << fov;
        }
    }
}

TEST(Staging, TheCommandLineViewWins)
{
    RenderOptions options;
    options.eye = Point{1, 2, 3};
    options.at = Point{0, 0, -1};
    View view = ChooseView(Small({0, 0, 0}, 1), options);
    EXPECT_EQ(view.eye, (Point{1, 2, 3}));
    EXPECT_EQ(view.at, (Point{0, 0, -1}));
    EXPECT_EQ(view.fovDegrees, 45);
}

// A light of the command line is white, lights the centre of the scene at 1 under the
// inverse square, and reaches past the farthest vertex; it replaces every default light.
TEST(Staging, CommandLineLightsReachTheWholeScene)
{
    HostScene scene = Small({0, 0, 0}, 2);
    RenderOptions options;
    options.lights = {Point{0, 10, 0}, Point{-3, 0, 4}};
    HostLights lights = ChooseLights(scene, options, ChooseView(scene, options));
    ASSERT_EQ(lights.points.size(), 2u);
    EXPECT_TRUE(lights.cameras.empty() && lights.spots.empty() && lights.areas.empty() && lights.lines.empty());
    Point centre = MeshBounds(scene.mesh).Centre();
    for (const PointLight& light : lights.points) {
        double d = Length((light.position - centre).As<double>());
        EXPECT_EQ(light.colour.r, light.colour.g);
        EXPECT_EQ(light.colour.g, light.colour.b);
        EXPECT_NEAR(static_cast<double>(light.colour.r) / (d * d), 1, 1e-5);
        EXPECT_TRUE(light.castsShadow);
        for (const Point& p : scene.mesh.vertices) EXPECT_GT(light.range, Length(p - light.position));
    }
}

// Without lights of its own or on the command line, a scene gets a key light, a camera
// light and an area light, all beyond the distance under which light stops falling off,
// even around a scene a fifth of a unit wide.
TEST(Staging, DefaultLightsStandClearOfSmallScenes)
{
    HostScene scene = Small({0, 0, 0}, 0.2f);
    RenderOptions options;
    HostLights lights = ChooseLights(scene, options, ChooseView(scene, options));
    ASSERT_EQ(lights.points.size(), 1u);
    EXPECT_FALSE(lights.cameras.empty());
    EXPECT_FALSE(lights.areas.empty());
    for (const Point& p : scene.mesh.vertices) {
        EXPECT_GT(Length(lights.points[0].position - p), 1);
        EXPECT_GT(lights.points[0].range, Length(lights.points[0].position - p));
        for (const AreaLight& area : lights.areas)
            for (const Point& corner : area.corners) EXPECT_GT(corner.y - p.y, 1);
    }
}

TEST(Staging, TheShadingKindsBendTheToneCurveAndTheDirectKindsSetTheMean)
{
    EXPECT_FLOAT_EQ(SettingsForKind("ShadowOnly").brightnessKey, 0.4f);
    EXPECT_FLOAT_EQ(SettingsForKind("ShadowMat").brightnessKey, 0.4f);
    EXPECT_GE(SettingsForKind("ShadowMatSpecInst").brightnessKey, 2);
    EXPECT_LE(SettingsForKind("ShadowMatSpecInst").brightnessKey, 3);
    EXPECT_GT(SettingsForKind("KxTracerGI").globalPhotons, 0);
    EXPECT_GT(SettingsForKind("Eye").areaLightScale, 0) << "area lights are on";
}

}  // namespace
}  // namespace kxrender
