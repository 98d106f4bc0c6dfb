#include <gtest/gtest.h>

#include <functional>

#include "kxtrace/scene/KxQuadOccluders.h"
#include "scene/QuadTestSupport.h"

namespace {

using kxtest::AssignMaterials;
using kxtest::TestMesh;

/// The rectangle [x0, x1] x [y0, y1] in the plane z = 0 as two triangles split along the
/// diagonal from (x0, y0), or along the other one.
void Rectangle(TestMesh& m, float x0, float y0, float x1, float y1, bool mainDiagonal = true)
{
    if (mainDiagonal) {
        m.Triangle({x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0});
        m.Triangle({x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0});
    } else {
        m.Triangle({x0, y0, 0}, {x1, y0, 0}, {x0, y1, 0});
        m.Triangle({x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0});
    }
}

/// A texture mapping over the given (s, t) pairs and per-triangle index records (four ints
/// each, after the four guard ints); the vectors must outlive it.
KxWMesh Mapping(std::vector<float>& coords, std::vector<int>& index)
{
    KxWMesh mapping;
    mapping.texCoords = coords.data();
    mapping.texCoordCount = static_cast<int>(coords.size() / 2);
    mapping.texIndex = index.data();
    mapping.texIndexCount = static_cast<int>(index.size());
    return mapping;
}

int RunNatural(TestMesh& m, KxWorld& world, int capacity = 64)
{
    m.tree.world = &world;
    m.tree.FreeQuadRecords();
    EXPECT_TRUE(m.tree.ReserveQuadRecords(capacity));
    return FindNaturalQuads(m.tree);
}

TEST(QuadNatural, PairsOnlyTrianglesThatTogetherFormTheRectangle)
{
    struct Case {
        const char* name;
        std::function<void(TestMesh&, KxWorld&)> make;
        int quads;
    };
    const Case cases[] = {
        {"a split rectangle", [](TestMesh& m, KxWorld&) { Rectangle(m, 0, 0, 2, 1); }, 1},
        {"split the other way", [](TestMesh& m, KxWorld&) { Rectangle(m, 0, 0, 2, 1, false); }, 1},
        {"both diagonals, one quad", [](TestMesh& m, KxWorld&) {
             Rectangle(m, 0, 0, 2, 1);
             Rectangle(m, 0, 0, 2, 1, false);
         }, 1},
        // Same box, but the two halves overlap and leave a quarter of the rectangle open.
        {"no shared diagonal", [](TestMesh& m, KxWorld&) {
             m.Triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0});
             m.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
         }, 0},
        {"one triangle", [](TestMesh& m, KxWorld&) { m.Triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}); }, 0},
        {"two materials", [](TestMesh& m, KxWorld& w) {
             Rectangle(m, 0, 0, 2, 1);
             AssignMaterials(w, {0, 1});
         }, 0},
        {"one material", [](TestMesh& m, KxWorld& w) {
             Rectangle(m, 0, 0, 2, 1);
             AssignMaterials(w, {1, 1});
         }, 1},
        {"a tilted pair", [](TestMesh& m, KxWorld&) {
             m.Triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 1});
             m.Triangle({0, 0, 0}, {1, 1, 1}, {0, 1, 1});
         }, 0},
        {"a grid with a window", [](TestMesh& m, KxWorld&) {
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 3; ++j)
                     if (i != 1 || j != 1) Rectangle(m, float(i), float(j), float(i + 1), float(j + 1), (i + j) % 2);
         }, 8},
    };
    for (const Case& c : cases) {
        TestMesh m;
        KxWorld world;
        c.make(m, world);
        EXPECT_EQ(RunNatural(m, world), 1) << c.name;
        EXPECT_EQ(m.tree.quadRecordCount, c.quads) << c.name;
        kxtest::ExpectQuadsCoveredByTriangles(m, m.tree.quadRecords, m.tree.quadRecordCount, &world, c.name);
    }
}

TEST(QuadNatural, RecordHoldsTheRectangleMaterialAndFacing)
{
    TestMesh m;
    KxWorld world;
    Rectangle(m, 1, 2, 4, 3);
    AssignMaterials(world, {1, 1});
    RunNatural(m, world);
    ASSERT_EQ(m.tree.quadRecordCount, 1);
    const QuadRecord& q = m.tree.quadRecords[0];
    EXPECT_EQ(q.flatAxis, 2);
    EXPECT_EQ(q.plane, 0.0f);
    EXPECT_EQ(q.Box(), kxtest::Box(1, 2, 0, 4, 3, 0));
    EXPECT_EQ(q.materialKey, 0);
    EXPECT_EQ(q.facing, 1);  // (V0 - V1) x (V0 - V2) of the first triangle points to +z

    // Without materials, the key is -1.
    TestMesh plain;
    KxWorld none;
    Rectangle(plain, 1, 2, 4, 3);
    none.hasMaterials = 0;
    RunNatural(plain, none);
    ASSERT_EQ(plain.tree.quadRecordCount, 1);
    EXPECT_EQ(plain.tree.quadRecords[0].materialKey, -1);
}

TEST(QuadNatural, TextureMappingDecidesAndNearUnitRectanglesSnap)
{
    // Corner texture coordinates of the two triangles of Rectangle(0, 0, 2, 1), six per triangle.
    struct Case {
        const char* name;
        std::vector<float> coords;  // (s, t) per corner, three corners per triangle
        int quads;
        float rect[4];
        int swap;
    };
    const Case cases[] = {
        {"s along x, t along y", {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1}, 1, {0, 0, 1, 1}, 0},
        {"slightly off the unit square", {0.003f, 0, 1, 0, 1, 1, 0.003f, 0, 1, 1, 0.003f, 1}, 1, {0, 0, 1, 1}, 0},
        {"a repeat", {2, 0, 4, 0, 4, 3, 2, 0, 4, 3, 2, 3}, 1, {2, 0, 4, 3}, 0},
        {"s along y", {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0}, 1, {0, 0, 1, 1}, 1},
        {"a mapping that bends", {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0.7f, 1}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        TestMesh m;
        KxWorld world;
        Rectangle(m, 0, 0, 2, 1);
        std::vector<float> coords = c.coords;
        std::vector<int> index = {0, 0, 0, 0, 0, 1, 2, 0, 3, 4, 5, 0};
        KxWMesh mapping = Mapping(coords, index);
        AssignMaterials(world, {0, 0}, &mapping);
        RunNatural(m, world);
        ASSERT_EQ(m.tree.quadRecordCount, c.quads) << c.name;
        if (c.quads == 0) continue;
        const QuadRecord& q = m.tree.quadRecords[0];
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q.texRect[i], c.rect[i], 1e-6f) << c.name << " " << i;
        EXPECT_EQ(q.texSwap, c.swap) << c.name;
        if (c.rect[2] == 1) {
            EXPECT_EQ(q.texRect[2], 1.0f) << c.name;  // snapped exactly
        }
    }
}

TEST(QuadNatural, IncompleteTextureDataCountsAsNone)
{
    // Indices past the coordinate array: the pair is still a quad, without a texture rectangle.
    TestMesh m;
    KxWorld world;
    Rectangle(m, 0, 0, 2, 1);
    std::vector<float> coords = {0, 0, 1, 0, 1, 1};
    std::vector<int> index = {0, 0, 0, 0, 0, 1, 2, 0, 0, 2, 99, 0};
    KxWMesh mapping = Mapping(coords, index);
    AssignMaterials(world, {0, 0}, &mapping);
    RunNatural(m, world);
    ASSERT_EQ(m.tree.quadRecordCount, 1);
    for (float x : m.tree.quadRecords[0].texRect) EXPECT_EQ(x, 0.0f);
}

TEST(QuadNatural, AFullArrayIsReported)
{
    TestMesh m;
    KxWorld world;
    for (int i = 0; i < 4; ++i) Rectangle(m, float(2 * i), 0, float(2 * i + 1), 1);
    EXPECT_EQ(RunNatural(m, world, 3), 0);
    EXPECT_EQ(m.tree.quadRecordCount, 3);
}

}  // namespace
