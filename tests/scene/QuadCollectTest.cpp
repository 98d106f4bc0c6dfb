#include <gtest/gtest.h>

#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "scene/OccluderFixtures.h"

namespace {

using kxtest::Box;
using kxtest::CellTree;

QuadRecord Quad(const KxBoxf& box)
{
    QuadRecord q{};
    q.flatAxis = FlatAxisOfBox(box);
    q.plane = box.min[q.flatAxis];
    for (int a = 0; a < 3; ++a) q.boxMin[a] = box.min[a], q.boxMax[a] = box.max[a];
    q.materialKey = -1;
    return q;
}

/// The maps are process-wide: every test leaves them empty.
struct QuadCollect : ::testing::Test {
    KxSceneKDTree tree;
    void TearDown() override { ClearQuadMaps(); }
    void Register(const QuadRecord& q)
    {
        if (tree.quadRecordCount == tree.quadRecordCapacity) {
            ASSERT_TRUE(tree.ReserveQuadRecords(tree.quadRecordCapacity + 8));
        }
        tree.quadRecords[tree.quadRecordCount] = q;
        RegisterQuad(tree.quadRecords, tree.quadRecordCount++);
    }
};

TEST_F(QuadCollect, FindQuadTakesTheFirstRegisteredQuadThatContainsTheBox)
{
    Register(Quad(Box(0, 0, 2, 1, 1, 2)));  // too small
    Register(Quad(Box(0, 0, 2, 4, 4, 2)));  // contains it, registered first
    Register(Quad(Box(-1, -1, 2, 5, 5, 2)));
    Register(Quad(Box(0, 0, 3, 4, 4, 3)));  // another plane
    EXPECT_EQ(FindQuad(Box(1, 1, 2, 3, 3, 2), tree.quadRecords), 1);
    EXPECT_EQ(FindQuad(Box(-1, 0, 2, 3, 3, 2), tree.quadRecords), 2);
    EXPECT_EQ(FindQuad(Box(1, 1, 2.5f, 3, 3, 2.5f), tree.quadRecords), -1);  // no plane
    EXPECT_EQ(FindQuad(Box(1, 1, 3, 6, 3, 3), tree.quadRecords), -1);        // none big enough
    EXPECT_EQ(FindQuad(Box(2, 1, 1, 2, 3, 3), tree.quadRecords), -1);        // flat in x
}

/// A root [0,4]^3 split at x = 2; each half split twice at z = 2, so that a flat cell z = 2
/// lies in each half. Its leaves are flat occluder leaves carrying the given material key.
void TwoFlatLeaves(CellTree& cells, int key)
{
    KDTreeCell* half = cells.Split(cells.root, 0, 2.0);
    for (int h = 0; h < 2; ++h) {
        KDTreeCell* z = cells.Split(half[h], 2, 2.0);
        cells.Leaf(z[0], {}, KxBoxf::Empty());
        KDTreeCell* flat = cells.Split(z[1], 2, 2.0);
        cells.OccluderLeaf(flat[0], 2, 2, Box(2.0f * h, 0, 2, 2.0f * h + 2, 4, 2));
        flat[0].materialKey = key;
        flat[0].buildId = 10 + h;
        cells.Leaf(flat[1], {}, KxBoxf::Empty());
    }
}

TEST_F(QuadCollect, EveryFlatOccluderLeafGetsAQuadThatContainsIt)
{
    tree.box = Box(0, 0, 0, 4, 4, 4);
    ASSERT_TRUE(tree.ReserveQuadRecords(8));
    CellTree cells;
    TwoFlatLeaves(cells, 3);
    EXPECT_EQ(CollectOccluderQuads(tree, tree.box, &cells.root), 1);
    ASSERT_EQ(tree.quadRecordCount, 2);
    for (int h = 0; h < 2; ++h) {
        const QuadRecord& q = tree.quadRecords[h];
        EXPECT_EQ(q.Box(), Box(2.0f * h, 0, 2, 2.0f * h + 2, 4, 2));
        EXPECT_EQ(q.used, 1);
        EXPECT_EQ(q.materialKey, 3);
        EXPECT_EQ(q.source0, 10 + h);
    }

    // With a natural quad over the whole plane registered first, both leaves use it.
    ClearQuadMaps();
    tree.quadRecordCount = 0;
    Register(Quad(Box(0, 0, 2, 4, 4, 2)));
    EXPECT_EQ(CollectOccluderQuads(tree, tree.box, &cells.root), 1);
    EXPECT_EQ(tree.quadRecordCount, 1);
    EXPECT_EQ(tree.quadRecords[0].used, 1);
}

TEST_F(QuadCollect, ArrayOneShortOfFullStopsThePass)
{
    tree.box = Box(0, 0, 0, 4, 4, 4);
    ASSERT_TRUE(tree.ReserveQuadRecords(2));
    CellTree cells;
    TwoFlatLeaves(cells, -1);
    EXPECT_EQ(CollectOccluderQuads(tree, tree.box, &cells.root), 0);
    EXPECT_EQ(tree.quadRecordCount, 1);
}

TEST_F(QuadCollect, AddQuadGrowsAFullArray)
{
    // The compact-tree writer may add quads after the passes: the array grows, never overruns.
    ASSERT_TRUE(tree.ReserveQuadRecords(2));
    KDTreeCell leaf;
    leaf.materialKey = 7;
    for (int i = 0; i < 9; ++i) AddQuad(Box(float(i), 0, 1, float(i) + 0.5f, 1, 1), leaf, tree);
    ASSERT_EQ(tree.quadRecordCount, 9);
    EXPECT_GE(tree.quadRecordCapacity, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(tree.quadRecords[i].materialKey, 7);
        EXPECT_EQ(FindQuad(Box(float(i), 0, 1, float(i) + 0.5f, 1, 1), tree.quadRecords), i);
    }
}

TEST(QuadOrder, ByNumberPutsUsedQuadsFirst)
{
    QuadRecord used3{}, used1{}, unused{};
    used3.used = 100, used3.number = 3;
    used1.used = 200, used1.number = 1;
    EXPECT_LT(CompareQuadsByNumber(used1, used3), 0);
    EXPECT_GT(CompareQuadsByNumber(used3, used1), 0);
    EXPECT_LT(CompareQuadsByNumber(used3, unused), 0);
    EXPECT_GT(CompareQuadsByNumber(unused, used1), 0);
    EXPECT_EQ(CompareQuadsByNumber(unused, unused), 0);
}

}  // namespace
