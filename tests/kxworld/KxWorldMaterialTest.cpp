#include <gtest/gtest.h>

#include "kxworld/KxWorld.h"

namespace {

// Three materials, two objects with their own per-triangle lists.
struct TwoObjects : ::testing::Test {
    KxWorld world;
    int red = world.AddMaterial({.red = 1, .green = 0, .blue = 0});
    int green = world.AddMaterial({.red = 0, .green = 1, .blue = 0});
    int blue = world.AddMaterial({.red = 0, .green = 0, .blue = 1});
    const int firstList[3] = {red, green, KxWorld::kNoMaterial};
    const int secondList[2] = {blue, 7};  // 7: no such material
    int first = world.AddObject(firstList, 3);
    int second = world.AddObject(secondList, 2);
};

TEST_F(TwoObjects, TrianglesTakeTheMaterialOfTheirObjectsList)
{
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    struct Case {
        int triangle, object;
        const KxWMaterial* expected;
    } cases[] = {
        {0, 0, world.materials[red]},    {1, 0, world.materials[green]}, {2, 0, nullptr},
        {0, 1, world.materials[blue]},   {1, 1, &world.unassigned},      {3, 0, &world.unassigned},
        {0, -1, world.materials[red]},   {0, -5, world.materials[red]},  {0, 9, world.materials[red]},
        {-1, 0, &world.background},      {-1, -1, &world.background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "triangle " << c.triangle << " object " << c.object);
        EXPECT_EQ(world.GetMaterial(c.triangle, c.object), c.expected);
        EXPECT_EQ(static_cast<const KxWorld&>(world).GetMaterial(c.triangle, c.object), c.expected);
    }
    // The one-argument form reads the default object.
    EXPECT_EQ(world.GetMaterial(1), world.materials[green]);
    world.defaultObject = second;
    EXPECT_EQ(world.GetMaterial(0), world.materials[blue]);
    EXPECT_EQ(static_cast<const KxWorld&>(world).GetMaterial(0), world.materials[blue]);
}

TEST_F(TwoObjects, MissMaterialAndCopiesAreTheWorlds)
{
    EXPECT_EQ(world.hasMaterials, 1);
    EXPECT_EQ(world.materialCount, 3);
    EXPECT_EQ(world.GetMaterial(-1)->red, 0.0f);  // black background by default
    world.missMaterial = blue;
    EXPECT_EQ(world.GetMaterial(-1), world.materials[blue]);
    world.missMaterial = 3;  // out of range: back to the background
    EXPECT_EQ(world.GetMaterial(-1), &world.background);
    // Materials and lists are copies with stable addresses: adding more moves nothing.
    KxWMaterial* before = world.GetMaterial(0, 0);
    for (int i = 0; i < 100; ++i) world.AddMaterial({});
    for (int i = 0; i < 100; ++i) world.AddObject(nullptr, 0);
    EXPECT_EQ(world.GetMaterial(0, 0), before);
    EXPECT_EQ(before->red, 1.0f);
}

TEST(KxWorld, AWorldWithoutMaterialsOrObjectsStillAnswers)
{
    KxWorld world;
    EXPECT_EQ(world.hasMaterials, 0);
    EXPECT_EQ(world.GetMaterial(0), &world.unassigned);
    EXPECT_EQ(world.GetMaterial(-1), &world.background);
    // The default surface is the builder's no-material grey, 250 of 255.
    EXPECT_EQ(world.unassigned.red, 0.98f);
    EXPECT_EQ(world.unassigned.texture, nullptr);
    EXPECT_EQ(world.AddObject(nullptr, 2), -1);
    EXPECT_EQ(world.AddObject(nullptr, -1), -1);
    EXPECT_EQ(world.objectCount, 0);
}

TEST(KxWorld, OwnedTextureMappingHasTheEngineLayout)
{
    KxWorld world;
    const float coords[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const int corners[] = {0, 1, 2, 0, 2, 3};
    const int materials[] = {0, 0};
    int index = world.AddObject(materials, 2, coords, 4, corners);
    ASSERT_EQ(index, 0);
    const KxWMesh& mesh = *world.objects[0]->mesh;
    // 4 guard ints, then per triangle its three corner indices and one unread word.
    const int expected[] = {0, 0, 0, 0, 0, 1, 2, 0, 0, 2, 3, 0};
    ASSERT_EQ(mesh.texIndexCount, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(mesh.texIndex[i], expected[i]) << i;
    EXPECT_EQ(mesh.RecordCount(), 2);
    EXPECT_EQ(mesh.texCoordCount, 4);
    EXPECT_EQ(mesh.texCoords[5], 1.0f);
    EXPECT_NE(mesh.texCoords, coords);  // the world's own copy

    // A corner index outside the coordinates refuses the object and adds nothing.
    const int bad[] = {0, 1, 4};
    EXPECT_EQ(world.AddObject(materials, 1, coords, 4, bad), -1);
    const int negative[] = {0, -1, 2};
    EXPECT_EQ(world.AddObject(materials, 1, coords, 4, negative), -1);
    EXPECT_EQ(world.AddObject(materials, 1, coords, 4, nullptr), -1);
    EXPECT_EQ(world.objectCount, 1);

    // A mesh view keeps the host's arrays.
    int guardOnly[4] = {};
    KxWMesh view{.texCoords = nullptr, .texCoordCount = 0, .texIndex = guardOnly, .texIndexCount = 4};
    ASSERT_EQ(world.AddObject(materials, 2, &view), 1);
    EXPECT_EQ(world.objects[1]->mesh->texIndex, guardOnly);
    EXPECT_EQ(world.objects[1]->mesh->RecordCount(), 0);
}

}  // namespace
