// Trees with rectangle occluders: every quad leaf refers to its quad's one item, the quads
// get records and normals after the triangles, and both build paths store the same file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"
#include "SceneFixtures.h"

namespace {

using namespace scene_test;

/// A closed room: the six inner faces of a box, each cut into n x n squares.
void FillRoom(KxSceneKDTree& tree, int n)
{
    std::vector<KxVec3<float>> v;
    std::vector<std::array<int, 3>> t;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            int u = (axis + 1) % 3, w = (axis + 2) % 3;
            int first = static_cast<int>(v.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    KxVec3<float> p{};
                    p[axis] = side ? 4.0f : 0.0f;
                    p[u] = 4.0f * float(i) / float(n);
                    p[w] = 4.0f * float(j) / float(n);
                    v.push_back(p);
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    int a = first + j * (n + 1) + i;
                    t.push_back({a, a + 1, a + n + 2});
                    t.push_back({a, a + n + 2, a + n + 1});
                }
        }
    FillMesh(tree, v, t);
}

/// Record index of every quad leaf, by the address of its item.
std::map<const int32_t*, int32_t> QuadItems(const KxKDTreeNode* node)
{
    std::map<const int32_t*, int32_t> items;
    std::vector<const KxKDTreeNode*> stack = {node};
    while (!stack.empty()) {
        const KxKDTreeNode* at = stack.back();
        stack.pop_back();
        if (at->IsInner()) {
            stack.push_back(at->Left());
            stack.push_back(at->Right());
        } else if (at->IsQuadLeaf()) {
            items[at->Items()] = at->Items()[0];
        }
    }
    return items;
}

TEST(QuadTree, QuadLeavesShareOneItemPerQuadAndQuadsFollowTheTriangles)
{
    KxWorld world;
    world.parser.AddSetting("quads");
    KxSceneKDTree tree;
    FillRoom(tree, 3);
    ScratchFile file("quad-room.kdf");
    ASSERT_TRUE(tree.Build(file.c_str(), "room", world, 1));
    ASSERT_GT(tree.quadsUsed, 0);

    std::map<const int32_t*, int32_t> items = QuadItems(tree.nodeBlock);
    std::set<int32_t> records;
    for (const auto& [item, record] : items) {
        EXPECT_GE(record, tree.triangleCount);
        EXPECT_LT(record, tree.triangleCount + tree.quadsUsed);
        records.insert(record);
    }
    // One item per quad, however many leaves refer to it, and every quad is used.
    EXPECT_EQ(items.size(), records.size());
    EXPECT_EQ(static_cast<int>(records.size()), tree.quadsUsed);

    ASSERT_EQ(tree.faceNormalCount, tree.triangleCount + tree.quadsUsed);
    for (int q = tree.triangleCount; q < tree.triangleCount + tree.quadsUsed; ++q) {
        const TriAccelQuad& quad = tree.records[q].quad;
        KxVec3<float> axis{0, 0, 0};
        axis[quad.k] = 1;
        EXPECT_EQ(tree.faceNormals[q], axis);
        EXPECT_TRUE(quad.position == 0.0f || quad.position == 4.0f);
        EXPECT_EQ(quad.mark, 1);  // no texture to prepare
    }

    KxSceneKDTree loaded;
    loaded.world = &world;
    ASSERT_TRUE(loaded.Load(file.c_str(), 2));
    EXPECT_EQ(loaded.quadsUsed, tree.quadsUsed);
    EXPECT_EQ(std::memcmp(loaded.records, tree.records, 48 * std::size_t(tree.triangleCount + tree.quadsUsed)), 0);
}

TEST(QuadTree, ConservativeBuildWithQuadsStoresTheOrdinaryFile)
{
    ScratchFile ordinaryFile("quad-ordinary.kdf"), conservativeFile("quad-conservative.kdf");
    auto build = [](const char* path, bool conservative) {
        KxWorld world;
        world.parser.AddSetting("quads");
        if (conservative) world.parser.AddSetting("conservative");
        KxSceneKDTree tree;
        // The host's own face normals do not stop the quads from getting theirs.
        FillRoom(tree, 2);
        tree.EvaluateNT();
        EXPECT_TRUE(tree.Build(path, "room", world, 1));
        return ReadBytes(path);
    };
    std::vector<unsigned char> ordinary = build(ordinaryFile.c_str(), false);
    std::vector<unsigned char> conservative = build(conservativeFile.c_str(), true);
    ASSERT_EQ(ordinary.size(), conservative.size());
    KdfObjectImage image;
    std::memcpy(&image, ordinary.data(), sizeof image);
    ASSERT_GT(image.quadsUsed, 0);
    std::size_t normalsEnd = image.faceNormals + 12 * (std::size_t(image.faceNormalCount) + 1);
    for (std::size_t i = 0; i < ordinary.size(); ++i) {
        if (i >= normalsEnd && i < image.trailerOffset) continue;
        ASSERT_EQ(ordinary[i], conservative[i]) << "byte " << i;
    }
}

TEST(QuadTree, RecordsThatCannotBeMadeAgainAreWrittenFromMemory)
{
    // Building the records straight into the file needs the build's quad array and the
    // vertices: a finished build with quads has neither to hand, so such a save writes the
    // records in memory, and the file is the one the build saved. A loaded tree is one image
    // whose records cannot be made again: asked to, it refuses and leaves the file alone.
    KxWorld world;
    world.parser.AddSetting("quads");
    KxSceneKDTree built;
    FillRoom(built, 2);
    ScratchFile tree("quad-stream.kdf"), copy("quad-stream-copy.kdf");
    ASSERT_TRUE(built.Build(tree.c_str(), "room", world, 1));
    ASSERT_GT(built.quadsUsed, 0);
    ASSERT_TRUE(built.Save(copy.c_str(), "room", false));
    EXPECT_EQ(ReadBytes(copy.path), ReadBytes(tree.path));

    KxSceneKDTree loaded;
    loaded.world = &world;
    ASSERT_TRUE(loaded.Load(tree.c_str(), 1));
    std::remove(copy.c_str());
    EXPECT_FALSE(loaded.Save(copy.c_str(), "room", false));
    EXPECT_FALSE(std::ifstream(copy.path).good());
    EXPECT_TRUE(loaded.Save(copy.c_str(), "room", true));
    EXPECT_EQ(ReadBytes(copy.path), ReadBytes(tree.path));
}

}  // namespace

namespace {

TEST(QuadTree, TreesWithPlaneAndRectangleOccludersLoadBackBothWays)
{
    for (auto settings : {std::vector<const char*>{"meta"}, std::vector<const char*>{"quads", "meta"}}) {
        SCOPED_TRACE(settings.size());
        KxWorld world;
        for (const char* s : settings) world.parser.AddSetting(s);
        KxSceneKDTree tree;
        FillRoom(tree, 4);
        ScratchFile file("occluders.kdf");
        ASSERT_TRUE(tree.Build(file.c_str(), "room", world, 1));
        for (int mode : {1, 2}) {
            KxSceneKDTree loaded;
            loaded.world = &world;
            ASSERT_TRUE(loaded.Load(file.c_str(), mode));
            EXPECT_EQ(std::memcmp(loaded.nodeBlock, tree.nodeBlock, std::size_t(tree.nodeBytes + tree.itemBytes)), 0);
        }
    }
}

}  // namespace
