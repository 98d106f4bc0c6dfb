#include "kxtrace/scene/KxCompactTree.h"

#include <cstring>

#include "kxworld/KxWorld.h"
#include "kxtrace/Kernel/KDTreeCell.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"

namespace {

/// A meta value of 0 or more carries a plane record; NaN counts as none.
bool HasPlaneRecord(const KDTreeCell& cell) { return cell.MetaValue() >= 0; }

/// The cell's eight meta words with its number as word 3.
MetaRecord MetaRecordOf(const KDTreeCell& cell)
{
    MetaRecord record;
    std::memcpy(&record, cell.meta, sizeof record);
    record.number = cell.number;
    return record;
}

}  // namespace

void ComputeTreeSize(const KDTreeCell* cell, CompactTreeSize& size)
{
    while (!cell->IsLeaf()) {
        size.nodeBytes += 8 + (HasPlaneRecord(*cell) ? int64_t{sizeof(MetaRecord)} : 0);
        ComputeTreeSize(&cell->children[0], size);
        cell = &cell->children[1];
    }
    size.nodeBytes += 8;
    if (cell->occluderAxis != -1) size.occluderBytes += 8;
    else if (cell->count != 0) size.itemBytes += int64_t{sizeof(LeafHeader)} + 4 * int64_t{cell->count};
}

namespace {

/// The state of one write pass over a block.
struct CompactTreeWrite {
    KxSceneKDTree& tree;
    unsigned char* block;  ///< the node block; item offsets in quads are relative to it
    unsigned char*& pairCursor;
    unsigned char*& itemCursor;

    void Write(const TKxBox<float>& box, const KDTreeCell& cell, KxKDTreeNode& node);
    void WriteInner(const TKxBox<float>& box, const KDTreeCell& cell, KxKDTreeNode& node);
    void WriteTriangleLeaf(const KDTreeCell& cell, KxKDTreeNode& node);
    void WriteQuadLeaf(const TKxBox<float>& box, const KDTreeCell& cell, KxKDTreeNode& node);
};

}  // namespace

void WriteCompactTree(KxSceneKDTree& tree, const TKxBox<float>& box, const KDTreeCell& cell, KxKDTreeNode& node,
                      unsigned char*& itemCursor, unsigned char*& pairCursor)
{
    CompactTreeWrite pass{tree, reinterpret_cast<unsigned char*>(tree.nodeBlock), pairCursor, itemCursor};
    pass.Write(box, cell, node);
}

void CompactTreeWrite::Write(const TKxBox<float>& box, const KDTreeCell& cell, KxKDTreeNode& node)
{
    if (!cell.IsLeaf()) WriteInner(box, cell, node);
    else if (cell.occluderAxis != -1) WriteQuadLeaf(box, cell, node);
    else if (cell.count != 0) WriteTriangleLeaf(cell, node);
    else node.SetEmpty(cell.emptyFlag != 0);
}

void CompactTreeWrite::WriteInner(const TKxBox<float>& box, const KDTreeCell& cell, KxKDTreeNode& node)
{
    // The plane record goes right before the pair, so the pair stays 16-byte aligned. It is
    // written whenever the node is flagged, so that a reader never meets a flag without it.
    bool meta = HasPlaneRecord(cell);
    if (meta) {
        MetaRecord record = MetaRecordOf(cell);
        std::memcpy(pairCursor, &record, sizeof record);
        pairCursor += sizeof record;
    }
    auto* pair = reinterpret_cast<KxKDTreeNode*>(pairCursor);
    pairCursor += 2 * sizeof(KxKDTreeNode);
    // The node stores the split as a float, and the children's boxes meet at that float.
    float split = static_cast<float>(cell.split);
    node.SetInner(pair, cell.axis, split, meta);

    TKxBox<float> left = box, right = box;
    left.max[cell.axis] = split;
    right.min[cell.axis] = split;
    Write(left, cell.children[0], pair[0]);
    Write(right, cell.children[1], pair[1]);
}

void CompactTreeWrite::WriteTriangleLeaf(const KDTreeCell& cell, KxKDTreeNode& node)
{
    LeafHeader header;
    header.meta = MetaRecordOf(cell);
    const float corners[6] = {cell.box.min.x, cell.box.min.y, cell.box.min.z,
                              cell.box.max.x, cell.box.max.y, cell.box.max.z};
    std::memcpy(header.box, corners, sizeof corners);
    std::memcpy(itemCursor, &header, sizeof header);
    itemCursor += sizeof header;

    std::memcpy(itemCursor, cell.list, sizeof(int32_t) * static_cast<std::size_t>(cell.count));
    node.SetLeaf(itemCursor, cell.count);
    itemCursor += sizeof(int32_t) * static_cast<std::size_t>(cell.count);
}

void CompactTreeWrite::WriteQuadLeaf(const TKxBox<float>& box, const KDTreeCell& cell, KxKDTreeNode& node)
{
    // Find the quad that contains the leaf, or make one from the leaf itself.
    int q = FindQuad(box, tree.quadRecords);
    if (q < 0) {
        AddQuad(box, cell, tree);
        q = tree.quadRecordCount - 1;
    }

    // The first leaf to meet a quad numbers it and writes its one item; later leaves share it.
    QuadRecord& quad = tree.quadRecords[q];
    if (quad.used == 0) {
        quad.number = tree.quadsUsed++;
        int32_t recordIndex = tree.triangleCount + quad.number;
        std::memcpy(itemCursor, &recordIndex, sizeof recordIndex);
        quad.used = static_cast<int>(itemCursor - block);
        itemCursor += sizeof recordIndex;
    }
    node.SetLeaf(block + quad.used, KxKDTreeNode::kQuadLeafCount);
}

KxVec3<float> QuadNormal(const QuadRecord& quad)
{
    KxVec3<float> n{0, 0, 0};
    int k = FlatAxisOfBox(quad.Box());
    n[k < 0 ? quad.flatAxis : k] = 1;
    return n;
}

namespace {

/// Calls `visit` with the record index of every quad leaf below `node`.
template <class Visit>
void ForEachQuadLeaf(const KxKDTreeNode* node, Visit&& visit)
{
    while (node->IsInner()) {
        ForEachQuadLeaf(node->Left(), visit);
        node = node->Right();
    }
    if (node->IsQuadLeaf()) visit(node->Items()[0]);
}

}  // namespace

void MarkOccluderQuads(KxSceneKDTree& tree, const KxKDTreeNode* node)
{
    ForEachQuadLeaf(node, [&tree](int32_t q) { tree.records[q].quad.mark = 1; });
}

void PrepareQuadTextures(KxSceneKDTree& tree, const KxKDTreeNode* node)
{
    const KxWorld* world = tree.world;
    ForEachQuadLeaf(node, [&tree, world](int32_t q) {
        TriAccelQuad& quad = tree.records[q].quad;
        if (quad.materialKey == -1 || quad.mark == 0 || !world || !world->GetMaterial(quad.materialKey)) return;
        quad.mark = 0;
        // A texture rectangle (s at min u, t at min v, s at max u, t at max v) becomes offset
        // and scale: s = texture[0] + texture[2] * u, t = texture[1] + texture[3] * v.
        float* t = quad.texture;
        float su = (t[2] - t[0]) / (quad.uMax - quad.uMin);
        float sv = (t[3] - t[1]) / (quad.vMax - quad.vMin);
        t[2] = su;
        t[3] = sv;
        t[0] = t[0] - quad.uMin * su;
        t[1] = t[1] - quad.vMin * sv;
    });
}
