#pragma once
// Turning the builder's cell tree into the compact block: a size pass, then a write pass
// that lays out nodes, plane records and child pairs in preorder in the node area, and leaf
// headers, triangle lists and quad items in preorder in the item area.
#include <cstdint>

#include "kxtrace/common/KxBox.h"

class KxSceneKDTree;
struct KDTreeCell;
struct KxKDTreeNode;
struct QuadRecord;

/// Byte counts of a cell tree's compact form.
struct CompactTreeSize {
    int64_t nodeBytes = 8;      ///< the root's 8 unwritten neighbour bytes, then 8 per cell and 32 per plane record
    int64_t itemBytes = 0;      ///< 56 + 4n per triangle leaf
    int64_t occluderBytes = 0;  ///< 8 per flat occluder leaf, a bound for its quad item
};

/// Adds the sizes of the subtree under `cell`.
void ComputeTreeSize(const KDTreeCell* cell, CompactTreeSize& size);

/// The write pass: writes the subtree under `cell`, whose spatial box is `box`, into `node`
/// of the tree's node block, taking child pairs (each after its plane record) at
/// `pairCursor` and leaf headers, lists and quad items at `itemCursor`; both advance. Quad
/// leaves find or add their quad in the tree's quad array and number the quads in the order
/// leaves first meet them.
void WriteCompactTree(KxSceneKDTree& tree, const TKxBox<float>& box, const KDTreeCell& cell, KxKDTreeNode& node,
                      unsigned char*& itemCursor, unsigned char*& pairCursor);

/// The unit normal of a quad: along its flat axis, always positive.
KxVec3<float> QuadNormal(const QuadRecord& quad);

/// Sets the mark of every quad record that a leaf refers to.
void MarkOccluderQuads(KxSceneKDTree& tree, const KxKDTreeNode* node);
/// Turns the texture rectangle of every marked quad with a material into offset and scale,
/// once per quad however many leaves refer to it.
void PrepareQuadTextures(KxSceneKDTree& tree, const KxKDTreeNode* node);
