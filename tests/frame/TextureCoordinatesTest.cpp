// Texture coordinates of a hit from the default object's mapping: corners weighted by the
// barycentric coordinates, and (0, 0) wherever the mapping has no entry.
#include <gtest/gtest.h>

#include <climits>

#include "kxtrace/frame/TextureCoordinates.h"
#include "FrameFixtures.h"

namespace kx::frame::test {
namespace {

class TextureCoordinates : public FrameTest {
protected:
    // Two triangles: 0 with corners at coordinates 0, 1, 2 and 1 with 3, 1, 9 (9 does not exist).
    float coordinates[8] = {0.1f, 0.2f, 0.9f, 0.3f, 0.5f, 0.8f, 0.7f, 0.6f};
    int indices[12] = {-7, -7, -7, -7, 0, 1, 2, 0, 3, 1, 9, 0};

    void AddMesh(int indexCount)
    {
        KxWMesh mesh;
        mesh.texCoords = coordinates;
        mesh.texCoordCount = 4;
        mesh.texIndex = indices;
        mesh.texIndexCount = indexCount;
        const int materials[] = {0, 0};
        world.AddObject(materials, 2, &mesh);
    }
};

TEST_F(TextureCoordinates, BarycentricWeightsPickTheCorners)
{
    AddMesh(12);
    struct {
        float u, v, s, t;
    } const cases[] = {
        {1, 0, 0.1f, 0.2f},  // u weights corner 0
        {0, 1, 0.9f, 0.3f},  // v weights corner 1
        {0, 0, 0.5f, 0.8f},
        {0.25f, 0.5f, 0.25f * 0.1f + 0.5f * 0.9f + 0.25f * 0.5f, 0.25f * 0.2f + 0.5f * 0.3f + 0.25f * 0.8f},
    };
    for (const auto& c : cases) {
        const TexturePoint p = DefaultObjectTexturePoint(world, 0, c.u, c.v);
        EXPECT_NEAR(p.s, c.s, 1e-6) << c.u << ", " << c.v;
        EXPECT_NEAR(p.t, c.t, 1e-6) << c.u << ", " << c.v;
    }
}

TEST_F(TextureCoordinates, MissingEntriesGiveTheOrigin)
{
    auto isOrigin = [&](int triangle) {
        const TexturePoint p = DefaultObjectTexturePoint(world, triangle, 0.3f, 0.3f);
        return p.s == 0 && p.t == 0;
    };
    EXPECT_TRUE(isOrigin(0));  // no object at all
    AddMesh(8);                // the table holds triangle 0 only
    EXPECT_FALSE(isOrigin(0));
    for (int triangle : {-1, 1, 2, INT_MAX, INT_MIN}) EXPECT_TRUE(isOrigin(triangle)) << triangle;
    AddMesh(12);
    world.defaultObject = 1;  // triangle 1's third corner has no coordinates
    EXPECT_TRUE(isOrigin(1));
    world.defaultObject = 5;  // no such object
    EXPECT_TRUE(isOrigin(0));
}

}  // namespace
}  // namespace kx::frame::test
