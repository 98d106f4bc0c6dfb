/*
 * Checks the text that the dumps of a compact tree produce, and the way back from a triangle
 * record to its corners, against values worked out by hand. Record turns three corners into a
 * stored record, and TinyTree places such records, nodes and a leaf list in memory it owns and
 * lends them to a KxSceneKDTree without running a build. Captured collects what a dump prints to
 * stdout, while the assembler listing goes to a file that ReadFile reads back. Both are compared
 * character for character, so a change of spacing or number format fails here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/KxTreeDumps.h"
#include "kxtrace/scene/TriAccel.h"

namespace {

/// A triangle record worked from its definition in double precision: the plane solved for
/// the dominant axis k of N = (P0 - P2) x (P1 - P2), the edges scaled by 1 / D.
TriAccel Record(const KxVec3d& p0, const KxVec3d& p1, const KxVec3d& p2)
{
    KxVec3d e0 = p0 - p2, e1 = p1 - p2, n = Cross(e0, e1);
    // Both comparisons are strict, so on a tie the lower axis stays. The corners (0,0,2), (2,0,2),
    // (0,2,4) give n = (0,-4,4): y beats x, z only equals y, and k stays 1.
    int k = std::fabs(n.y) > std::fabs(n.x) ? 1 : 0;
    if (std::fabs(n.z) > std::fabs(n[k])) k = 2;
    int u = k == 0 ? 1 : 0, v = k == 2 ? 1 : 2;
    // The determinant equals n[k] for k = 0 and 2 but -n[k] for k = 1, since u and v are taken in
    // ascending order, not cyclic. With n = (0,-4,4) it is 4 while n.y is -4, so n[k] cannot stand
    // in for it. A triangle without area would divide by zero.
    double invD = 1 / (e0[u] * e1[v] - e0[v] * e1[u]);
    TriAccel r{};
    // Each axis number takes two bits: k = 1 has u = 0 and v = 2, which gives 2 | 0 | 16 = 18.
    r.tri.word0 = static_cast<uint32_t>(v | u << 2 | k << 4);
    r.tri.nu = static_cast<float>(n[u] / n[k]);
    r.tri.nv = static_cast<float>(n[v] / n[k]);
    // The plane is scaled so that axis k has coefficient 1. For n = (0,-4,4), nu = 0 and nv = -1,
    // so P2 = (0,2,4) gives d = -4 + 2 = -2, and P0 = (0,0,2) gives the same.
    r.tri.d = static_cast<float>(n[u] / n[k] * p2[u] + n[v] / n[k] * p2[v] + p2[k]);
    r.tri.pu = static_cast<float>(p2[u]);
    r.tri.pv = static_cast<float>(p2[v]);
    r.tri.e1u = static_cast<float>(e1[u] * invD);
    r.tri.e1v = static_cast<float>(e1[v] * invD);
    r.tri.e0u = static_cast<float>(e0[u] * invD);
    r.tri.e0v = static_cast<float>(e0[v] * invD);
    // Stored unscaled, because the division by n[k] took the normal's length and sign out of nu
    // and nv.
    r.tri.nk = static_cast<float>(n[k]);
    r.tri.colour = -1;
    return r;
}

TEST(Dump, RecoverTriangleCornersGivesBackTheVertices)
{
    const KxVec3d triangles[][3] = {
        {{1, 1, 1}, {3, 1, 1}, {1, 2, 1}},                // in the plane z = 1
        {{0, 0, 2}, {2, 0, 2}, {0, 2, 4}},                // dominant y
        {{5, 0.3, -1}, {5.2, 4, 0.5}, {4.9, -2, 3}},      // dominant x
        {{-3, 7, 0.25}, {1.5, 6, 1}, {0.1, 9.5, -0.75}},  // dominant z, tilted
    };
    for (const auto& t : triangles) {
        // The record keeps P2 in u and v only and the other corners as scaled float edges, so all
        // coordinates are compared with a tolerance.
        std::array<KxVec3f, 3> c = RecoverTriangleCorners(Record(t[0], t[1], t[2]));
        const KxVec3d* order[3] = {&t[2], &t[0], &t[1]};  // P2, P0, P1
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(c[i][a], (*order[i])[a], 2e-5) << t[0].x << " corner " << i;
    }
}

/// A compact tree laid out by hand: a root split on y at 2.5 with its pair at byte 16, a left
/// leaf of triangles 4 and 7 (header, then list), an empty right leaf; or a bare empty root.
struct TinyTree {
    KxSceneKDTree tree;
    // 32 bytes of nodes, a 56-byte leaf header and two 4-byte list entries make exactly 96.
    kx::AlignedPtr<unsigned char> block = kx::MakeAligned<unsigned char>(96, kx::kCacheAlignment);
    std::vector<TriAccel> records = std::vector<TriAccel>(8);

    explicit TinyTree(bool split)
    {
        std::memset(block.get(), 0, 96);
        tree.nodeBlock = reinterpret_cast<KxKDTreeNode*>(block.get());
        tree.records = records.data();
        tree.triangleCount = 8;
        tree.box = {{0, 0, 0}, {4, 5, 6}};
        KxKDTreeNode* nodes = tree.nodeBlock;
        if (!split) {
            nodes[0].SetEmpty(false);
            tree.nodeBytes = 16;
            return;
        }
        tree.nodeBytes = 32;
        tree.itemBytes = 64;
        // A node is 8 bytes, so nodes + 2 is byte 16; the 8 bytes after the root stay unused.
        nodes[0].SetInner(nodes + 2, 1, 2.5f, false);
        auto* header = reinterpret_cast<LeafHeader*>(block.get() + 32);
        header->meta.words[3] = -1;  // no plane record
        auto* list = reinterpret_cast<int32_t*>(header + 1);
        list[0] = 4, list[1] = 7;
        // The leaf points at its list, at byte 88, and not at the header, which is found by
        // stepping back from the list. The two must therefore stay adjacent.
        nodes[2].SetLeaf(list, 2);
        nodes[3].SetEmpty(false);
        records[4] = Record({1, 1, 1}, {3, 1, 1}, {1, 2, 1});
        records[7] = Record({0, 0, 2}, {2, 0, 2}, {0, 2, 4});
    }
    // Members are destroyed in reverse order, so the block and the records are gone before the
    // tree is. The tree must drop the borrowed addresses first.
    ~TinyTree()
    {
        tree.nodeBlock = nullptr;
        tree.records = nullptr;
    }
};

template <class Dump>
std::string Captured(Dump dump)
{
    testing::internal::CaptureStdout();
    dump();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Children are shown as node index and triangle count, so 2/2 is the leaf at byte 16 with two
// triangles. An empty leaf adds just a line break.
TEST(Dump, PrintOutTreeListsEveryNode)
{
    TinyTree t(true);
    HandleKDTree root = t.tree.nodeBlock;
    EXPECT_EQ(Captured([&] { KxSceneKDTree::PrintOutTree(&t.tree, root, 0); }),
              "0.node 0: 2/2\t+ 3/0\t(1, 2.500000)\n"
              "1.leaf 2/2: 4 7\n"
              "\n");
    TinyTree empty(false);
    HandleKDTree leaf = empty.tree.nodeBlock;
    EXPECT_EQ(Captured([&] { KxSceneKDTree::PrintOutTree(&empty.tree, leaf, 0); }), "\n");
}

// The bracketed value is the box's surface area: 2 * (20 + 24 + 30) = 148 for the root and 98 for
// each half. The third box colour is one minus its share of the whole tree's area, 1 - 98/148 =
// 0.34. A patch lists x, y and z of the corners in the order P2, P0, P1.
TEST(Dump, DisplayTreeDrawsBoxesAndPatches)
{
    TinyTree t(true);
    HandleKDTree root = t.tree.nodeBlock;
    int counter = 0;
    EXPECT_EQ(Captured([&] { KxSceneKDTree::DisplayTree(1, counter, &t.tree, root, t.tree.box, 0); }),
              "\n%% 0: inode 1/0 = 2/2 + 3/0\t(1, 2.5);\tms = 4; []=148\n"
              "qdViewBox([[0,0,0];[4,5,6]],[0.00,0.00,0.00],'y');\t%% n=00000000148.000\n"
              "\n%% 1: 3D-leaf 2/2/2;\tms = 2.5; []=98\n"
              "qdViewBox([[0,0,0];[4,2.5,6]],[0.02,0.50,0.34],'y');\t%% p=00000000098.000\n"
              "patch([1,1,3],[2,1,1],[1,1,1],[0.5,0.5,0.916667],'FaceAlpha',0.2); %% 4\n"
              "patch([0,0,2],[2,0,0],[4,2,2],[1,0.875,0.916667],'FaceAlpha',0.2); %% 7\n"
              "\n%% 1: 3D-leaf 3/3/0;\tms = 2.5; []=98\n"
              "qdViewBox([[0,2.5,0];[4,5,6]],[0.02,0.75,0.34],'y');\t%% e=00000000098.000\n");
    EXPECT_EQ(counter, 2);

    // An empty root: one header and one box line.
    TinyTree empty(false);
    HandleKDTree leaf = empty.tree.nodeBlock;
    // The walk changes the caller's counter, so the second dump needs a fresh start.
    counter = 0;
    EXPECT_EQ(Captured([&] { KxSceneKDTree::DisplayTree(1, counter, &empty.tree, leaf, empty.tree.box, 0); }),
              "\n%% 0: 3D-leaf 1/0/0;\tms = 4; []=148\n"
              "qdViewBox([[0,0,0];[4,5,6]],[0.00,0.00,0.00],'y');\t%% e=00000000148.000\n");
}

TEST(Dump, DisplayNodeOfFlatDeepAndFlaggedLeaves)
{
    TinyTree t(false);
    t.tree.nodeBlock[0].SetEmpty(true);  // behind surfaces
    HandleKDTree leaf = t.tree.nodeBlock;
    // A flat box is a 2-D leaf whose smallest extent is the smaller non-zero one; depth 100
    // saturates the first colour; a negative id and depth are left out.
    EXPECT_EQ(Captured([&] {
                  KxSceneKDTree::DisplayNode(-1, &t.tree, t.tree.nodeBlock, leaf, {{0, 0, 1}, {3, 2, 1}}, -1);
                  // The box measures 3 by 2 by 0, so its area is 12, and the third colour 1 -
                  // 12/148 = 0.92 is still relative to the tree's own box.
                  KxSceneKDTree::DisplayNode(5, &t.tree, t.tree.nodeBlock, leaf, {{0, 0, 1}, {3, 2, 1}}, 100);
              }),
              "\n%%  2D-leaf 0/0 IO ;\tms = 2; []=12\n"
              "qdViewBox([[0,0,1];[3,2,1]],[-0.02,0.00,0.92],'y');\t%% e=00000000012.000\n"
              "\n%% 100: 2D-leaf 5/0/0 IO ;\tms = 2; []=12\n"
              "qdViewBox([[0,0,1];[3,2,1]],[1.00,0.00,0.92],'y');\t%% e=00000000012.000\n");
}

TEST(Dump, DisplayNodePrintsPlaneRecords)
{
    // A root whose plane record lies at byte 16, right before its pair of empty leaves at 48.
    TinyTree t(false);
    t.tree.nodeBytes = 64;
    KxKDTreeNode* nodes = t.tree.nodeBlock;
    *reinterpret_cast<MetaRecord*>(t.block.get() + 16) = MetaRecord{{0, 1, 0}, 9, {2.5f, 0.25f, 2.5f, 0.125f}};
    // The 32-byte record at byte 16 ends at byte 48, which is node index 6. The true flag tells
    // readers that a record lies right before the pair; without it the meta text would not be
    // printed.
    nodes[0].SetInner(nodes + 6, 1, 2.5f, true);
    nodes[6].SetEmpty(false);
    nodes[7].SetEmpty(false);
    HandleKDTree root = nodes;
    EXPECT_EQ(Captured([&] { KxSceneKDTree::DisplayNode(-1, &t.tree, nodes, root, t.tree.box, 0); }),
              "\n%% 0: inode 0 = 6/0 + 7/0\t(1, 2.5)"
              "\tmeta: [0.000000,1.000000,0.000000] 2.500000+0.250000 2.500000+0.125000 (9);\tms = 4; []=148\n"
              "qdViewBox([[0,0,0];[4,5,6]],[0.00,0.00,0.00],'y');\t%% n=00000000148.000\n");
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which then shows up as a mismatch.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Dump, SaveAsmDumpListsTheBlockPaddedToFourWords)
{
    TinyTree t(false);
    // Word 0 is listed as a plain 0 and the padding words as 0x0, and the expected text keeps both
    // spellings. Ten words and two of padding fill three groups of four.
    t.tree.nodeBytes = 40;  // ten words, padded with two zero words
    t.tree.itemBytes = 0;
    auto* words = reinterpret_cast<uint32_t*>(t.block.get());
    for (uint32_t i = 0; i < 10; ++i) words[i] = i * 0x11;
    // Limits the listing to the first of the eight records.
    t.tree.triangleCount = 1;
    for (uint32_t i = 0; i < 12; ++i) t.records[0].word[i] = 0xA0 + i;

    std::string expected = ".sdata\n.globl treeData\n.align 2\ntreeData:\n.long 0\n";
    const char* block[] = {"0x11", "0x22", "0x33", "0x44", "0x55", "0x66", "0x77", "0x88", "0x99"};
    for (const char* w : block) expected += std::string(".long ") + w + "\n";
    expected += ".long 0x0\n.long 0x0\n.globl triData\ntriData:\n";
    const char* tri[] = {"0xa0", "0xa1", "0xa2", "0xa3", "0xa4", "0xa5", "0xa6", "0xa7", "0xa8", "0xa9", "0xaa", "0xab"};
    for (const char* w : tri) expected += std::string(".long ") + w + "\n";

    std::string path = testing::TempDir() + "dump_listing.s";
    ASSERT_TRUE(t.tree.SaveAsmDump(path.c_str()));
    EXPECT_EQ(ReadFile(path), expected);
    std::remove(path.c_str());
}

TEST(Dump, SaveAsmDumpReportsAFailedWrite)
{
    TinyTree t(true);
    EXPECT_FALSE(t.tree.SaveAsmDump((testing::TempDir() + "no/such/folder/dump.s").c_str()));
    // The device accepts the open and refuses every write.
    if (std::FILE* probe = std::fopen("/dev/full", "w")) {
        std::fclose(probe);
        // Buffered output can hide the error until it is flushed, at the latest on closing, so
        // success cannot be judged by the open alone. Where the device is missing, this half is
        // skipped.
        EXPECT_FALSE(t.tree.SaveAsmDump("/dev/full"));
    }
}

}  // namespace
