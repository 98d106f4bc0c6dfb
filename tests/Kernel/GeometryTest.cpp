// The builder's small geometric tests against closed forms and hand-worked cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/Kernel/BuilderGeometry.h"

namespace {

using Vec3f = KxVec3<float>;
using Vec3d = KxVec3<double>;
using Boxd = TKxBox<double>;

TEST(Geometry, SegmentIntersect2DSnapsEndsAndRejectsTouching)
{
    double r = 0, s = 0;
    // Crossing in the middle of both.
    EXPECT_EQ(SegmentIntersect2D(KxPoint2f{0, 0}, KxPoint2f{2, 2}, KxPoint2f{0, 2}, KxPoint2f{2, 0}, r, s), 1);
    EXPECT_DOUBLE_EQ(r, 0.5);
    EXPECT_DOUBLE_EQ(s, 0.5);
    // Meeting at an end: no crossing, with the parameters exactly on the ends.
    EXPECT_EQ(SegmentIntersect2D(KxPoint2f{0, 0}, KxPoint2f{1, 1}, KxPoint2f{1, 1}, KxPoint2f{2, 0}, r, s), 0);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(s, 0.0);
    // Parallel.
    EXPECT_EQ(SegmentIntersect2D(KxPoint2f{0, 0}, KxPoint2f{1, 0}, KxPoint2f{0, 1}, KxPoint2f{1, 1}, r, s), 0);
    EXPECT_EQ(r, DBL_MAX);
    EXPECT_EQ(s, DBL_MAX);
    // The double form agrees on a crossing of double coordinates.
    EXPECT_EQ(SegmentIntersect2D(KxPoint2d{0, 0}, KxPoint2d{0.3, 0.3}, KxPoint2d{0, 0.3}, KxPoint2d{0.3, 0}, r, s), 1);
    EXPECT_DOUBLE_EQ(r, 0.5);
}

TEST(Geometry, PointInPolygonCountsTheBoundaryAsInside)
{
    const Vec3f triangle[3] = {{0, 0, 7}, {2, 0, 7}, {1, 2, 7}};
    auto inside = [&](float u, float w, int skip = -1) {
        return PointInPolygon2D(KxPoint2f{u, w}, triangle, 3, 0, 1, skip);
    };
    EXPECT_EQ(inside(1, 1), 1);
    EXPECT_EQ(inside(0, 0), 1);
    EXPECT_EQ(inside(2, 0), 1);
    EXPECT_EQ(inside(1, 0), 1);     // on the horizontal edge
    EXPECT_EQ(inside(0.5f, 1), 1);  // on a slanted edge
    EXPECT_EQ(inside(1, 2), 0);     // the apex lies in the half-open range of neither edge
    EXPECT_EQ(inside(3, 1), 0);
    EXPECT_EQ(inside(1, -0.5f), 0);
    // A square without one corner is the triangle of the three others.
    const Vec3f square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    EXPECT_EQ(PointInPolygon2D(KxPoint2f{1.8f, 1.8f}, square, 4, 0, 1, -1), 1);
    EXPECT_EQ(PointInPolygon2D(KxPoint2f{1.8f, 1.8f}, square, 4, 0, 1, 2), 0);
    EXPECT_EQ(PointInPolygon2D(KxPoint2f{0.5f, 0.5f}, square, 4, 0, 1, 2), 1);
    EXPECT_EQ(PointInPolygon2D(KxPoint2f{0, 0}, square, 0, 0, 1, -1), 0);
}

TEST(Geometry, ClipEdgeToBoxEntersFromTheStart)
{
    const Boxd box{{0, 0, 0}, {1, 1, 1}};
    Vec3d point{0, 0, 0};
    int hit = -1;
    // A general segment enters through the x = 0 face.
    EXPECT_EQ(ClipEdgeToBox(Vec3f{-1, 0.25f, 0.5f}, Vec3f{1, 0.75f, 0.5f}, box, point, hit), 1);
    EXPECT_DOUBLE_EQ(point.x, 0);
    EXPECT_DOUBLE_EQ(point.y, 0.5);
    EXPECT_EQ(hit, -1);  // written only for axis-parallel segments
    // One that only grazes the box at its far end returns that end.
    EXPECT_EQ(ClipEdgeToBox(Vec3f{2, 0.5f, 0.5f}, Vec3f{1, 0.7f, 0.6f}, box, point, hit), 1);
    EXPECT_EQ(point, (Vec3d{1, double(0.7f), double(0.6f)}));
    // A segment that starts inside is not clipped.
    EXPECT_EQ(ClipEdgeToBox(Vec3f{0.5f, 0.5f, 0.5f}, Vec3f{2, 0.6f, 0.7f}, box, point, hit), 0);
    // Axis-parallel: the entry is on the near face, and hit tells whether it reaches.
    EXPECT_EQ(ClipEdgeToBox(Vec3f{0.5f, 3, 0.5f}, Vec3f{0.5f, -1, 0.5f}, box, point, hit), 1);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(point, (Vec3d{0.5, 1, 0.5}));
    EXPECT_EQ(ClipEdgeToBox(Vec3f{1.5f, 3, 0.5f}, Vec3f{1.5f, -1, 0.5f}, box, point, hit), 0);
    EXPECT_EQ(hit, 0);
    // A segment that passes beside the box.
    EXPECT_EQ(ClipEdgeToBox(Vec3f{-1, 2, 0.5f}, Vec3f{2, 1.5f, 0.5f}, box, point, hit), 0);
}

TEST(Geometry, SegmentTriangleIntersectIsTheLineTest)
{
    const Vec3d p0{0, 0, 0}, p1{4, 0, 0}, p2{0, 4, 0};
    double t = 0, u = 0, v = 0, det = 0;
    // The line x = 1, y = 2 along z meets the plane at z = 0, far behind the origin.
    EXPECT_EQ(SegmentTriangleIntersect(Vec3d{1, 2, 5}, Vec3d{0, 0, 1}, p0, p1, p2, t, u, v, det), 1);
    EXPECT_DOUBLE_EQ(t, -5);
    EXPECT_DOUBLE_EQ(u, 0.25);
    EXPECT_DOUBLE_EQ(v, 0.5);
    EXPECT_EQ(SegmentTriangleIntersect(Vec3d{3, 3, 5}, Vec3d{0, 0, 1}, p0, p1, p2, t, u, v, det), 0);
    // Parallel to the triangle: a miss, with det 0.
    EXPECT_EQ(SegmentTriangleIntersect(Vec3d{1, 1, 0}, Vec3d{1, 0, 0}, p0, p1, p2, t, u, v, det), 0);
    EXPECT_EQ(det, 0);
}

TEST(Geometry, AreaAndPower)
{
    // Half the length of the cross product, to the precision of one Newton step.
    const Vec3f corners[3] = {{1, 2, 3}, {4, 6, 3}, {1, 2, 8}};  // legs 5 and 5 at a right angle
    EXPECT_NEAR(TriangleArea(corners), 12.5, 12.5 * 1e-6);
    const Vec3f line[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    EXPECT_EQ(TriangleArea(line), 0);

    EXPECT_EQ(IntPower(64, 2), 4096);
    EXPECT_EQ(IntPower(3, 5), 243);
    EXPECT_EQ(IntPower(-2, 3), -8);
    EXPECT_EQ(IntPower(7, 0), 1);
    EXPECT_EQ(IntPower(2, -1), 0);
    EXPECT_EQ(IntPower(-1, -3), -1);
    EXPECT_EQ(IntPower(0, -2), 0);
}

TEST(Geometry, BoxesOfTriangleLists)
{
    const std::vector<Vec3f> vertices = {{0, 0, 0}, {1, 2, 3}, {-1, 5, 1}, {4, 4, 4}, {2, -3, 0.5f}, {9, 9, 9}};
    const std::vector<int> indices = {0, 1, 2, 0, 3, 4, 1, 0, 5, 5, 5, 0};
    const MeshView mesh(vertices.data(), indices.data());
    AlignedIntArray list;
    list.push_back(1);

    TKxBox<double> whole;
    TriangleListBoxD(whole, list, mesh);
    EXPECT_EQ(whole, (TKxBox<double>{{1, -3, 0.5}, {4, 4, 4}}));

    // Clipped to a cell whose bounds are no floats: rounded outwards, never inwards.
    const Boxd cell{{1.5, 0.1, -1}, {3.3, 10, 3.7}};
    TKxBox<float> clipped;
    ClippedTriangleListBox(clipped, list, mesh, cell);
    EXPECT_EQ(clipped.min.x, 1.5f);
    EXPECT_LE(double(clipped.min.y), 0.1);
    EXPECT_GT(double(std::nextafter(clipped.min.y, 1.0f)), 0.1);
    EXPECT_GE(double(clipped.max.x), 3.3);
    EXPECT_LT(double(std::nextafter(clipped.max.x, 0.0f)), 3.3);
    EXPECT_EQ(clipped.max.y, 4.0f);
    EXPECT_EQ(clipped.min.z, 0.5f);
    EXPECT_GE(double(clipped.max.z), 3.7);

    AlignedIntArray empty;
    ClippedTriangleListBox(clipped, empty, mesh, cell);
    EXPECT_EQ(clipped.min.x, 3.4028234663852886e38f);
    EXPECT_EQ(clipped.max.x, -3.4028234663852886e38f);

    TKxBox<float> a{{0, 0, 0}, {1, 1, 1}}, b{{0, -1, 0}, {1, 1, 2}};
    EXPECT_EQ(BoxInsideBox(a, b), 1);
    EXPECT_EQ(BoxInsideBox(b, a), 0);
    Boxd out;
    IntersectBoxes(Boxd{{0, 0, 0}, {2, 2, 2}}, out, Boxd{{1, -1, 1}, {3, 1, 3}});
    EXPECT_EQ(out, (Boxd{{1, 0, 1}, {2, 1, 2}}));
}

TEST(Geometry, TextureAndVertexRelations)
{
    // Texture s grows along the second in-plane axis of the plane z = 0 (y), t along x.
    const Vec3f corners[3] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
    const float swapped[6] = {0, 0, 0, 0.5f, 1, 0};
    int swap = 0;
    EXPECT_EQ(TextureAlignmentTest(swap, 2, corners, swapped, 1e-6f), 1);
    EXPECT_EQ(swap, 1);
    const float straight[6] = {0, 0, 0.5f, 0, 0, 1};
    swap = 0;
    EXPECT_EQ(TextureAlignmentTest(swap, 2, corners, straight, 1e-6f), 1);
    EXPECT_EQ(swap, 0);
    const float skewed[6] = {0, 0, 0.5f, 0.5f, 0, 1};
    swap = 0;
    EXPECT_EQ(TextureAlignmentTest(swap, 2, corners, skewed, 1e-6f), 0);

    float weights[2] = {-1, -1};
    Barycentric2D(weights, 0, 1, corners[0], corners[1], corners[2], KxPoint2f{0.5f, 1});
    EXPECT_FLOAT_EQ(weights[0], 0.5f);   // 1 - 0.5 / 2 - 1 / 4
    EXPECT_FLOAT_EQ(weights[1], 0.25f);  // 0.5 / 2
    Barycentric2D(weights, 0, 2, corners[0], corners[1], corners[2], KxPoint2f{0.5f, 1});
    EXPECT_EQ(weights[0], 0);  // no area in (x, z): no weights
    EXPECT_EQ(weights[1], 0);

    const Vec3f a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    EXPECT_EQ(CompareEdges(a, b, a, b), 1);
    EXPECT_EQ(CompareEdges(a, b, b, a), -1);
    EXPECT_EQ(CompareEdges(a, b, a, c), 0);
    EXPECT_EQ(SameCorners(a, b, c, c, a, b), 1);
    EXPECT_EQ(SameCorners(a, b, c, c, a, a), 0);
    EXPECT_EQ(SameVertexSet(3, 1, 2, 2, 3, 1), 1);
    EXPECT_EQ(SameVertexSet(3, 1, 2, 2, 3, 3), 0);
    EXPECT_EQ(SameVertexSet(1, 2, 3, 0, 2, 4), 0);  // equal sums, different sets
    EXPECT_EQ(SameVertexSet(INT_MAX, INT_MAX, 1, INT_MAX, 1, INT_MAX), 1);  // sums beyond int
    EXPECT_EQ(EdgeCross2D(a, b, a, c, 0, 1), 0);
    EXPECT_EQ(Cross2D(KxPoint2f{0, 0}, KxPoint2f{2, 0}, KxPoint2f{0, 0}, KxPoint2f{0, 3}), 6);

    struct Case {
        Vec3f corners[3];
        int expected;
    };
    const Case segments[] = {
        {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, 0},  // two legs on the axes: two equalities
        {{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, 1},  // collapses to a segment: four
        {{{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, 0},  // a point: six
    };
    for (const Case& segment : segments) EXPECT_EQ(ProjectsToAxisSegment(segment.corners, 0, 1), segment.expected);
}

TEST(Geometry, MeanProjectedAreaRatio)
{
    // One triangle in a 2 x 1 x 1 box: face areas 1 (x), 2 (y), 2 (z); h = (2 - 1) / 2.
    const std::vector<Vec3f> vertices = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    const std::vector<int> indices = {0, 1, 2, 0};
    AlignedIntArray list;
    list.push_back(0);
    const Boxd box{{0, 0, 0}, {2, 1, 1}};
    // Projected areas: along x 0, along y 0, along z 1. Ratios (0.25 + area) / face:
    // 0.25, 0.125, 0.625: the mean of one triangle's best is 0.125.
    EXPECT_FLOAT_EQ(MeanProjectedAreaRatio(list, MeshView(vertices.data(), indices.data()), box), 0.125f);
}

TEST(Geometry, CurrentObjectTextureData)
{
    KxWorld world;
    EXPECT_EQ(CurrentObjectTexCoords(world), nullptr);
    EXPECT_EQ(CurrentObjectTexIndexRecords(world), nullptr);

    float coords[4] = {0, 0, 1, 1};
    int guardOnly[4] = {0, 0, 0, 0};
    KxWMesh mesh;
    mesh.texCoords = coords;
    mesh.texCoordCount = 2;
    mesh.texIndex = guardOnly;
    mesh.texIndexCount = 4;
    const int materials[1] = {0};
    world.AddObject(materials, 1, &mesh);
    EXPECT_EQ(CurrentObjectTexCoords(world), coords);
    EXPECT_EQ(CurrentObjectTexIndexRecords(world), nullptr);

    int records[8] = {0, 0, 0, 0, 0, 1, 0, 0};
    mesh.texIndex = records;
    mesh.texIndexCount = 8;
    world.AddObject(materials, 1, &mesh);
    world.defaultObject = 1;
    EXPECT_EQ(CurrentObjectTexIndexRecords(world), records + 4);
    world.defaultObject = 5;  // no such object
    EXPECT_EQ(CurrentObjectTexCoords(world), nullptr);
}

}  // namespace
