#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kxworld/KxWorld.h"

namespace {

TEST(KxWorldLights, EachListPublishesItsRecords)
{
    KxWorld world;
    EXPECT_EQ(world.AddPointLight(KxWLight::Point({1, 2, 3}, {0.5f, 0.5f, 0.5f})), 0);
    EXPECT_EQ(world.AddPointLight(KxWLight::Point({4, 5, 6}, {1, 1, 1})), 1);
    EXPECT_EQ(world.AddCameraLight(KxWLight{}), 0);
    EXPECT_EQ(world.AddSpotLight(KxWLight::Spot({0, 5, 0}, {1, 1, 1}, {0, -2, 0}, 0, 1.04719755f)), 0);
    EXPECT_EQ(world.AddLineLight(KxWLineLight{.endA = {0, 1, 0}, .endB = {1, 1, 0}}), 0);
    ASSERT_EQ(world.pointLightCount, 2);
    EXPECT_EQ(world.pointLights[1].position.y, 5.0f);
    EXPECT_EQ(world.cameraLightCount, 1);
    EXPECT_EQ(world.lineLightCount, 1);
    // The spot factory normalises the axis and takes cosines of the half-angles.
    const KxWLight& spot = world.spotLights[0];
    EXPECT_EQ(spot.spotDirection.y, -1.0f);
    EXPECT_EQ(spot.cosInner, 1.0f);
    EXPECT_NEAR(spot.cosOuter, 0.5f, 1e-7);
    // A default light is the pure inverse square with no fade, and casts shadows.
    EXPECT_EQ(spot.attenuation.quadratic, 1.0f);
    EXPECT_EQ(spot.attenuation.linear + spot.attenuation.constant, 0.0f);
    EXPECT_EQ(spot.range - spot.fadeStart, 0.0f);
    EXPECT_TRUE(spot.castsShadow);

    world.ClearLights();
    EXPECT_EQ(world.pointLightCount + world.cameraLightCount + world.spotLightCount + world.lineLightCount +
                  world.areaLightCount,
              0);
    EXPECT_EQ(world.pointLights, nullptr);
}

TEST(KxWorldLights, AreaLightSamplesCoverTheTriangleEvenly)
{
    KxWorld world;
    const KxWVec3f a{0, 4, 0}, b{2, 4, 0}, c{0, 4, 1};
    ASSERT_EQ(world.AddAreaLight(a, b, c, 3.0f, 1200), 0);
    const KxWAreaLight& light = world.areaLights[0];
    ASSERT_EQ(light.sampleCount, 1200);
    EXPECT_EQ(light.intensity, 3.0f);
    // (b - a) x (c - a) = (2, 0, 0) x (0, 0, 1) = (0, -2, 0): the lit side faces down.
    EXPECT_EQ(light.lightNormal.x, 0.0f);
    EXPECT_EQ(light.lightNormal.y, -1.0f);
    EXPECT_EQ(light.lightNormal.z, 0.0f);
    EXPECT_NEAR(light.centre.x, 2.0 / 3, 1e-7);
    EXPECT_NEAR(light.centre.z, 1.0 / 3, 1e-7);

    // Every sample lies on the triangle: y = 4, x >= 0, z >= 0, x / 2 + z <= 1.
    for (int i = 0; i < light.sampleCount; ++i) {
        const KxWVec3f& p = light.samplePoints[i];
        ASSERT_EQ(p.y, 4.0f) << i;
        ASSERT_GE(p.x, 0.0f) << i;
        ASSERT_GE(p.z, 0.0f) << i;
        ASSERT_LE(double(p.x) / 2 + double(p.z), 1.0 + 1e-6) << i;
    }
    // A uniform density has the centroid as its mean, for all samples and for the strided
    // windows of 16 that the visibility pass takes; the quarter nearest corner a (x/2 + z < 1/2)
    // holds a quarter of the area.
    for (int stride : {1, 8, 15}) {
        double sx = 0, sz = 0;
        int n = 0, nearA = 0;
        for (int i = stride / 2; i < light.sampleCount; i += stride, ++n) {
            double x = static_cast<double>(light.samplePoints[i].x), z = static_cast<double>(light.samplePoints[i].z);
            sx += x, sz += z;
            nearA += x / 2 + z < 0.5;
        }
        SCOPED_TRACE(stride);
        EXPECT_NEAR(sx / n, 2.0 / 3, 0.03);
        EXPECT_NEAR(sz / n, 1.0 / 3, 0.03);
        EXPECT_NEAR(static_cast<double>(nearA) / n, 0.25, 0.05);
    }
}

TEST(KxWorldLights, ShapelessAreaLightsAreRefused)
{
    KxWorld world;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(world.AddAreaLight({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, 64), -1);    // collinear
    EXPECT_EQ(world.AddAreaLight({0, 0, 0}, {1, 0, 0}, {0, nan, 0}, 1, 64), -1);  // not finite
    EXPECT_EQ(world.AddAreaLight({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, nan, 64), -1);
    EXPECT_EQ(world.AddAreaLight({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, -1), -1);
    EXPECT_EQ(world.areaLightCount, 0);
    // No samples is allowed: such a light is never sampled by the visibility passes.
    ASSERT_EQ(world.AddAreaLight({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 0), 0);
    EXPECT_EQ(world.areaLights[0].lightNormal.z, 1.0f);
}

TEST(KxWorldSettings, NamedSettingsAreReadAndChecked)
{
    KxWorld world;
    // Defaults a host can render with.
    EXPECT_EQ(world.exposure, 1.0f);
    EXPECT_EQ(world.averageCount, 1.0f);
    EXPECT_EQ(world.lviReduction, 4);
    EXPECT_GE(world.areaSampleStep, 1);

    world.parser.AddSetting("exposure=2");
    world.parser.AddSetting("giOutputMode=2");
    world.parser.AddSetting("filterRadius=0");
    world.parser.AddSetting("gatherSamplesCoherent=3");
    world.parser.AddSetting("room.brightnessKey=9");  // a prefixed key is not a world setting
    std::string error;
    EXPECT_TRUE(world.ApplySettings(&error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(world.exposure, 2.0f);
    EXPECT_EQ(world.giOutputMode, 2);
    EXPECT_EQ(world.filterRadius, 0);
    EXPECT_EQ(world.gatherSamplesCoherent, 3);
    EXPECT_EQ(world.brightnessKey, 0.5f);

    // Bad values keep the old ones; the first is named.
    struct Case {
        const char* setting;
    } refused[] = {{"averageCount=0"}, {"exposure=-1"}, {"exposure=nan"}, {"lviReduction=0"},
                   {"areaSampleStep=2.5"}, {"noiseAmplitude=loud"}, {"filterRadius=-1"}, {"brightnessKey"}};
    for (const Case& c : refused) {
        KxWorld fresh;
        fresh.parser.AddSetting(c.setting);
        fresh.parser.AddSetting("indirectWeight=0.5");
        std::string why;
        EXPECT_FALSE(fresh.ApplySettings(&why)) << c.setting;
        std::string name = std::string(c.setting).substr(0, std::string(c.setting).find('='));
        EXPECT_NE(why.find(name), std::string::npos) << why;
        EXPECT_EQ(fresh.indirectWeight, 0.5f);  // the good ones still apply
        EXPECT_EQ(fresh.averageCount, 1.0f);
        EXPECT_EQ(fresh.exposure, 1.0f);
        EXPECT_EQ(fresh.lviReduction, 4);
    }
}

}  // namespace
