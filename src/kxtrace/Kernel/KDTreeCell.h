#pragma once
#include "kxtrace/common/KxBox.h"

/// One cell of the builder's intermediate tree. Every field starts defined, so that nothing
/// of the heap reaches a stored tree. Inner cells own a pair of children from one
/// allocation (element 0 below the split plane); leaves own their triangle list.
struct KDTreeCell {
    KDTreeCell* children = nullptr;  ///< null for a leaf
    union {
        int axis = 0;  ///< inner cell: split axis 0..2; -1 while a search over all axes is asked for
        int count;  ///< leaf: triangle count (for an occluder leaf, the triangles it stands for)
    };
    union {
        double split = 0;  ///< inner cell: the split coordinate
        int* list;     ///< leaf: its triangle indices; null for empty and occluder leaves
    };
    int occluderAxis = -1;            ///< -1, or the flat axis of a flat occluder cell
    int faceMask = 0;                ///< faces covered by coplanar triangles: bit 2a min, 2a + 1 max
    TKxBox<float> box = TKxBox<float>::Empty();           ///< the leaf header's box: the clipped triangle box, or the cell
    float texRect[4] = {0, 0, 0, 0};  ///< s0, t0 at (min u, min v), s1, t1 at (max u, max v)
    int materialKey = -1;             ///< triangle whose material the occluder takes, -1 none
    int facing = 0;                  ///< occluder leaf: 1 when the first triangle faces +axis
    int texSwap = 0;                 ///< 1 when the occluder's texture axes are exchanged
    int emptyFlag = 0;               ///< empty leaf lying behind all surfaces of its sibling
    float meta[8] = {0, 0, 0, 0, 0, 0, 0, -1};               ///< meta occluder words; meta[7] is the meta value, -1 none
    const void* metaBox = nullptr;         ///< meta pass state: box of the nearest cell above with a record
    int number = 0;                  ///< sequence number of the cell
    int parentNumber = 0;            ///< number of the parent when the cell was made
    int buildId = -1;             ///< the cell's number, copied by the occluder texture analysis
    int secondTriangle = -1;      ///< second list entry, -1 for shorter lists

    float& MetaValue() { return meta[7]; }
    float MetaValue() const { return meta[7]; }
    bool IsLeaf() const { return children == nullptr; }
};

/// Default-constructs n consecutive cells (only the texture rectangle is set) and returns them.
KDTreeCell* InitCells(KDTreeCell* cells, int n);
