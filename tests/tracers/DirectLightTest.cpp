// The direct-light kinds against the light model evaluated in double precision on a lit
// floor with one occluder, pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>

#include "TracerFixtures.h"

namespace {

using kxtest::LitScene;
using kxtest::TracerFrame;

constexpr int kWidth = 32, kHeight = 24;

/// A floor y = 0 of 16 x 16 units seen at an angle, with the sky above its far edge, and a
/// small triangle two units above it: triangle 0, so its shadow checks record index 0.
void MakeFloorScene(LitScene& s)
{
    s.triangles = {{{-1, 2, -1}, {1, 2, -1}, {0, 2, 1.2f}},
                   {{-8, 0, -8}, {8, 0, -8}, {8, 0, 8}},
                   {{-8, 0, -8}, {8, 0, 8}, {-8, 0, 8}}};
    s.Build({0, 5, 9}, {0, -0.45f, -1});
}

struct LightCase {
    const char* name;
    void (*add)(KxWorld&);
};

void PointLight(KxWorld& w) { w.AddPointLight(KxWLight::Point({0.3f, 5, 0.2f}, {1, 1, 1})); }
void ColouredPointLights(KxWorld& w)
{
    w.AddPointLight(KxWLight::Point({0.3f, 5, 0.2f}, {0.9f, 0.4f, 0.1f}));
    KxWLight second = KxWLight::Point({-3, 3, 2}, {0.1f, 0.5f, 1.5f});
    second.castsShadow = false;  // lights the floor under the occluder too
    w.AddPointLight(second);
}
void PolynomialFadingLight(KxWorld& w)
{
    KxWLight light = KxWLight::Point({1, 4, -1}, {2, 2, 2});
    light.attenuation = {0.05f, 0.3f, 0.5f};
    light.fadeStart = 4;
    light.range = 9;
    w.AddPointLight(light);
}
void SpotLight(KxWorld& w)
{
    // Cone edges between 20 and 35 degrees cross the floor in view.
    w.AddSpotLight(KxWLight::Spot({0, 6, 1}, {1, 0.8f, 0.6f}, {0, -1, -0.2f}, 0.35f, 0.6f));
}
void HardSpotLight(KxWorld& w)
{
    KxWLight spot = KxWLight::Spot({0, 6, 1}, {1, 1, 1}, {0, -1, 0}, 0.5f, 0.5f);
    w.AddSpotLight(spot);
}
void CameraLight(KxWorld& w) { w.AddCameraLight(KxWLight::Point({}, {0.5f, 0.5f, 0.5f})); }
void AllThreeLists(KxWorld& w)
{
    PointLight(w);
    SpotLight(w);
    CameraLight(w);
}

class DirectLightKinds : public testing::TestWithParam<LightCase> {};

// Every pixel of "ShadowColor" holds the summed light of the case's lights, "ShadowOnly" its
// red part and "ShadowMat" the same R, G, B with the hit's U, V, T.
TEST_P(DirectLightKinds, EveryPixelHoldsTheLightModelInDoublePrecision)
{
    LitScene s;
    GetParam().add(s.world);
    MakeFloorScene(s);
    TracerFrame only(kWidth, kHeight, 4), colour(kWidth, kHeight, 12), mat(kWidth, kHeight, 24);
    ASSERT_EQ(s.Render("ShadowOnly", only), 1);
    ASSERT_EQ(s.Render("ShadowColor", colour), 1);
    ASSERT_EQ(s.Render("ShadowMat", mat), 1);

    const KxVec3d eye = s.camera.position.As<double>();
    int compared = 0, lit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const KxVec3d d = s.Direction(x, y, kWidth, kHeight);
            const kxtest::TrueHit hit = kxtest::TraceTruth(s.triangles, eye, d);
            const kxtest::TrueLight want = kxtest::DirectLightTruth(s.triangles, s.world, eye, hit, d);
            if (hit.ambiguous || want.ambiguous) continue;
            ++compared;
            lit += want.r > 0;
            EXPECT_TRUE(kxtest::Near(static_cast<double>(colour.At(x, y, 0)), want.r)) << x << "," << y << " " << colour.At(x, y, 0) << " vs " << want.r;
            EXPECT_TRUE(kxtest::Near(static_cast<double>(colour.At(x, y, 1)), want.g)) << x << "," << y;
            EXPECT_TRUE(kxtest::Near(static_cast<double>(colour.At(x, y, 2)), want.b)) << x << "," << y;
            EXPECT_EQ(only.At(x, y, 0), colour.At(x, y, 0)) << x << "," << y;
            for (int v = 0; v < 3; ++v) EXPECT_EQ(mat.At(x, y, v), colour.At(x, y, v)) << x << "," << y;
            EXPECT_EQ(mat.IntAt(x, y, 5), hit.hit ? hit.triangle : -1) << x << "," << y;
        }
    // The case must have seen both light and something else: misses, shadow or the cone's outside.
    EXPECT_GT(compared, kWidth * kHeight * 3 / 4);
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, compared);
}

INSTANTIATE_TEST_SUITE_P(Lights, DirectLightKinds,
                         testing::Values(LightCase{"Point", PointLight}, LightCase{"ColouredPoints", ColouredPointLights},
                                         LightCase{"PolynomialFading", PolynomialFadingLight},
                                         LightCase{"Spot", SpotLight}, LightCase{"HardSpot", HardSpotLight},
                                         LightCase{"Camera", CameraLight}, LightCase{"AllThreeLists", AllThreeLists}),
                         [](const testing::TestParamInfo<LightCase>& p) { return std::string(p.param.name); });

// The closed form of a light at height h over a plane with inverse-square attenuation:
// h / d^3 at distance d, the plane's point taken 0.999 of the way along the eye ray.
TEST(DirectLight, InverseSquareOverAPlaneIsHeightOverDistanceCubed)
{
    LitScene s;
    const double h = 3;
    s.world.AddPointLight(KxWLight::Point({0.5f, static_cast<float>(h), -0.25f}, {1, 1, 1}));
    s.triangles = {{{-60, 0, -60}, {60, 0, -60}, {60, 0, 60}}, {{-60, 0, -60}, {60, 0, 60}, {-60, 0, 60}}};
    s.Build({0, 6, 6}, {0, -1, -1});
    TracerFrame frame(16, 16, 4);
    ASSERT_EQ(s.Render("ShadowOnly", frame), 1);
    const KxVec3d eye = s.camera.position.As<double>(), light{0.5, h, -0.25};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const KxVec3d d = s.Direction(x, y, 16, 16);
            const KxVec3d p = eye + d * (0.999 * (-eye.y / d.y));
            const KxVec3d v = p - light;
            const double dist = Length(v);
            const double want = -v.y / (dist * dist * dist);  // p lies just above the plane: -v.y = h - p.y
            EXPECT_NEAR(frame.At(x, y, 0), want, 2e-4 * want) << x << "," << y;
        }
}

// The two attenuation paths (pure inverse square, and the general polynomial with a tiny
// constant) agree, and a light closer than 1 counts as 1 away: its squared distance is
// clamped to 1, so right under it the light is the cosine times |V|, the light's height.
TEST(DirectLight, AttenuationPathsAgreeAndNearLightsCountAsOneAway)
{
    struct Rendered {
        LitScene scene;
        std::unique_ptr<TracerFrame> frame;
    };
    auto render = [](Rendered& r, KxWAttenuation attenuation, float height) {
        KxWLight light = KxWLight::Point({0, height, 0}, {1, 1, 1});
        light.attenuation = attenuation;
        r.scene.world.AddPointLight(light);
        r.scene.triangles = {{{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}}, {{-20, 0, -20}, {20, 0, 20}, {-20, 0, 20}}};
        r.scene.Build({0, 3, 0.01f}, {0, -1, -0.001f});
        r.frame = std::make_unique<TracerFrame>(8, 8, 4);
        EXPECT_EQ(r.scene.Render("ShadowOnly", *r.frame), 1);
    };
    Rendered square, poly, near;
    render(square, {1, 0, 0}, 2);
    render(poly, {1, 0, 0.0001f}, 2);
    render(near, {1, 0, 0}, 0.5f);
    const KxVec3d eye = near.scene.camera.position.As<double>();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_NEAR(poly.frame->At(x, y, 0), square.frame->At(x, y, 0), 1e-4f * square.frame->At(x, y, 0));
            const KxVec3d d = near.scene.Direction(x, y, 8, 8);
            const kxtest::TrueHit hit = kxtest::TraceTruth(near.scene.triangles, eye, d);
            const kxtest::TrueLight want = kxtest::DirectLightTruth(near.scene.triangles, near.scene.world, eye, hit, d);
            EXPECT_TRUE(kxtest::Near(static_cast<double>(near.frame->At(x, y, 0)), want.r)) << x << "," << y;
            EXPECT_LE(near.frame->At(x, y, 0), 0.5f);
        }
    // The middle pixels lie within 0.87 of the foot of the light: exactly the height, 0.5
    // less the 0.999 share of the eye ray's last three units.
    EXPECT_NEAR(near.frame->At(4, 4, 0), 0.5 - 0.001 * 3, 1e-4);
}

// Misses: light 0 exactly, also with an attenuation whose value at infinity is not a number;
// T is -1 in "ShadowMat". With no lights at all every light value is 0 and U, V, T remain.
TEST(DirectLight, MissesAndSceneWithoutLightsGiveExactlyZero)
{
    LitScene s;
    KxWLight light = KxWLight::Point({0, 4, 0}, {1, 1, 1});
    light.attenuation = {1, 1, 1};
    s.world.AddPointLight(light);
    MakeFloorScene(s);
    TracerFrame mat(kWidth, kHeight, 24);
    ASSERT_EQ(s.Render("ShadowMat", mat), 1);
    LitScene dark;
    MakeFloorScene(dark);
    TracerFrame none(kWidth, kHeight, 24);
    ASSERT_EQ(dark.Render("ShadowMat", none), 1);
    int misses = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            for (int v = 0; v < 3; ++v) EXPECT_EQ(none.At(x, y, v), 0.0f);
            EXPECT_EQ(none.IntAt(x, y, 5), mat.IntAt(x, y, 5));
            if (mat.IntAt(x, y, 5) != -1) continue;
            ++misses;
            for (int v = 0; v < 3; ++v) EXPECT_EQ(mat.At(x, y, v), 0.0f) << x << "," << y;
        }
    EXPECT_GT(misses, 0);
}

// A light behind the surface, seen from the viewer's side, gives nothing, shadows or not.
TEST(DirectLight, LightBehindTheSurfaceGivesNothing)
{
    LitScene s;
    KxWLight below = KxWLight::Point({0, -2, 0}, {1, 1, 1});
    below.castsShadow = false;
    s.world.AddPointLight(below);
    MakeFloorScene(s);
    TracerFrame frame(kWidth, kHeight, 12);
    ASSERT_EQ(s.Render("ShadowColor", frame), 1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) EXPECT_EQ(frame.At(x, y, 0), 0.0f) << x << "," << y;
}

// Nothing is sampled, so the frame does not depend on how many instances share it, down to
// the smallest frame of one block.
TEST(DirectLight, SameFrameFromOneThreeAndTwentyThreads)
{
    const struct {
        const char* kind;
        int bytes;
    } kinds[] = {{"ShadowOnly", 4}, {"ShadowColor", 12}, {"ShadowMat", 24}};
    for (const auto& [kind, bytes] : kinds) {
        for (int size : {4, 32}) {
            LitScene s;
            AllThreeLists(s.world);
            MakeFloorScene(s);
            TracerFrame one(size, size, bytes), three(size, size, bytes), twenty(size, size, bytes);
            ASSERT_EQ(s.Render(kind, one, 1), 1);
            ASSERT_EQ(s.Render(kind, three, 3), 1);
            ASSERT_EQ(s.Render(kind, twenty, 20), 1);
            EXPECT_TRUE(one.SameBytes(three)) << kind << " " << size;
            EXPECT_TRUE(one.SameBytes(twenty)) << kind << " " << size;
        }
    }
}

}  // namespace
