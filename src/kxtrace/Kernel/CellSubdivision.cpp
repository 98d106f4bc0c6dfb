// The recursive subdivision of the builder's cell tree. Each call prepares one cell, asks the
// split search for the cheapest plane, runs the termination rules and the decision steps on
// the outcome, and then either splits the cell and recurses into both children or finishes
// it as a leaf. Boxes and split positions are doubles; areas, volumes and costs are floats.
#include <algorithm>
#include <iostream>
#include <memory>
#include <new>

#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/CellTermination.h"
#include "kxtrace/Kernel/CellWork.h"
#include "kxtrace/Kernel/MeshCorners.h"
#include "kxtrace/Kernel/StreamFormat.h"
#include "kxtrace/Kernel/SubtreeFork.h"

using namespace cells;

namespace {

/// Lines of the allocation failure exits.
constexpr int kLeafListLine = 2522;
constexpr int kChildPairLine = 2602;
/// Cells with fewer triangles may have their split revoked.
constexpr int kRevokeLimit = 512;

/// Half the surface area of the cell with every extent grown by delta: the chance, up to a
/// constant, that a ray crosses it.
double HalfArea(const CellWork& w, const KDTreeBuildParams& p)
{
    double d = static_cast<double>(p.delta);
    KxVec3<double> e = w.extent;
    return (e.x + d) * (e.y + d) + (e.y + d) * (e.z + d) + (e.z + d) * (e.x + d);
}

/// The cost of the cell as a leaf: visiting it and testing its triangles, by its area.
float LeafCost(const CellWork& w, const KDTreeBuilder& b)
{
    const KDTreeBuildParams& p = b.params;
    int m = b.alignLeafCounts ? (w.n + 3) & ~3 : w.n;
    float perRay = static_cast<float>(m) * p.avgTriProcessing + p.avgRecProcessing;
    return static_cast<float>(HalfArea(w, p) * static_cast<double>(perRay));
}

/// What the termination rules read of the cell and its best split.
CellFigures Figures(const CellWork& w)
{
    CellFigures f;
    f.n = w.n;
    f.axis = w.cell.axis;
    f.nLeft = w.nLeft;
    f.nRight = w.nRight;
    f.costRatio = w.costRatio;
    f.flatCount = w.flatCount;
    f.flatLeft = w.flatLeft;
    f.flatRight = w.flatRight;
    f.tightArea = w.cell.box.SurfaceArea();
    f.area = w.area;
    f.minArea = w.minArea;
    f.incomingPenalty = w.incomingPenalty;
    f.depth = w.depth;
    f.plunge = w.plunge;
    return f;
}

/// A leaf: the cell keeps its triangles (or, as an occluder, only their count).
float FinishLeaf(KDTreeBuilder& b, CellWork& w)
{
    KDTreeCell& cell = w.cell;
    bool occluder = w.occluderMark;
    if (!occluder) cell.occluderAxis = -1;
    b.CountLeaf(w.reason, w.n, occluder ? 1 : w.n, w.depth, w.area, w.volume);

    cell.emptyFlag = w.n != 0 ? 0 : w.incomingEmptyFlag;
    cell.children = nullptr;
    cell.count = w.n;
    cell.list = nullptr;
    if (w.n != 0 && occluder) {
        cell.facing = TriangleCorners(b.view, w.list[0]).Normal()[cell.occluderAxis] > 0 ? 1 : 0;
    } else if (w.n != 0) {
        int* entries = new (std::nothrow) int[static_cast<std::size_t>(w.n)];
        if (!entries) BuilderAllocationFailure(kLeafListLine);
        std::copy_n(w.list.data, w.n, entries);
        cell.list = entries;
        b.progress.leafReferences += w.n;
    }
    w.list.clear();
    return LeafCost(w, b);
}

/// A cell of a worker that has given up: an empty leaf, to be released unread.
float LeaveUnbuilt(KDTreeCell& cell, AlignedIntArray& list)
{
    cell.children = nullptr;
    cell.count = 0;
    cell.list = nullptr;
    cell.occluderAxis = -1;
    list.clear();
    return 0.0f;
}

/// Hands each triangle to the sides the search chose, skipping a repeat of the
/// previous triangle's vertices and sides that a straddling triangle only touches.
void Partition(KDTreeBuilder& b, const CellWork& w, const TKxBox<double> (&boxes)[2], AlignedIntArray (&lists)[2])
{
    const int* indices = b.view.triIndices;
    const unsigned char* goesLeft = b.progress.goesLeft.get();
    const unsigned char* goesRight = b.progress.goesRight.get();
    int previous = -1;
    for (int i = 0; i < w.n; ++i) {
        int t = w.list[i];
        if (previous >= 0 && SameVertexSet(indices[4 * t], indices[4 * t + 1], indices[4 * t + 2],
                                           indices[4 * previous], indices[4 * previous + 1], indices[4 * previous + 2]))
            continue;
        previous = t;
        bool side[2] = {goesLeft[i] != 0, goesRight[i] != 0};
        if (side[0] && side[1]) {
            // Touching a child box in an edge or a corner only is not reaching into it.
            TKxBox<double> bounds = TriangleBounds(b.view, t), part;
            IntersectBoxes(bounds, part, boxes[0]);
            if (part.SurfaceArea() == 0) {
                side[0] = false;
            } else {
                IntersectBoxes(bounds, part, boxes[1]);
                if (part.SurfaceArea() == 0) side[1] = false;
            }
        }
        for (int s = 0; s < 2; ++s)
            if (side[s]) lists[s].push_back(t);
    }
}

/// An empty child that is large and lies behind every triangle of its sibling (all
/// normals pointing away from it) is marked, so that rays entering it can stop at once.
int EmptyChildFlag(const KDTreeBuilder& b, const CellWork& w, const TKxBox<double> (&boxes)[2])
{
    if (w.nLeft != 0 && w.nRight != 0) return 0;
    int empty = w.nLeft == 0 ? 0 : 1;
    KxVec3<double> e = boxes[empty].Extent();
    double longest = std::max({e.x, e.y, e.z});
    if (!(e.x > 0 && e.y > 0 && e.z > 0)) return 0;
    if (!(longest * longest > 2 * static_cast<double>(b.progress.rootArea) / IntPower(64, 2))) return 0;
    int axis = w.cell.axis;
    for (int t : w.list) {
        float c = TriangleCorners(b.view, t).Normal()[axis];
        if (empty == 0 ? !(c > 0) : !(c < 0)) return 0;
    }
    return 1;
}

/// The end of a build whose root split, with the statistics on standard output.
void FinishBuild(KDTreeBuilder& b)
{
    b.progress.goesLeft.reset();
    b.progress.goesRight.reset();
    BuildStatistics& statistics = BuilderProcess().statistics;
    float rootVolume = b.progress.rootVolume;
    if (rootVolume == 0) {
        std::cout << "2D model";
    } else {
        statistics.emptyVolume /= rootVolume;
        statistics.maxEmptyVolume /= rootVolume;
    }
    {
        ScopedStreamFormat keep(std::cout);
        std::cout.setf(std::ios_base::fixed | std::ios_base::showpoint,
                       std::ios_base::floatfield | std::ios_base::showpoint);
        std::cout << std::endl
                  << "AS/# of triangles   =\t"
                  << static_cast<float>(b.progress.cellsDone) / static_cast<float>(b.view.triangleCount);
    }
    statistics.PrintBuildStatistics();
}

/// The child pair, numbered in creation order, without meta occluders.
KDTreeCell* NewChildPair(KDTreeBuilder& b, CellWork& w)
{
    KDTreeCell* children = new (std::nothrow) KDTreeCell[2];
    if (!children) BuilderAllocationFailure(kChildPairLine);
    InitCells(children, 2);
    w.cell.children = children;
    b.progress.cellCounter += 2;
    for (int s = 0; s < 2; ++s) {
        children[s].MetaValue() = -1.0f;
        children[s].number = b.progress.cellCounter + s;
        children[s].parentNumber = w.number;
    }
    return children;
}

/// A split: two children, partitioned lists, recursion (the cheaper-looking child first), and
/// the revoke test on their costs.
float Split(KDTreeBuilder& b, CellWork& w)
{
    KDTreeCell& cell = w.cell;
    const KDTreeBuildParams& p = b.params;
    BuildProgress& progress = b.progress;
    b.CountInnerNode();
    progress.refsToDo += w.nLeft + w.nRight;

    // Children's boxes and lists.
    int axis = cell.axis;
    double split = cell.split;
    const TKxBox<double> boxes[2] = {LeftBox(w.box, axis, split), RightBox(w.box, axis, split)};
    AlignedIntArray lists[2];
    const int counts[2] = {w.nLeft, w.nRight};
    for (int s = 0; s < 2; ++s) {
        lists[s].resize(counts[s]);
        lists[s].count = 0;
    }
    Partition(b, w, boxes, lists);
    progress.cellsDone += 2;

    KDTreeCell* children = NewChildPair(b, w);
    float penalty = w.ownPenalty + w.incomingPenalty;
    int emptyFlag = EmptyChildFlag(b, w, boxes);
    float leafCost = LeafCost(w, b);
    // Only a revoked split makes a leaf of the cell's own list, and a large cell is never
    // revoked: its list can go before the lists below it are made.
    if (w.n >= kRevokeLimit) w.list.clear();

    // Recursion: first the side with fewer triangles for its area. The other side may go to
    // a worker thread meanwhile; its subtree joins as if built after the first.
    int first =
        static_cast<double>(w.nRight) * boxes[0].SurfaceArea() > static_cast<double>(w.nLeft) * boxes[1].SurfaceArea()
            ? 0
            : 1;
    int second = 1 - first;
    auto task = [&](int s) {
        int plunge = counts[s] == w.n ? w.plunge + 1 : 0;
        return CellTask{&children[s], boxes[s], &lists[s], w.depth + 1, plunge, children[s].number, &cell,
                        penalty, emptyFlag};
    };
    float costs[2];
    std::unique_ptr<SubtreeFork> forked = SubtreeFork::Start(b, task(second));
    costs[first] = task(first).BuildWith(b);
    costs[second] = forked ? forked->Join(b) : task(second).BuildWith(b);
    float childCost = costs[0] + costs[1];

    // Revoke: a split that gained too little is undone; its statistics stay counted.
    if (leafCost / childCost < 1.0f + p.revokeThreshold && w.n < kRevokeLimit) {
        b.BuildCellTreeFree(&cell);
        w.reason = 'v';
        return FinishLeaf(b, w);
    }
    w.list.clear();
    if (w.depth == 0) {
        FinishBuild(b);
        return 0.0f;
    }
    return childCost + static_cast<float>(static_cast<double>(p.avgRecProcessing) * HalfArea(w, p));
}

}  // namespace

float KDTreeBuilder::BuildCell(KDTreeCell* cell, const TKxBox<double>& box, AlignedIntArray* list, int depth,
                               int plunge, int number, KDTreeCell* parent, float penalty, int emptyFlag)
{
    if (progress.abandoned) return LeaveUnbuilt(*cell, *list);
    try {
        CellWork w{*cell, box, *list, depth, plunge, number, parent, penalty, emptyFlag};
        MeasureCell(w);
        if (depth == 0) PrepareRoot(*this, w);
        PrepareCell(*this, w);

        if (w.reason == '+') SearchSplit(*this, w);
        if (w.reason == '+') {
            w.reason = TerminationReason(Figures(w), params);
            if (w.reason == 'f') w.ownPenalty = 1.0f;  // no split found: a forced one costs a full penalty
        }
        Decide(*this, w);
        return w.reason == '+' ? Split(*this, w) : FinishLeaf(*this, w);
    } catch (...) {
        // Out of memory: the children made so far hold finished or released cells; a cell
        // without them becomes an empty leaf, and the build's other threads stop.
        if (cell->IsLeaf()) LeaveUnbuilt(*cell, *list);
        if (forks) forks->failed = true;
        throw;
    }
}
