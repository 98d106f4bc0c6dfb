// The decision steps after the termination rules: the quads-mode overrides, occluder leaves,
// the not-found rule with its forced splits, the boundary rule, the undo rules and the hard
// depth limit.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/CellWork.h"
#include "kxtrace/Kernel/TreeDepthLimit.h"

namespace cells {

namespace {

/// The float box that still holds a double box: bounds rounded outwards.
TKxBox<float> OutwardFloatBox(const TKxBox<double>& box)
{
    TKxBox<float> out;
    for (int a = 0; a < 3; ++a) {
        out.min[a] = RoundDownToFloat(box.min[a]);
        out.max[a] = RoundUpToFloat(box.max[a]);
    }
    return out;
}

/// In quads mode, axis-aligned triangles of one plane orientation are separated
/// along that axis even where the rules would stop.
void SeparateAxisAlignedTriangles(KDTreeBuilder& b, CellWork& w)
{
    if (!QuadsMode(b) || IsOneOf(w.reason, "+fsrv0") || w.Flat()) return;
    int classCount[4] = {};
    for (int i = 0; i < w.n; ++i) {
        int c = b.AxisAlignedTriangleClass(w.list, i);
        if (c == 0) return;
        classCount[c] += 1;
    }
    int plane = -1;
    for (int a = 0; a < 3; ++a)
        if (classCount[a + 1] == w.n) plane = a;
    if (plane == -1 || plane == w.cell.axis) {
        w.ownPenalty = 0.125f;
        w.reason = '+';
        return;
    }
    {
        ScopedParameter anyEmptyCut(b.params.minEmptyCellRatio, 0.0f);
        w.cell.axis = plane;
        RunSearch(b, w, 0);
    }
    if (w.cell.axis >= 0) {
        w.ownPenalty = 0.25f;
        w.reason = '+';
    } else {
        w.reason = 'f';
    }
}

/// In quads mode, a flat cell is still cut inside, and a single triangle lying in a
/// covered face of a cell that is not flat is split off onto that face.
void CutTowardsOccluders(KDTreeBuilder& b, CellWork& w)
{
    if (!QuadsMode(b) || !IsOneOf(w.reason, "cad")) return;
    KDTreeCell& cell = w.cell;
    int axis = cell.axis;
    bool reduces = w.nLeft < w.n || w.nRight < w.n;
    if (reduces && w.Flat() && cell.faceMask == 0 &&
        static_cast<double>(static_cast<float>(w.box.min[axis])) < cell.split &&
        cell.split < static_cast<double>(static_cast<float>(w.box.max[axis]))) {
        w.ownPenalty = 0;
        w.reason = '+';
    }
    if (IsOneOf(w.reason, "cad") && !w.Flat() && cell.faceMask != 0 && w.n == 1) {
        int face = LowestBit(cell.faceMask);
        w.ownPenalty = 0.1f;
        w.reason = '+';
        cell.axis = face / 2;
        cell.split = FacePosition(w.box, face);
        w.nLeft = face % 2 == 0 ? 1 : 0;
        w.nRight = 1 - w.nLeft;
        b.progress.goesLeft[0] = static_cast<unsigned char>(w.nLeft);
        b.progress.goesRight[0] = static_cast<unsigned char>(w.nRight);
    }
}

/// A marked occluder cell becomes an occluder leaf over its whole box.
void FinishOccluder(KDTreeBuilder& b, CellWork& w)
{
    if (QuadsMode(b) && w.occluderMark) {
        w.cell.box = OutwardFloatBox(w.box);
        w.reason = 'o';
    }
    // Only a quads build marks cells; the current build's own bit decides.
    if (!QuadsMode(b) && w.occluderMark) {
        w.reason = 'e';
        w.occluderMark = false;
        w.cell.occluderAxis = -1;
    }
}

/// The last resort when no split was found: a split through all triangles, at a centre candidate away from the
/// cell's faces when there is one, else through the middle of the longest axis.
void ForceSplitThroughAll(KDTreeBuilder& b, CellWork& w)
{
    KDTreeCell& cell = w.cell;
    w.reason = '+';
    double g = 0.25 * static_cast<double>(b.params.minEmptyCellRatio) * w.maxExtent;
    auto counts = [&](int a) {
        double p = w.centre[a];
        return p != DBL_MAX && w.box.min[a] + g < p && p < w.box.max[a] - g;
    };
    int axis = -1;
    if (counts(0) && w.extent.x == w.maxExtent)
        axis = 0;
    else if (counts(1) && w.extent.y == w.maxExtent)
        axis = 1;
    else if (counts(2))
        axis = 2;
    else if (counts(0))
        axis = 0;
    else if (counts(1))
        axis = 1;

    if (axis >= 0) {
        cell.axis = axis;
        cell.split = w.centre[axis];
        w.ownPenalty = 0.33f;
    } else {
        cell.axis = w.extent.x == w.maxExtent ? 0 : w.extent.y == w.maxExtent ? 1 : 2;
        cell.split = w.box.min[cell.axis] + 0.5 * w.maxExtent;
        w.ownPenalty = 1.0f;
    }
    w.nLeft = w.nRight = w.n;
    std::fill_n(b.progress.goesLeft.get(), w.n, 1);
    std::fill_n(b.progress.goesRight.get(), w.n, 1);
}

/// No split was found. A cell large for its triangles searches again with thin empty
/// cuts allowed, and failing that is split through all its triangles when it is much larger
/// than they are; a path that has been forced too often backs up instead.
void SplitWhereNoneFound(KDTreeBuilder& b, CellWork& w)
{
    if (!(static_cast<double>(static_cast<float>(w.n) * w.area) > 50.0 * static_cast<double>(w.minArea))) return;
    if (w.incomingPenalty >= 2.0f) {
        w.reason = 'b';
        return;
    }
    SearchAllAxes(b, w, &KDTreeBuildParams::minEmptyCellRatio, 0.0f);
    if (w.cell.axis >= 0) {
        w.ownPenalty = 0.25f;
        w.reason = '+';
        return;
    }
    TKxBox<double> triangles;
    TriangleListBoxD(triangles, w.list, b.view);
    double trianglesArea = triangles.SurfaceArea();
    auto area = static_cast<double>(w.area);
    if (area > 0.02 * w.n * trianglesArea || area > trianglesArea * 0.16666666666666666) ForceSplitThroughAll(b, w);
}

/// A split closer than e to a cell face makes a sliver cell. With all triangles on
/// the far side it moves to e from the face; otherwise the cell ends as a leaf.
void KeepOffFaces(CellWork& w)
{
    if (w.reason != '+' || !(w.costRatio > -0.1f)) return;
    KDTreeCell& cell = w.cell;
    int axis = cell.axis;
    double e = std::max(w.maxExtent, 1.0) * kFlatExtent;
    double lo = w.box.min[axis], hi = w.box.max[axis], length = w.extent[axis];
    char fallback = w.saved == '+' ? 'p' : w.saved;
    double d = cell.split - lo;
    if (0 < d && d < e) {
        if (w.nRight == 0 && d + e < length)
            cell.split = lo + e;
        else
            w.reason = fallback;
    }
    double d2 = hi - cell.split;
    if (0 < d2 && d2 < e) {
        if (w.nLeft == 0 && d2 + e < length)
            cell.split = hi - e;
        else
            w.reason = fallback;
    }
}

/// Forced and tiny splits that are not worth their duplicated references.
void UndoPoorSplits(KDTreeBuilder& b, CellWork& w)
{
    if (w.reason != '+') return;
    auto grow = static_cast<double>(1 + w.ownPenalty);
    auto area = static_cast<double>(w.area);
    if (w.nLeft + w.nRight > w.n && (area < grow * static_cast<double>(b.progress.rootArea) / 314572800.0 ||
                                     area < grow * static_cast<double>(w.minArea) / 300.0)) {
        w.reason = 'u';
        return;
    }
    if (w.incomingPenalty + w.ownPenalty > 2.0f) {
        w.reason = 'u';
        return;
    }
    if (QuadsMode(b) && w.cell.faceMask == 0 && w.n == 1 && b.AxisAlignedTriangleClass(w.list, 0) == 0 &&
        MeanProjectedAreaRatio(w.list, b.view, w.box) > 2.0f - w.ownPenalty)
        w.reason = 'u';
}

}  // namespace

/// The steps after the termination rules, in order, then the hard depth limit that sizes
/// every traversal stack and the last limit on the tree's size, where the cell is as small
/// as the tree can afford.
void Decide(KDTreeBuilder& b, CellWork& w)
{
    SeparateAxisAlignedTriangles(b, w);
    w.saved = w.reason;
    CutTowardsOccluders(b, w);
    FinishOccluder(b, w);
    if (w.reason == 'f') SplitWhereNoneFound(b, w);
    KeepOffFaces(w);
    UndoPoorSplits(b, w);
    if (w.reason == '+' && w.depth >= kMaxTreeDepth) w.reason = 'd';
    if (w.reason == '+' && b.progress.sizeStage == SizeStage::kStopped) w.reason = 'a';
}

}  // namespace cells
