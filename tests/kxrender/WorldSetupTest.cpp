/*
 * Checks how a SceneWorld turns a host scene, host lights and settings into the fields of a
 * KxWorld. Each test builds its own SceneWorld from the same two-triangle scene, then reads the
 * results straight from the world, its parsers or TracerLights(). The world is held by reference,
 * so it shows the effect of later calls without being fetched again. Kind settings go in before
 * the command settings, which then replace just the values they name.
 */
#include "kxrender/WorldSetup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kxrender/HostError.h"

namespace kxrender {
namespace {

/// Two triangles with a red glossy material and a textured one; the texture is 1 x 2
/// texels, a black top row over a white bottom row.
HostScene TwoTriangles()
{
    HostScene scene;
    scene.name = "two";
    scene.mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    scene.mesh.corners = {0, 1, 2, 0, 2, 1};
    scene.mesh.texCoords = {0, 0, 1, 0, 0, 1};
    // Triangle 1 has texture corners 2, 1, 0 but vertex corners 0, 2, 1, so a mapping built from
    // the wrong list would show.
    scene.mesh.texCorners = {0, 1, 2, 2, 1, 0};
    // One material index per triangle: triangle 0 takes material 1, the glossy one, and triangle 1
    // takes material 0, the textured one.
    scene.mesh.materials = {1, 0};
    scene.textures.push_back({1, 2, {0, 0, 0, 255, 255, 255}});
    HostMaterial textured;
    textured.texture = 0;
    HostMaterial glossy;
    glossy.colour = {0.9f, 0.1f, 0.2f};
    glossy.reflectivity = 0.4f;
    glossy.roughness = 0.1f;
    glossy.transparency = 0.6f;
    glossy.shadowTransparent = true;
    scene.materials = {textured, glossy};
    return scene;
}

TEST(SceneWorld, CarriesMaterialsTexturesAndTheTextureMapping)
{
    SceneWorld sceneWorld(TwoTriangles());
    KxWorld& world = sceneWorld.World();
    // GetMaterial takes a triangle index, so 0 gives the glossy material although it is entry 1 of
    // scene.materials.
    const KxWMaterial* glossy = world.GetMaterial(0);
    EXPECT_FLOAT_EQ(glossy->red, 0.9f);
    EXPECT_FLOAT_EQ(glossy->blue, 0.2f);
    EXPECT_FLOAT_EQ(glossy->reflectivity, 0.4f);
    EXPECT_FLOAT_EQ(glossy->roughness, 0.1f);
    EXPECT_FLOAT_EQ(glossy->transparency, 0.6f);
    EXPECT_EQ(glossy->flags & KxWMaterial::kShadowTransparent, KxWMaterial::kShadowTransparent);
    EXPECT_EQ(glossy->texture, nullptr);
    const KxWMaterial* missed = world.GetMaterial(-1);
    EXPECT_EQ(missed->red + missed->green + missed->blue, 0) << "rays that hit nothing see black";

    // Texture coordinate t = 0 is the bottom of the picture, as in OBJ files: white.
    const KxWMaterial* textured = world.GetMaterial(1);
    ASSERT_TRUE(textured->texture && textured->texture->IsValid());
    KxWSpectrum bottom, top;
    // With two rows, t = 0.25 and t = 0.75 are the row centres. The host lists the black row
    // first, so white at 0.25 means the rows were flipped on the way in.
    textured->texture->image->GetColor(0.5f, 0.25f, 0, bottom);
    textured->texture->image->GetColor(0.5f, 0.75f, 0, top);
    EXPECT_GT(bottom.r, 0.99f);
    EXPECT_LT(top.r, 0.01f);

    // Triangle 1's corners use coordinates 2, 1, 0.
    const KxWMesh* mapping = world.objects[world.defaultObject]->mesh;
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(mapping->RecordCount(), 2);
    // Steps over the guard ints at the front and the record of triangle 0.
    const int* record = mapping->texIndex + KxWMesh::kGuardInts + KxWMesh::kRecordInts;
    EXPECT_EQ(record[0], 2);
    EXPECT_EQ(record[2], 0);
    // Coordinates lie as s, t pairs, so the t of coordinate 2 is at 2 * 2 + 1 = 5.
    EXPECT_EQ(mapping->texCoords[2 * record[0] + 1], 1.0f);
}

TEST(SceneWorld, FillsTheFiveLightListsAndThePhotonLights)
{
    SceneWorld sceneWorld(TwoTriangles());
    HostLights lights;
    lights.points.push_back({{1, 2, 3}, {4, 5, 6}, 50, true});
    lights.cameras.push_back({{0.5f, 0.5f, 0.5f}, 20});
    // 0.9 and 0.7 are already cosines and must arrive unchanged; KxWLight::Spot, by contrast,
    // takes angles.
    lights.spots.push_back({{0, 5, 0}, {0, -2, 0}, {7, 7, 7}, 0.9f, 0.7f, 30, false});
    lights.areas.push_back({{{0, 4, 0}, {1, 4, 0}, {0, 4, 1}}, 0.3f, 0.1f, 9});
    lights.lines.push_back({{1, 1, 1}, {-1, 3, 0}, {1, 3, 0}, 0.2f, 0.25f, 12});
    KindSettings settings;
    settings.globalPhotons = 100;
    settings.causticPhotons = 7;
    sceneWorld.SetLights(lights, settings);
    const KxWorld& world = sceneWorld.World();

    ASSERT_EQ(world.pointLightCount, 1);
    EXPECT_EQ(world.pointLights[0].position.z, 3);
    EXPECT_EQ(world.pointLights[0].colour.g, 5);
    EXPECT_EQ(world.pointLights[0].range, 50);
    EXPECT_LT(world.pointLights[0].fadeStart, 50) << "lights fade out before their range";
    EXPECT_TRUE(world.pointLights[0].castsShadow);
    ASSERT_EQ(world.cameraLightCount, 1);
    EXPECT_FALSE(world.cameraLights[0].castsShadow);
    ASSERT_EQ(world.spotLightCount, 1);
    EXPECT_NEAR(world.spotLights[0].cosInner, 0.9f, 1e-6);
    EXPECT_NEAR(world.spotLights[0].cosOuter, 0.7f, 1e-6);
    EXPECT_NEAR(world.spotLights[0].spotDirection.y, -1, 1e-6) << "the cone's axis is a unit vector";
    EXPECT_FALSE(world.spotLights[0].castsShadow);
    ASSERT_EQ(world.areaLightCount, 1);
    EXPECT_EQ(world.areaLights[0].sampleCount, 9);
    EXPECT_FLOAT_EQ(world.areaLights[0].intensity, 0.3f);
    ASSERT_EQ(world.lineLightCount, 1);
    EXPECT_EQ(world.lineLights[0].endB.x, 1);
    EXPECT_EQ(world.lineLights[0].samples, 12);

    // Five lights were set, one of each kind, but just the point light becomes a photon light. It
    // takes its photon counts from the settings.
    ASSERT_EQ(sceneWorld.TracerLights().size(), 1u);
    const KxLight& photons = sceneWorld.TracerLights()[0];
    EXPECT_EQ(photons.position.y, 2);
    EXPECT_EQ(photons.power.b, 6);
    EXPECT_EQ(photons.globalPhotons, 100);
    EXPECT_EQ(photons.causticPhotons, 7);

    // Lights are replaced, not added to.
    sceneWorld.SetLights(HostLights{}, settings);
    EXPECT_EQ(world.pointLightCount + world.spotLightCount + world.areaLightCount + world.lineLightCount, 0);
    EXPECT_TRUE(sceneWorld.TracerLights().empty());
}

TEST(SceneWorld, CommandSettingsReachTheWorldAndBothParameterSets)
{
    SceneWorld sceneWorld(TwoTriangles());
    KindSettings settings;
    settings.brightnessKey = 2.5f;
    sceneWorld.ApplySettings(settings);
    // Covers the three forms: a named value, a bare switch, and a prefixed key, which is looked up
    // in the process-wide parser below.
    sceneWorld.ApplyCommandSettings({"exposure=2", "quads", "nbins=64", "kxrender-test.frame=20"});
    KxWorld& world = sceneWorld.World();
    EXPECT_EQ(world.exposure, 2);
    EXPECT_EQ(world.brightnessKey, 2.5f) << "a setting the command line leaves alone keeps the kind's value";
    EXPECT_NE(world.parser.Defined("quads", 2), nullptr);
    int bins = 0;
    EXPECT_TRUE(world.parser.GetInteger(nullptr, "nbins", &bins));
    EXPECT_EQ(bins, 64);
    int frame = 0;
    EXPECT_TRUE(KxWParser::GetGlobalParser().GetInteger("kxrender-test", "frame", &frame));
    EXPECT_EQ(frame, 20);
    // A value that is not a number is reported by an exception instead of being skipped silently.
    EXPECT_THROW(sceneWorld.ApplyCommandSettings({"areaLightSamples=many"}), HostError);
}

}  // namespace
}  // namespace kxrender
