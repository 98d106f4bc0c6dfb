// Faces covered by coplanar triangles: walls, a wall with a window, the same wall closed.
#include <gtest/gtest.h>

#include <vector>

#include "kxtrace/Kernel/BuilderGeometry.h"

namespace {

using Vec3f = KxVec3<float>;
using Boxd = TKxBox<double>;

/// Triangles given by 2-D corners in the plane `axis` = `plane`.
class Wall {
public:
    Wall(int axis, float plane) : axis_(axis), plane_(plane) {}

    Wall& Add(std::initializer_list<std::pair<float, float>> corners)
    {
        for (auto [s, t] : corners) {
            Vec3f p{0, 0, 0};
            p[axis_] = plane_;
            p[InPlaneU(axis_)] = s;
            p[InPlaneV(axis_)] = t;
            Vertex(p);
        }
        return *this;
    }
    /// A triangle anywhere, as 3-D corners.
    Wall& Add3(Vec3f a, Vec3f b, Vec3f c)
    {
        Vertex(a), Vertex(b), Vertex(c);
        return *this;
    }

    int Coverage(const Boxd& box)
    {
        list.clear();
        for (int t = 0; t < static_cast<int>(indices_.size() / 4); ++t) list.push_back(t);
        return FlatCellCoverage(View(), box, list);
    }
    std::vector<int> Entries() const { return {list.begin(), list.end()}; }
    MeshView View() const { return {vertices_.data(), indices_.data()}; }

    AlignedIntArray list;

private:
    void Vertex(const Vec3f& p)
    {
        vertices_.push_back(p);
        if (vertices_.size() % 3 == 0) {
            int first = static_cast<int>(vertices_.size()) - 3;
            indices_.insert(indices_.end(), {first, first + 1, first + 2, 0});
        }
    }

    int axis_;
    float plane_;
    std::vector<Vec3f> vertices_;
    std::vector<int> indices_;
};

constexpr int kMinZ = 1 << 4, kMaxZ = 1 << 5;

/// A 3 x 3 wall in the plane x = 0 with the opening [1, 2] x [1, 2], framed by 8 triangles.
void AddFrame(Wall& wall)
{
    wall.Add({{0, 0}, {3, 0}, {2, 1}}).Add({{0, 0}, {2, 1}, {1, 1}});
    wall.Add({{3, 0}, {3, 3}, {2, 2}}).Add({{3, 0}, {2, 2}, {2, 1}});
    wall.Add({{3, 3}, {0, 3}, {1, 2}}).Add({{3, 3}, {1, 2}, {2, 2}});
    wall.Add({{0, 3}, {0, 0}, {1, 1}}).Add({{0, 3}, {1, 1}, {1, 2}});
}

TEST(Coverage, WallWithAWindowIsOpenAndClosedIsCovered)
{
    const Boxd face{{0, 0, 0}, {0, 3, 3}};
    Wall open(0, 0);
    AddFrame(open);
    EXPECT_EQ(open.Coverage(face), 0);

    // A frame triangle twice over does not fill the opening.
    Wall doubled(0, 0);
    AddFrame(doubled);
    doubled.Add({{2, 1}, {0, 0}, {3, 0}});
    EXPECT_EQ(doubled.Coverage(face), 0);

    Wall closed(0, 0);
    AddFrame(closed);
    closed.Add({{1, 1}, {2, 1}, {2, 2}}).Add({{1, 1}, {2, 2}, {1, 2}});
    EXPECT_EQ(closed.Coverage(face), 0b11);
    // A cell that holds the wall as its min-x face: only that bit.
    EXPECT_EQ(closed.Coverage(Boxd{{0, 0, 0}, {5, 3, 3}}), 0b01);
}

TEST(Coverage, FlatCellCoveredByTwoTriangles)
{
    const Boxd cell{{0, 0, 0}, {2, 1, 0}};
    // Exactly the rectangle; then with a stray triangle in the plane that plays no part.
    Wall wall(2, 0);
    wall.Add({{0, 0}, {2, 0}, {2, 1}}).Add({{0, 0}, {2, 1}, {0, 1}});
    EXPECT_EQ(wall.Coverage(cell), kMinZ | kMaxZ);
    wall.Add({{5, 5}, {6, 5}, {5, 6}});
    EXPECT_EQ(wall.Coverage(cell), kMinZ | kMaxZ);
    EXPECT_EQ(wall.Entries(), (std::vector<int>{0, 1, -1}));
}

// A 2 x 2 face tiled exactly by ten triangles, in an order where a triangle that fills a notch
// of the growing polygon is met first by the edge scan: it shares an edge with the polygon and
// its third corner is on the polygon already. Absorbed without closing the notch, it would
// leave the polygon short of the face for good, and a covered face would count as open.
TEST(Coverage, ATriangleMetAtANotchClosesIt)
{
    const Boxd cell{{0, 0, 0}, {2, 2, 0}};
    Wall wall(2, 0);
    wall.Add({{1, 1}, {1, 2}, {0, 1}}).Add({{0, 2}, {0, 1}, {1, 2}}).Add({{1, 1}, {1, 2}, {2, 1}});
    wall.Add({{1, 0}, {2, 1}, {2, 0}}).Add({{1, 2}, {2, 2}, {2, 1}}).Add({{0.5f, 0.5f}, {0, 0}, {1, 0}});
    wall.Add({{0, 1}, {0, 0}, {0.5f, 0.5f}}).Add({{0.5f, 0.5f}, {1, 1}, {0, 1}});
    wall.Add({{1, 1}, {0.5f, 0.5f}, {1, 0}}).Add({{1, 1}, {2, 1}, {1, 0}});
    EXPECT_EQ(wall.Coverage(cell), kMinZ | kMaxZ);
    EXPECT_EQ(wall.Entries(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Coverage, MaxFaceOfASolidCellLeavesTheListAlone)
{
    const Boxd cell{{0, 0, 0}, {2, 1, 1}};
    Wall wall(2, 1);
    wall.Add({{0, 0}, {2, 0}, {2, 1}}).Add({{0, 0}, {2, 1}, {0, 1}});
    wall.Add3({0.5f, 0.5f, 0.2f}, {1.5f, 0.5f, 0.3f}, {1, 0.8f, 0.6f});
    EXPECT_EQ(wall.Coverage(cell), kMaxZ);
    EXPECT_EQ(wall.Entries(), (std::vector<int>{0, 1, 2}));
}

// Two triangles of the upper half meet the diagonal of the lower one only in collinear
// parts of their edges; the T-junction joins them, and the notch at the midpoint is filled.
TEST(Coverage, TJunctionJoinsTriangles)
{
    const Boxd cell{{0, 0, 0}, {2, 1, 0}};
    Wall wall(2, 0);
    wall.Add({{0, 0}, {2, 0}, {2, 1}});
    wall.Add({{0, 0}, {1, 0.5f}, {0, 1}});
    wall.Add({{1, 0.5f}, {2, 1}, {0, 1}});
    EXPECT_EQ(wall.Coverage(cell), kMinZ | kMaxZ);
}

TEST(Coverage, GapsAndLimits)
{
    const Boxd cell{{0, 0, 0}, {2, 1, 0}};
    // A strip along the bottom edge is left open.
    Wall gap(2, 0);
    gap.Add({{0, 0.01f}, {2, 0.01f}, {2, 1}}).Add({{0, 0.01f}, {2, 1}, {0, 1}});
    EXPECT_EQ(gap.Coverage(cell), 0);

    // A notch cut into the border between x = 0.5 and 1.
    Wall notch(2, 0);
    notch.Add({{0, 0}, {0.5f, 0}, {0, 1}}).Add({{0.5f, 0}, {0.75f, 0.2f}, {0, 1}});
    notch.Add({{0.75f, 0.2f}, {1, 0}, {2, 1}}).Add({{1, 0}, {2, 0}, {2, 1}});
    notch.Add({{0.75f, 0.2f}, {2, 1}, {0, 1}});
    EXPECT_EQ(notch.Coverage(cell), 0);

    // More triangles than the test takes on: not covered, without a look.
    Wall many(2, 0);
    many.Add({{0, 0}, {2, 0}, {2, 1}}).Add({{0, 0}, {2, 1}, {0, 1}});
    for (int i = 0; i < 499; ++i) many.Add({{5, 5}, {6, 5}, {5, 6}});
    EXPECT_EQ(many.Coverage(cell), 0);
    EXPECT_EQ(many.list[0], 0);

    Wall none(2, 0);
    EXPECT_EQ(none.Coverage(cell), 0);
}

TEST(Coverage, AxisAlignedTriangleClass)
{
    Wall mesh(0, 0);
    mesh.Add3({2, 0, 0}, {2, 1, 0}, {2, 0, 1});     // x = 2
    mesh.Add3({2, 5, 0}, {2, 5, 1}, {2, 5, 3});     // x = 2 and y = 5: x is tested first
    mesh.Add3({0, 3, 0}, {1, 3, 0}, {0, 3, 1});     // y = 3
    mesh.Add3({0, 0, 4}, {1, 0, 4}, {0, 1, 4});     // z = 4
    mesh.Add3({0, 0, 0}, {1, 0, 0.1f}, {0, 1, 0});  // tilted
    mesh.Coverage(Boxd{{0, 0, 0}, {1, 1, 1}});
    const int expected[] = {1, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(AxisAlignedTriangleClass(mesh.View(), mesh.list, i), expected[i]) << i;
}

}  // namespace
