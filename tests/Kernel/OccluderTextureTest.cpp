// Textured walls: one consistent texture mapping makes an occluder with its texture
// rectangle; mappings that disagree make none.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <vector>

#include "kxtrace/Kernel/BuilderGeometry.h"
#include "BuildFixtures.h"

using namespace build_test;

namespace {

/// A 4 x 4 texture whose image lives in static storage for the whole test program.
KxWTexture* TestTexture()
{
    static unsigned char texels[4 * 4 * 3 + 16] = {};
    static KxWMipLevel level{4, 4, 4, texels};
    static KxWMipLevel* levels[1] = {&level};
    alignas(KxWMipMapImage) static unsigned char storage[sizeof(KxWMipMapImage)];
    static KxWMipMapImage* image = [] {
        auto* made = new (storage) KxWMipMapImage;
        made->levels = levels;
        made->lastLevel = 0;
        return made;
    }();
    static KxWTexture texture{image};
    return &texture;
}

/// The whole z = 0 wall as one occluder leaf, or null.
const KDTreeCell* FloorOccluder(const KDTreeCell& cell)
{
    if (!cell.IsLeaf()) {
        const KDTreeCell* left = FloorOccluder(cell.children[0]);
        return left ? left : FloorOccluder(cell.children[1]);
    }
    bool whole = cell.box.max.x - cell.box.min.x == 10 && cell.box.max.y - cell.box.min.y == 10;
    return cell.occluderAxis == 2 && cell.box.min.z == 0 && whole ? &cell : nullptr;
}

/// A textured mesh mapping for the world: per triangle corner an (s, t) pair.
struct Mapping {
    std::vector<float> coords;
    std::vector<int> index;  ///< 4 guard ints, then 4 per triangle
    KxWMesh mesh;
};

/// Builds the room with its z = 0 wall (triangles 0 and 1) textured by `map` (triangle, x, y
/// -> s, t); the other walls have another, untextured material.
const KDTreeCell* BuildWithFloorMapping(TreeBuild& build, Mapping& m,
                                        const std::function<KxPoint2f(int, float, float)>& map)
{
    KxWMaterial tiles;
    tiles.texture = TestTexture();
    int textured = build.world.AddMaterial(tiles);
    int plain = build.world.AddMaterial(KxWMaterial{});
    std::vector<int> materials(12, plain);
    materials[0] = materials[1] = textured;
    m.index.assign(4, 0);
    for (int t = 0; t < 12; ++t) {
        for (int c = 0; c < 3; ++c) {
            const KxVec3<float>& v = build.tree.vertices[build.tree.triIndices[4 * t + c]];
            KxPoint2f st = t < 2 ? map(t, v.x, v.y) : KxPoint2f{0, 0};
            m.index.push_back(static_cast<int>(m.coords.size() / 2));
            m.coords.push_back(st.x);
            m.coords.push_back(st.y);
        }
        m.index.push_back(0);
    }
    m.mesh.texCoords = m.coords.data();
    m.mesh.texCoordCount = static_cast<int>(m.coords.size() / 2);
    m.mesh.texIndex = m.index.data();
    m.mesh.texIndexCount = static_cast<int>(m.index.size());
    build.world.AddObject(materials.data(), 12, &m.mesh);
    build.Run();
    return FloorOccluder(*build.builder.root);
}

// The texture rectangle of a whole-wall occluder, by mapping: coordinates within 0.005 of
// (0, 0) and (1, 1) at the corners give exactly the unit square; a rectangle elsewhere moves
// into the unit square with its size kept; s along y is noted as a swap and the rectangle
// stored as (t, s). The occluder also keeps its cell number and its second triangle.
TEST(OccluderTexture, RectangleOfAWholeWall)
{
    struct Case {
        const char* what;
        KxPoint2f (*map)(int, float, float);
        float rect[4];
        int swap;
    };
    const Case cases[] = {
        {"nearly unit",
         [](int, float x, float y) {
             return KxPoint2f{x / 10 + 0.001f, y / 10};
         },
         {0, 0, 1, 1},
         0},
        {"shifted",
         [](int, float x, float y) {
             return KxPoint2f{x / 10 + 2.25f, y / 20 - 3.0f};
         },
         {0.25f, 0, 1.25f, 0.5f},
         0},
        {"swapped",
         [](int, float x, float y) {
             return KxPoint2f{y / 10, x / 5};
         },
         {0, 0, 2, 1},
         1},
    };
    for (const Case& c : cases) {
        TreeBuild build(Room(), {"quads"});
        Mapping m;
        const KDTreeCell* floor = BuildWithFloorMapping(build, m, c.map);
        ASSERT_NE(floor, nullptr) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(floor->texRect[i], c.rect[i]) << c.what << " " << i;
        EXPECT_EQ(floor->texSwap, c.swap) << c.what;
        EXPECT_TRUE(floor->materialKey == 0 || floor->materialKey == 1) << c.what;
        EXPECT_EQ(floor->buildId, floor->number) << c.what;
        EXPECT_TRUE(floor->secondTriangle == 0 || floor->secondTriangle == 1) << c.what;
    }
}

// Each triangle's mapping is linear on its own, but they disagree: no occluder, and the
// triangles stay in the tree.
TEST(OccluderTexture, MappingsThatDisagreeMakeNoOccluder)
{
    TreeBuild build(Room(), {"quads"});
    Mapping m;
    const KDTreeCell* floor = BuildWithFloorMapping(build, m, [](int t, float x, float y) {
        return KxPoint2f{t == 0 ? x / 10 : x / 7, y / 10};
    });
    EXPECT_EQ(floor, nullptr);
    EXPECT_EQ(ContainmentFailures(build, AllTriangles(12)), "");
}

// Texture indices beyond the coordinates are no texture data: the wall is still one
// occluder of one material, without a texture rectangle.
TEST(OccluderTexture, OutOfRangeTextureIndicesMeanNoTextureData)
{
    TreeBuild build(Room(), {"quads"});
    Mapping m;
    m.coords = {0, 0};
    m.index = {0, 0, 0, 0, 0, 0, 5, 0};  // triangle 0 names pair 5 of 1; the others have no record
    m.mesh.texCoords = m.coords.data();
    m.mesh.texCoordCount = 1;
    m.mesh.texIndex = m.index.data();
    m.mesh.texIndexCount = static_cast<int>(m.index.size());
    KxWMaterial tiles;
    tiles.texture = TestTexture();
    build.world.AddMaterial(tiles);
    std::vector<int> materials(12, 0);
    build.world.AddObject(materials.data(), 12, &m.mesh);
    build.Run();
    const KDTreeCell* floor = FloorOccluder(*build.builder.root);
    ASSERT_NE(floor, nullptr);
    EXPECT_TRUE(floor->materialKey == 0 || floor->materialKey == 1);  // its first listed triangle
    for (float x : floor->texRect) EXPECT_EQ(x, 0.0f);
}

}  // namespace
