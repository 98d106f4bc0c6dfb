#include "kxtrace/scene/KxQuadOccluders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxtrace/common/MemoryShortage.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/KDTreeCell.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace {

[[noreturn]] void OutOfOccluderMemory() { throw MemoryShortage("not enough memory for all occluders"); }

}  // namespace

void RegisterQuad(QuadRecord* quads, int index)
{
    QuadRecord& q = quads[index];
    q.used = 0;
    QuadMaps().planes[q.flatAxis][q.plane].push_back(index);
}

void ClearQuadMaps()
{
    for (auto& plane : QuadMaps().planes) plane.clear();
}

QuadAxisMaps& QuadMaps()
{
    // Made at first use and never destroyed, so that a build finds them at any point of the
    // program's life: a host may build from the constructor of a global object, before this
    // unit has started, or from a destructor that runs after every end-of-program release.
    // Between builds the maps are empty and hold no memory of their own.
    static QuadAxisMaps* const maps = [] {
        auto* made = new QuadAxisMaps;
        std::atexit(DestroyQuadMaps);
        return made;
    }();
    return *maps;
}

void DestroyQuadMaps() { ClearQuadMaps(); }

int FindQuad(const TKxBox<float>& box, const QuadRecord* quads)
{
    int k = FlatAxisOfBox(box);
    if (k < 0) return -1;
    const auto& plane = QuadMaps().planes[k];
    auto entry = plane.find(box.min[k]);
    if (entry == plane.end()) return -1;
    for (int index : entry->second) {
        const QuadRecord& q = quads[index];
        bool contains = true;
        for (int a = 0; a < 3; ++a)
            contains = contains && q.boxMin[a] <= box.min[a] && q.boxMax[a] >= box.max[a];
        if (contains) return index;
    }
    return -1;
}

void AddQuad(const TKxBox<float>& box, const KDTreeCell& leaf, KxSceneKDTree& tree)
{
    // The writer of the compact tree may still add quads; the array grows instead of overrunning.
    if (tree.quadRecordCount >= tree.quadRecordCapacity &&
        !tree.ReserveQuadRecords(tree.quadRecordCapacity * 2 + 16))
        OutOfOccluderMemory();

    int k = FlatAxisOfBox(box);
    QuadRecord& q = tree.quadRecords[tree.quadRecordCount];
    q.flatAxis = k;
    q.plane = box.min[k];
    for (int a = 0; a < 3; ++a) {
        q.boxMin[a] = a == k ? q.plane : box.min[a];
        q.boxMax[a] = a == k ? q.plane : box.max[a];
    }
    q.number = 0;
    std::memcpy(q.texRect, leaf.texRect, sizeof q.texRect);
    q.materialKey = leaf.materialKey;
    q.facing = leaf.facing;
    q.texSwap = leaf.texSwap;
    q.source0 = leaf.buildId;
    q.source1 = leaf.secondTriangle;
    RegisterQuad(tree.quadRecords, tree.quadRecordCount);
    tree.quadRecordCount += 1;
}

int CollectOccluderQuads(KxSceneKDTree& tree, const TKxBox<float>& box, KDTreeCell* cell)
{
    // One record stays free, so that a leaf visited here can always get its quad.
    if (tree.quadRecordCount >= tree.quadRecordCapacity - 1) return 0;
    if (cell->IsLeaf()) {
        if (cell->occluderAxis != -1) {
            int q = FindQuad(box, tree.quadRecords);
            if (q == -1) {
                q = tree.quadRecordCount;
                AddQuad(box, *cell, tree);
            }
            tree.quadRecords[q].used = 1;
        }
        return 1;
    }
    // The children's boxes come from the float split, as the compact tree stores it.
    int axis = cell->axis;
    float split = static_cast<float>(cell->split);
    TKxBox<float> below = box, above = box;
    below.max[axis] = split;
    above.min[axis] = split;
    int first = CollectOccluderQuads(tree, below, &cell->children[0]);
    int second = CollectOccluderQuads(tree, above, &cell->children[1]);
    return first && second;
}

int CompareQuadsByNumber(const QuadRecord& a, const QuadRecord& b)
{
    bool aUsed = a.used != 0, bUsed = b.used != 0;
    if (aUsed != bUsed) return aUsed ? -1 : 1;
    if (!aUsed) return 0;
    return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
}
