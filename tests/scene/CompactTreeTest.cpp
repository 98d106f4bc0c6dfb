// The compact tree written from a hand-made cell tree, against the layout worked by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"
#include "SceneFixtures.h"

namespace {

using namespace scene_test;

TEST(CompactTree, PairsPlaneRecordsLeavesAndHeadersLieWhereTheLayoutPutsThem)
{
    KxWorld world;
    KxSceneKDTree tree;
    FillMesh(tree, {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {{0, 1, 2}, {2, 1, 0}});

    // root: x < 0.5 | x >= 0.5 (empty); left: y < 0.25 (two triangles) | y >= 0.25 (empty
    // behind surfaces), with a plane record.
    auto* root = new KDTreeCell;
    KDTreeCell* halves = Split(*root, 0, 0.5);
    KDTreeCell* quarters = Split(halves[0], 1, 0.25);
    const float meta[8] = {0, 1, 0, 0, 0.125f, 0.0625f, 0.25f, 0.5f};
    std::memcpy(halves[0].meta, meta, sizeof meta);
    halves[0].number = 7;
    MakeLeaf(quarters[0], {0, 1}, {{0, 0, 0}, {0.5f, 0.25f, 1}});
    quarters[0].number = 9;
    MakeLeaf(quarters[1], {}, {});
    quarters[1].emptyFlag = 1;
    MakeLeaf(halves[1], {}, {});
    ASSERT_EQ(TransformCells(tree, world, root), KxSceneKDTree::BuildOutcome::kInMemory);

    // Nodes: root at 0, 8 unwritten bytes, the root's pair at 16, the plane record at 32 and
    // the left child's pair at 64; the item area starts at 80.
    EXPECT_EQ(tree.nodeBytes, 8 + 5 * 8 + 32);
    EXPECT_EQ(tree.itemBytes, 56 + 2 * 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(tree.nodeBlock);
    const KxKDTreeNode* node = tree.nodeBlock;
    EXPECT_EQ(node[0].word0, 16);
    EXPECT_EQ(node[0].word1, std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(node[1].word0, 0);
    EXPECT_EQ(node[1].word1, 0u);
    const KxKDTreeNode& left = node[2];
    EXPECT_EQ(left.word0, (64 - 16) | 1 | KxKDTreeNode::kMetaBit);
    EXPECT_EQ(left.Split(), 0.25f);
    EXPECT_EQ(node[3].word0, KxKDTreeNode::kEmptyLeaf);

    const MetaRecord* record = MetaOf(&left);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(record) - bytes, 32);
    EXPECT_EQ(record->normal[1], 1.0f);
    EXPECT_EQ(record->number, 7);
    EXPECT_EQ(record->words[3], 0.5f);

    const KxKDTreeNode* leaf = left.Left();
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(leaf) - bytes, 64);
    EXPECT_EQ(leaf->word0, -(80 + 56 - 64));
    EXPECT_EQ(leaf->LeafCount(), 2);
    EXPECT_EQ(leaf->Items()[0], 0);
    EXPECT_EQ(leaf->Items()[1], 1);
    const LeafHeader* header = HeaderOf(leaf);
    EXPECT_EQ(header->meta.number, 9);
    EXPECT_EQ(header->meta.words[3], -1.0f);
    const float box[6] = {0, 0, 0, 0.5f, 0.25f, 1};
    EXPECT_EQ(std::memcmp(header->box, box, sizeof box), 0);
    EXPECT_EQ(left.Right()->word0, KxKDTreeNode::kEmptyBehindSurfaces);

    // Records and normals follow for both triangles; the guard answers misses.
    EXPECT_EQ(tree.faceNormalCount, 2);
    EXPECT_EQ(tree.faceNormals[-1], (KxVec3<float>{1, 0, 0}));
    EXPECT_EQ(tree.records[1].tri.colour, -1);
}

}  // namespace
