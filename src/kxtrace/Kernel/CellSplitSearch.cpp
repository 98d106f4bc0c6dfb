// The split search of a cell: the main search or a face split, the forced presets that cut
// off the empty space around a root-sized cell, the retry of thin empty cuts, and the tight
// leaf box.
#include <algorithm>
#include <cfloat>

#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/CellWork.h"

namespace cells {

/// One call of the split search for the cell, with the cell's axis and split as given.
void RunSearch(KDTreeBuilder& b, CellWork& w, int given)
{
    w.nLeft = w.nRight = 0;
    b.FindBestSplit(b.view.vertices, b.view.vertexCount, w.n, w.box, w.flatCount, 0, w.cell.axis, w.cell.split,
                    w.centre, b.progress.goesLeft.get(), b.progress.goesRight.get(), w.nLeft, w.nRight, w.costRatio,
                    given);
}

/// A fresh search over all axes, with one parameter word changed for its duration.
void SearchAllAxes(KDTreeBuilder& b, CellWork& w, float KDTreeBuildParams::*word, float value)
{
    ScopedParameter change(b.params.*word, value);
    w.cell.axis = -1;
    RunSearch(b, w, 0);
}

namespace {

/// The main search. A covered face of a cell that is not flat is tried as the
/// split itself; otherwise the search is free, or evaluates a preset plane.
void SearchCell(KDTreeBuilder& b, CellWork& w, bool preset)
{
    KDTreeCell& cell = w.cell;
    float emptyRatio = w.Flat() ? 0.1f : b.params.minEmptyCellRatio;
    ScopedParameter flatCells(b.params.minEmptyCellRatio, emptyRatio);
    b.tightBounds = TKxBox<float>::Empty();
    w.faceSplit = cell.faceMask != 0 && !w.Flat();
    int given = preset ? 1 : 0;
    if (w.faceSplit) {
        int face = LowestBit(cell.faceMask);
        cell.axis = face / 2;
        cell.split = FacePosition(w.box, face);
        given = 1;
    }
    w.plainSearch = given == 0;
    RunSearch(b, w, given);
}

/// The next preset plane, one face of the cell box after the other, which the
/// search moves onto the geometry so that it cuts off the empty space on that side.
void NextPreset(KDTreeBuilder& b, CellWork& w)
{
    b.params.activeProjectionsThreshold = w.n;
    int c = BuilderProcess().forcedSplits++;
    w.cell.axis = c / 2;
    w.cell.split = FacePosition(w.box, c);
}

/// A thin empty slab cut off an uncovered face is worth little; search again with
/// empty space at full cost. The face consulted is the one beside the empty child.
void RetryThinEmptyCut(KDTreeBuilder& b, CellWork& w)
{
    int axis = w.cell.axis;
    if (axis < 0 || (w.nLeft != 0 && w.nRight != 0)) return;
    int face = w.nLeft == 0 ? 2 * axis : 2 * axis + 1;
    if (w.cell.faceMask & (1 << face)) return;
    auto lo = static_cast<double>(static_cast<float>(w.box.min[axis]));
    auto hi = static_cast<double>(static_cast<float>(w.box.max[axis]));
    double margin = std::min(w.cell.split - lo, hi - w.cell.split);
    if (margin > 0 && (hi - lo) / w.maxExtent < static_cast<double>(b.params.minEmptyCellRatio) / 3.0)
        SearchAllAxes(b, w, &KDTreeBuildParams::spaceBias, 1.0f);
}

/// The leaf box becomes the box the sweep saw, widened by slivers that straddle the
/// split (their clipped extents can be too thin to register), within the triangles' box.
void TightenBox(KDTreeBuilder& b, CellWork& w)
{
    TKxBox<float>& tight = b.tightBounds;
    const TKxBox<float>& cellBox = w.cell.box;
    for (int a = 0; a < 3; ++a) {
        if (tight.min[a] == FLT_MAX) tight.min[a] = cellBox.min[a];
        if (tight.max[a] == -FLT_MAX) tight.max[a] = cellBox.max[a];
    }
    int axis = w.cell.axis;
    if (axis >= 0) {
        constexpr double kSliverRatio = 0.001;
        for (int t : w.list) {
            TKxBox<double> bounds = TriangleBounds(b.view, t);
            KxVec3<double> e = bounds.Extent();
            double smallest = std::min({e.x, e.y, e.z}), largest = std::max({e.x, e.y, e.z});
            bool straddles = bounds.min[axis] <= w.cell.split && w.cell.split <= bounds.max[axis];
            if (!straddles || !(smallest > 0) || smallest / largest > kSliverRatio) continue;
            for (int a = 0; a < 3; ++a) {
                tight.min[a] = std::min(tight.min[a], std::max(static_cast<float>(bounds.min[a]), cellBox.min[a]));
                tight.max[a] = std::max(tight.max[a], std::min(static_cast<float>(bounds.max[a]), cellBox.max[a]));
            }
        }
    }
    if (!BoxInsideBox(tight, cellBox)) {
        for (int a = 0; a < 3; ++a) {
            tight.min[a] = std::max(tight.min[a], cellBox.min[a]);
            tight.max[a] = std::min(tight.max[a], cellBox.max[a]);
        }
    }
    w.cell.box = tight;
}

}  // namespace

/// The whole search of a cell: presets, main search, retry, tight box, flat children.
void SearchSplit(KDTreeBuilder& b, CellWork& w)
{
    b.currentList = &w.list;
    BuilderProcessState& process = BuilderProcess();
    bool presets = b.params.forcedExternalBox != 0 && process.forcedSplits < kForcedPresetSplits &&
                   w.volume == b.progress.rootVolume;
    if (!presets) {
        w.cell.axis = -1;
        SearchCell(b, w, false);
    }
    // A preset that leaves a side empty is replaced by the next one.
    while (presets || (!w.plainSearch && !w.faceSplit && (w.nLeft == 0 || w.nRight == 0) &&
                       process.forcedSplits < kForcedPresetSplits)) {
        presets = false;
        NextPreset(b, w);
        SearchCell(b, w, true);
    }
    RetryThinEmptyCut(b, w);
    if (w.plainSearch) TightenBox(b, w);
    int axis = w.cell.axis;
    if (axis >= 0) {
        w.flatLeft = FlatCount(LeftBox(w.box, axis, w.cell.split));
        w.flatRight = FlatCount(RightBox(w.box, axis, w.cell.split));
    }
}

}  // namespace cells
