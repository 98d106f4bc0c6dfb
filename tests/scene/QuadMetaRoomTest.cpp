// Rooms built with rectangle and plane occluders: walls become quads and plane records,
// while a window, a gap and a change of material stay what they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"
#include "SceneFixtures.h"
#include "scene/QuadTestSupport.h"

namespace {

constexpr int kGrid = 4;     // squares per wall side
constexpr float kSide = 8;   // the room is [0, 8]^3

/// A room whose six walls are grids of squares, two triangles each. The wall x = 0 has a
/// window (two squares left out); the wall y = 8 is two materials, split at x = 4; the
/// ceiling has a gap of a quarter square along one side. Materials: 0 plain, 1 and 2 coloured.
struct Room {
    std::vector<KxVec3f> vertices;
    std::vector<std::array<int, 3>> triangles;
    std::vector<int> materials;

    Room()
    {
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) Wall(axis, side);
        SlantedScreen();
    }

    /// A screen x = 2 + z / 2 across the room, from wall to wall, that no cell face holds;
    /// it has a window of one square.
    void SlantedScreen()
    {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < kGrid; ++j) {
                if (i == 1 && j == 1) continue;
                float y0 = kSide * float(i) / 2, y1 = y0 + kSide / 2;
                float z0 = kSide * float(j) / kGrid, z1 = z0 + kSide / kGrid;
                int a = Vertex({2 + z0 / 2, y0, z0}), b = Vertex({2 + z0 / 2, y1, z0});
                int c = Vertex({2 + z1 / 2, y1, z1}), d = Vertex({2 + z1 / 2, y0, z1});
                triangles.push_back({a, b, c});
                triangles.push_back({a, c, d});
                materials.insert(materials.end(), {0, 0});
            }
    }

    int Vertex(const KxVec3f& p)
    {
        for (std::size_t i = 0; i < vertices.size(); ++i)
            if (vertices[i] == p) return static_cast<int>(i);
        vertices.push_back(p);
        return static_cast<int>(vertices.size()) - 1;
    }

    void Wall(int axis, int side)
    {
        int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
        float step = kSide / kGrid;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                if (axis == 0 && side == 0 && i == 1 && (j == 1 || j == 2)) continue;  // the window
                float u0 = float(i) * step, u1 = u0 + step, v0 = float(j) * step, v1 = v0 + step;
                if (axis == 2 && side == 1 && i == kGrid - 1) u1 -= step / 4;  // the ceiling's gap
                int material = axis == 1 && side == 1 ? (u0 < kSide / 2 ? 1 : 2) : 0;
                auto at = [&](float a, float b) {
                    KxVec3f p;
                    p[axis] = side ? kSide : 0;
                    p[u] = a;
                    p[v] = b;
                    return Vertex(p);
                };
                int a = at(u0, v0), b = at(u1, v0), c = at(u1, v1), d = at(u0, v1);
                triangles.push_back({a, b, c});
                triangles.push_back({a, c, d});
                materials.insert(materials.end(), {material, material});
            }
    }
};

/// A tree built from the room with the given switches, and the world it was built in.
struct RoomTree {
    KxWorld world;
    KxSceneKDTree tree;
    kxtest::TestMesh mesh;  // the room's triangles, for coverage checks
    scene_test::ScratchFile file;
    bool built = false;

    RoomTree(const std::vector<std::string>& switches, const std::string& name) : file(name + ".kdf")
    {
        Room room;
        KxWMaterial plain, red, blue;
        red.red = 1, red.green = 0.2f, red.blue = 0.2f;
        blue.red = 0.2f, blue.green = 0.2f, blue.blue = 1;
        world.AddMaterial(plain);
        world.AddMaterial(red);
        world.AddMaterial(blue);
        world.AddObject(room.materials.data(), static_cast<int>(room.materials.size()));
        for (const std::string& s : switches) world.parser.AddSetting(s);
        scene_test::FillMesh(tree, room.vertices, room.triangles);
        for (const auto& t : room.triangles) mesh.Triangle(room.vertices[t[0]], room.vertices[t[1]], room.vertices[t[2]]);
        built = tree.Build(file.c_str(), "room", world, 1);
    }
};

/// Walks the compact tree with each node's cell box.
void Walk(const KxKDTreeNode* node, const KxBoxf& box,
          const std::function<void(const KxKDTreeNode*, const KxBoxf&)>& visit)
{
    visit(node, box);
    if (!node->IsInner()) return;
    KxBoxf below = box, above = box;
    below.max[node->Axis()] = above.min[node->Axis()] = node->Split();
    Walk(node->Left(), below, visit);
    Walk(node->Right(), above, visit);
}

std::set<int> SubtreeTriangles(const KxKDTreeNode* node)
{
    std::set<int> out;
    Walk(node, {}, [&](const KxKDTreeNode* n, const KxBoxf&) {
        if (n->IsLeaf() && n->IsTriangleLeaf())
            for (int i = 0; i < n->LeafCount(); ++i) out.insert(n->Items()[i]);
    });
    return out;
}

/// Every sample point of every used quad lies on a room triangle of the quad's colour.
void ExpectQuadsOnTriangles(const RoomTree& r, const char* what)
{
    const KxSceneKDTree& t = r.tree;
    for (int q = 0; q < t.quadsUsed; ++q) {
        const TriAccelQuad& quad = t.records[t.triangleCount + q].quad;
        for (int a = 0; a <= 8; ++a)
            for (int b = 0; b <= 8; ++b) {
                double p[3];
                p[quad.k] = static_cast<double>(quad.position);
                p[quad.u] = double(quad.uMin) + (double(quad.uMax) - double(quad.uMin)) * a / 8;
                p[quad.v] = double(quad.vMin) + (double(quad.vMax) - double(quad.vMin)) * b / 8;
                bool covered = false;
                for (int i = 0; i < t.triangleCount && !covered; ++i)
                    covered = t.records[i].tri.colour == quad.materialKey && kxtest::OnTriangle(r.mesh, i, p);
                EXPECT_TRUE(covered) << what << ": quad " << q << " at " << p[0] << ", " << p[1] << ", " << p[2];
            }
    }
}

/// Every plane record's span holds every point of its cell's triangles inside the cell.
int ExpectSpansHoldTheirTriangles(const RoomTree& r, const char* what)
{
    int records = 0;
    Walk(r.tree.nodeBlock, r.tree.box, [&](const KxKDTreeNode* n, const KxBoxf& box) {
        const MetaRecord* m = nullptr;
        if (n->IsInner() && n->HasMeta()) m = MetaOf(n);
        if (n->IsLeaf() && n->IsTriangleLeaf() && HeaderOf(n)->meta.words[3] >= 0) m = &HeaderOf(n)->meta;
        if (!m) return;
        records += 1;
        for (int t : SubtreeTriangles(n)) {
            auto c = r.mesh.Corners(t);
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; i + j <= 20; ++j) {
                    KxVec3f p = c[0] * (float(i) / 20) + c[1] * (float(j) / 20) + c[2] * (float(20 - i - j) / 20);
                    bool inside = true;
                    for (int a = 0; a < 3; ++a) inside = inside && box.min[a] <= p[a] && p[a] <= box.max[a];
                    if (!inside) continue;
                    double d = double(m->normal[0]) * double(p.x) + double(m->normal[1]) * double(p.y) +
                               double(m->normal[2]) * double(p.z);
                    EXPECT_LE(std::fabs(d - double(m->words[0])), double(m->words[1]) + 1e-4) << what;
                }
        }
    });
    return records;
}

/// Distance from p to triangle t, in double precision.
double DistanceToTriangle(const kxtest::TestMesh& m, int t, const double p[3])
{
    auto c = m.Corners(t);
    auto sub = [](const double* a, const KxVec3f& b, double* out) {
        for (int k = 0; k < 3; ++k) out[k] = a[k] - double(b[k]);
    };
    // Closest point by brute force over a fine barycentric grid: plenty for a test tolerance.
    double best = HUGE_VAL;
    const int n = 64;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j) {
            double q[3], d[3];
            for (int k = 0; k < 3; ++k)
                q[k] = (double(c[0][k]) * i + double(c[1][k]) * j + double(c[2][k]) * (n - i - j)) / n;
            sub(p, KxVec3f{float(q[0]), float(q[1]), float(q[2])}, d);
            best = std::min(best, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
    return best;
}

/// Every point of a record's wall plane inside its cell lies on one of the cell's triangles:
/// a wall never closes an opening.
void ExpectWallsCoverTheirCells(const RoomTree& r, const char* what)
{
    Walk(r.tree.nodeBlock, r.tree.box, [&](const KxKDTreeNode* n, const KxBoxf& box) {
        const MetaRecord* m = nullptr;
        if (n->IsInner() && n->HasMeta()) m = MetaOf(n);
        if (n->IsLeaf() && n->IsTriangleLeaf() && HeaderOf(n)->meta.words[3] >= 0) m = &HeaderOf(n)->meta;
        if (!m) return;
        std::set<int> tris = SubtreeTriangles(n);
        // Solve the plane for its dominant axis over a grid of the other two.
        int k = 0;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(m->normal[a]) > std::fabs(m->normal[k])) k = a;
        int u = k == 0 ? 1 : 0, v = k == 2 ? 1 : 2;
        // The grid's edge step is the cell's own size: the spacing of the screen's squares.
        double cell = std::fabs(double(r.tree.box.max.y) - double(r.tree.box.min.y)) / 64;
        for (int a = 1; a < 8; ++a)
            for (int b = 1; b < 8; ++b) {
                double p[3];
                p[u] = double(box.min[u]) + (double(box.max[u]) - double(box.min[u])) * a / 8;
                p[v] = double(box.min[v]) + (double(box.max[v]) - double(box.min[v])) * b / 8;
                p[k] = (double(m->words[2]) - double(m->normal[u]) * p[u] - double(m->normal[v]) * p[v]) /
                       double(m->normal[k]);
                if (p[k] < double(box.min[k]) || p[k] > double(box.max[k])) continue;
                double nearest = HUGE_VAL;
                for (int t : tris) nearest = std::min(nearest, DistanceToTriangle(r.mesh, t, p));
                EXPECT_LE(nearest, cell) << what << " at " << p[0] << ", " << p[1] << ", " << p[2];
            }
    });
}

bool AnyQuadCovers(const KxSceneKDTree& t, const KxVec3f& p)
{
    for (int q = 0; q < t.quadsUsed; ++q) {
        const TriAccelQuad& quad = t.records[t.triangleCount + q].quad;
        if (p[quad.k] == quad.position && quad.uMin <= p[quad.u] && p[quad.u] <= quad.uMax &&
            quad.vMin <= p[quad.v] && p[quad.v] <= quad.vMax)
            return true;
    }
    return false;
}

TEST(QuadMetaRoom, WallsBecomeOccludersAndOpeningsStayOpen)
{
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool quads, meta;
    };
    const Case cases[] = {
        {"quads", {"quads"}, true, false},
        {"meta", {"meta"}, false, true},
        {"both", {"quads", "meta"}, true, true},
        {"conservative", {"quads", "meta", "conservative"}, true, true},
    };
    for (const Case& c : cases) {
        RoomTree r(c.switches, c.name);
        ASSERT_TRUE(r.built) << c.name;
        if (c.quads) {
            EXPECT_GT(r.tree.quadsUsed, 0) << c.name;
            ExpectQuadsOnTriangles(r, c.name);
            // The window in x = 0 and the ceiling's gap stay open.
            EXPECT_FALSE(AnyQuadCovers(r.tree, {0, 3, 4})) << c.name;
            EXPECT_FALSE(AnyQuadCovers(r.tree, {7.9f, 4, kSide})) << c.name;
            EXPECT_TRUE(AnyQuadCovers(r.tree, {kSide, 3, 4})) << c.name;  // the opposite wall is whole
        } else {
            EXPECT_EQ(r.tree.quadsUsed, 0) << c.name;
        }
        int records = ExpectSpansHoldTheirTriangles(r, c.name);
        ExpectWallsCoverTheirCells(r, c.name);
        EXPECT_TRUE(c.meta || records == 0) << c.name;

        // The saved file loads back to the same nodes and records.
        KxSceneKDTree loaded;
        loaded.world = &r.world;
        ASSERT_TRUE(loaded.Load(r.file.c_str(), 2)) << c.name;
        ASSERT_EQ(loaded.nodeBytes + loaded.itemBytes, r.tree.nodeBytes + r.tree.itemBytes) << c.name;
        EXPECT_EQ(std::memcmp(loaded.nodeBlock, r.tree.nodeBlock, std::size_t(r.tree.nodeBytes + r.tree.itemBytes)),
                  0)
            << c.name;
        ASSERT_EQ(loaded.quadsUsed, r.tree.quadsUsed) << c.name;
        EXPECT_EQ(std::memcmp(loaded.records, r.tree.records,
                              sizeof(TriAccel) * std::size_t(r.tree.triangleCount + r.tree.quadsUsed)),
                  0)
            << c.name;
    }
}

}  // namespace
