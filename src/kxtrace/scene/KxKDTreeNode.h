#pragma once
// The compact kd-tree: 8-byte nodes in one 64-byte-aligned block, followed by an item area
// of leaf headers, triangle index lists and quad items. Every reference is a byte offset
// relative to the node that holds it, so the block maps back at any address unchanged.
#include <bit>
#include <cstdint>

#include "kxtrace/Kernel/TreeDepthLimit.h"
#include "kxtrace/scene/KxSSEIBlock.h"

/// One node, two 32-bit words. Inner: word 0 = offset to the child pair | axis | 4 when a
/// MetaRecord lies before the pair; word 1 = split position. Leaf: word 0 <= 0 is minus the
/// distance to its list or quad item; word 1 = 0 (empty), n (triangles) or -1 (quad).
struct KxKDTreeNode {
    int32_t word0;
    uint32_t word1;

    static constexpr int32_t kPairMask = 0x7ffffff8;
    static constexpr int32_t kAxisMask = 3;
    static constexpr int32_t kMetaBit = 4;
    static constexpr int32_t kEmptyLeaf = INT32_MIN;  ///< 0x80000000
    static constexpr int32_t kEmptyBehindSurfaces = -4;
    static constexpr int32_t kQuadLeafCount = -1;

    bool IsLeaf() const { return word0 <= 0; }
    bool IsInner() const { return word0 > 0; }

    // Inner nodes.
    int Axis() const { return word0 & kAxisMask; }
    bool HasMeta() const { return (word0 & kMetaBit) != 0; }
    float Split() const { return std::bit_cast<float>(word1); }
    /// The left child (below the split); the right child follows it.
    const KxKDTreeNode* Children() const
    {
        return reinterpret_cast<const KxKDTreeNode*>(reinterpret_cast<const char*>(this) + (word0 & kPairMask));
    }
    const KxKDTreeNode* Left() const { return Children(); }
    const KxKDTreeNode* Right() const { return Children() + 1; }

    // Leaves.
    int LeafCount() const { return static_cast<int32_t>(word1); }
    bool IsEmptyLeaf() const { return word1 == 0; }
    bool IsTriangleLeaf() const { return static_cast<int32_t>(word1) > 0; }
    bool IsQuadLeaf() const { return static_cast<int32_t>(word1) < 0; }
    /// The triangle index list, or the one quad item.
    const int32_t* Items() const
    {
        return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(this) - int64_t{word0});
    }

    // Writers.
    void SetInner(const KxKDTreeNode* pair, int axis, float split, bool meta)
    {
        word0 = static_cast<int32_t>(reinterpret_cast<const char*>(pair) - reinterpret_cast<const char*>(this)) | axis |
                (meta ? kMetaBit : 0);
        word1 = std::bit_cast<uint32_t>(split);
    }
    void SetLeaf(const void* items, int32_t count)
    {
        // Items lie after the node, so the word is negative: minus the distance to them.
        word0 = -static_cast<int32_t>(reinterpret_cast<const char*>(items) - reinterpret_cast<const char*>(this));
        word1 = static_cast<uint32_t>(count);
    }
    void SetEmpty(bool behindSurfaces)
    {
        word0 = behindSurfaces ? kEmptyBehindSurfaces : kEmptyLeaf;
        word1 = 0;
    }
};
static_assert(sizeof(KxKDTreeNode) == 8);

/// The plane occluder record that lies 32 bytes before the child pair of a node with HasMeta().
struct MetaRecord {
    float normal[3];
    int32_t number;  ///< the cell's number
    float words[4];  ///< two float pairs; words[3] is the meta value, 0 or more
};
static_assert(sizeof(MetaRecord) == 32);

/// The header that lies 56 bytes before every triangle index list.
struct LeafHeader {
    MetaRecord meta;   ///< the leaf cell's meta words, word 3 its number
    float box[6];      ///< the leaf's box: min x, y, z, max x, y, z
};
static_assert(sizeof(LeafHeader) == 56);

inline const MetaRecord* MetaOf(const KxKDTreeNode* inner)
{
    return reinterpret_cast<const MetaRecord*>(inner->Children()) - 1;
}
inline const LeafHeader* HeaderOf(const KxKDTreeNode* triangleLeaf)
{
    return reinterpret_cast<const LeafHeader*>(triangleLeaf->Items()) - 1;
}
