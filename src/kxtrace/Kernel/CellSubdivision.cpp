// The recursive subdivision of the builder's cell tree. Each call prepares one cell, asks the
// split search for the cheapest plane, runs the termination rules and the decision steps on
// the outcome, and then either splits the cell and recurses into both children or finishes
// it as a leaf. Boxes and split positions are doubles; areas, volumes and costs are floats.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/CellTermination.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/Kernel/MeshCorners.h"
#include "kxtrace/Kernel/OccluderCellAnalysis.h"
#include "kxtrace/Kernel/StreamFormat.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxworld/KxWorld.h"

namespace {

/// A cell extent at most this long counts as flat.
constexpr double kFlatExtent = 1.1920928955078125e-05;
/// Lines of the allocation failure exits.
constexpr int kSideFlagsLine = 1173;
constexpr int kLeafListLine = 2522;
constexpr int kChildPairLine = 2602;
/// Cells with fewer triangles may have their split revoked.
constexpr int kRevokeLimit = 512;

/// One cell under way: what the call was given, the figures derived from its box, and the
/// decision taken so far.
struct CellWork {
    KDTreeCell& cell;
    const TKxBox<double>& box;
    AlignedIntArray& list;
    int depth, plunge, number;
    KDTreeCell* parent;
    float incomingPenalty;
    int incomingEmptyFlag;

    // Figures of the cell box, computed once.
    int n = 0;
    KxVec3<double> extent{};
    double maxExtent = 0;
    float area = 0;    ///< surface area, single precision
    float volume = 0;
    int flatCount = 0;
    int flatAxis = -1;
    float minArea = 0;

    // The decision.
    char reason = '+';
    char saved = '+';           ///< the reason before the quads-mode overrides
    bool occluderMark = false;
    float ownPenalty = 0;
    int nLeft = 0, nRight = 0;
    float costRatio = 0;        ///< starts at zero: a forced split may leave it unwritten
    double centre[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    bool plainSearch = false;   ///< the main search ran without a given plane
    bool faceSplit = false;
    int flatLeft = 0, flatRight = 0;

    bool Flat() const { return flatAxis >= 0; }
};

bool IsOneOf(char reason, const char* codes) { return std::strchr(codes, reason) != nullptr; }
bool QuadsMode(const KDTreeBuilder& b) { return (b.quads & 1) != 0; }
int LowestBit(int mask) { return __builtin_ctz(static_cast<unsigned>(mask)); }

/// The plane of face bit i: the minimum of axis i / 2 for even i, its maximum for odd i.
double FacePosition(const TKxBox<double>& box, int i) { return i % 2 == 0 ? box.min[i / 2] : box.max[i / 2]; }

int FlatCount(const TKxBox<double>& box)
{
    KxVec3<double> e = box.Extent();
    return (e.x <= kFlatExtent) + (e.y <= kFlatExtent) + (e.z <= kFlatExtent);
}

/// The child boxes below and above the split plane.
TKxBox<double> LeftBox(const TKxBox<double>& box, int axis, double split)
{
    TKxBox<double> left = box;
    left.max[axis] = split;
    return left;
}
TKxBox<double> RightBox(const TKxBox<double>& box, int axis, double split)
{
    TKxBox<double> right = box;
    right.min[axis] = split;
    return right;
}

/// The float box that still holds a double box: bounds rounded outwards.
TKxBox<float> OutwardFloatBox(const TKxBox<double>& box)
{
    TKxBox<float> out;
    for (int a = 0; a < 3; ++a) {
        float lo = static_cast<float>(box.min[a]), hi = static_cast<float>(box.max[a]);
        out.min[a] = static_cast<double>(lo) > box.min[a] ? std::nextafter(lo, -HUGE_VALF) : lo;
        out.max[a] = static_cast<double>(hi) < box.max[a] ? std::nextafter(hi, HUGE_VALF) : hi;
    }
    return out;
}

/// The double box of one triangle's corners.
TKxBox<double> TriangleBounds(const KxSceneTriMesh& mesh, int t)
{
    TriangleCorners c(mesh, t);
    KxVec3<double> points[3] = {c.p[0].As<double>(), c.p[1].As<double>(), c.p[2].As<double>()};
    TKxBox<double> bounds;
    BoundsOfPoints(bounds, points, 3);
    return bounds;
}

/// Sets a parameter word for one search and restores it afterwards.
class ScopedParameter {
public:
    ScopedParameter(float& word, float value) : word_(word), saved_(word) { word_ = value; }
    ScopedParameter(const ScopedParameter&) = delete;
    ScopedParameter& operator=(const ScopedParameter&) = delete;
    ~ScopedParameter() { word_ = saved_; }

private:
    float& word_;
    float saved_;
};

/// The cost of the cell as a leaf: its half surface area (grown by delta) times the cost of
/// visiting it and testing its triangles.
float LeafCost(const CellWork& w, const KDTreeBuilder& b)
{
    const KDTreeBuildParams& p = b.params;
    double d = p.delta;
    KxVec3<double> e = w.extent;
    double halfArea = (e.x + d) * (e.y + d) + (e.y + d) * (e.z + d) + (e.z + d) * (e.x + d);
    int m = b.alignLeafCounts ? (w.n + 3) & ~3 : w.n;
    return static_cast<float>(halfArea * static_cast<double>(static_cast<float>(m) * p.avgTriProcessing +
                                                              p.avgRecProcessing));
}

// ---------------------------------------------------------------------------------------
// Preparation

/// Figures of the cell box, in the precisions the rules compare them in.
void MeasureCell(CellWork& w)
{
    w.n = w.list.count;
    w.extent = w.box.Extent();
    w.maxExtent = std::max({w.extent.x, w.extent.y, w.extent.z});
    auto fx = static_cast<float>(w.extent.x), fy = static_cast<float>(w.extent.y), fz = static_cast<float>(w.extent.z);
    w.area = 2 * (fx * fy + fy * fz + fz * fx);
    w.volume = fx * fy * fz;
    w.flatCount = FlatCount(w.box);
}

/// The smallest cell area worth splitting, relative to the root, when the parameter leaves
/// it to the build: 0 asks for a default that shrinks with the triangle count, a negative
/// value scales that default.
void AdaptMinAreaRatio(KDTreeBuildParams& p, int n)
{
    double unit = 1e-5 / static_cast<double>(std::log10(static_cast<float>(n + 1)));
    if (p.minAreaRatio == 0)
        p.minAreaRatio = static_cast<float>(unit);
    else if (p.minAreaRatio < 0)
        p.minAreaRatio = static_cast<float>(static_cast<double>(p.minAreaRatio) * -unit);
}

/// Root setup: degenerate triangles, the per-build state, the parameters.
void PrepareRoot(KDTreeBuilder& b, CellWork& w)
{
    const KxSceneKDTree& mesh = *b.mesh;
    if (!b.world->parser.Defined("keep", 2)) ExcludeDegenerateTriangles(w.list, mesh);
    w.n = w.list.count;

    BuildProgress& progress = b.progress;
    progress.cellCounter = 0;
    b.triangleIndices = mesh.triIndices;
    double smallest = std::min({w.extent.x, w.extent.y, w.extent.z});
    BuilderTolerance() = smallest * 0.25 * 1.1920928955078125e-07 + 2.220446049250313e-14;
    progress.cellsDone = 1;
    progress.rootVolume = w.volume;
    progress.rootArea = w.area;

    auto count = static_cast<std::size_t>(std::max(mesh.triangleCount, 0));
    progress.goesLeft.reset(new (std::nothrow) unsigned char[count]);
    progress.goesRight.reset(new (std::nothrow) unsigned char[count]);
    if (!progress.goesLeft || !progress.goesRight) BuilderAllocationFailure(kSideFlagsLine);
    progress.refsToDo = mesh.triangleCount;

    ReadBuildParameters(b.world->parser, b.modelName, b.params);
    AdaptMinAreaRatio(b.params, w.n);
}

/// Rule C: steers min_area_ratio so that the tree's size approaches max_structure_size_ratio
/// cells per triangle, judged from the cells made so far and the references still to do.
void CorrectStructureSize(KDTreeBuilder& b)
{
    KDTreeBuildParams& p = b.params;
    BuilderProcessState& process = BuilderProcess();
    const BuildProgress& progress = b.progress;
    float target = static_cast<float>(b.mesh->triangleCount) * p.maxStructureSizeRatio;
    process.checkCounter += 1;
    if (!(static_cast<float>(20 * (process.checkCounter - 1)) >= target &&
          static_cast<float>(progress.cellsDone) > 0.5f * target))
        return;

    process.checkCounter = 0;
    float todo = static_cast<float>(progress.refsToDo) / static_cast<float>(process.statistics.leafEntries + 1);
    float projected = static_cast<float>(progress.cellsDone) * (1 + todo) / target;
    if (projected <= 1.0f) {
        p.minAreaRatio = static_cast<float>(static_cast<double>(p.minAreaRatio) / 1.1);
    } else {
        auto ceiling = static_cast<float>(std::pow(b.mesh->triangleCount, -0.3333333432674408));
        p.minAreaRatio = static_cast<float>(std::min(static_cast<double>(p.minAreaRatio) * 3.0,
                                                     static_cast<double>(ceiling)));
    }

    ScopedStreamFormat keep(std::cout);
    std::cout.setf(std::ios_base::fixed | std::ios_base::showpoint, std::ios_base::floatfield | std::ios_base::showpoint);
    std::cout.precision(3);
    std::cout << "correction check point: " << progress.cellsDone << " done (" << todo
              << " to do); projected ratio = " << projected << "; min area = ";
    std::cout.setf(std::ios_base::scientific, std::ios_base::floatfield);
    std::cout << p.minAreaRatio << std::endl;
}

/// Every cell: the parameters in effect, the tight box, the inherited occluder axis and the
/// occluder analysis, which may shorten the list.
void PrepareCell(KDTreeBuilder& b, CellWork& w)
{
    KDTreeBuildParams& p = b.params;
    KDTreeCell& cell = w.cell;
    p.activeProjectionsThreshold = w.depth == 0 ? b.mesh->triangleCount : p.projectionsThreshold;
    w.reason = '+';
    b.progress.refsToDo -= w.n;
    if (p.maxStructureSizeRatio != 0) CorrectStructureSize(b);
    w.minArea = p.minAreaRatio * b.progress.rootArea;

    if (w.n != 0)
        ClippedTriangleListBox(cell.box, w.list, *b.mesh, w.box);
    else
        w.reason = '0';
    cell.occluderAxis = w.parent && w.n != 0 ? w.parent->occluderAxis : -1;
    cell.materialKey = -1;
    cell.texSwap = 0;
    w.flatAxis = FlatAxis(w.box);

    w.occluderMark = AnalyseOccluderCell(b, {cell, w.box, w.flatAxis, w.parent, w.list, w.area, w.number});
    w.n = w.list.count;
}

// ---------------------------------------------------------------------------------------
// Split search

/// One call of the split search for the cell, with the cell's axis and split as given.
void RunSearch(KDTreeBuilder& b, CellWork& w, int given)
{
    w.nLeft = w.nRight = 0;
    b.FindBestSplit(b.mesh->vertices, b.mesh->vertexCount, w.n, w.box, w.flatCount, 0, w.cell.axis, w.cell.split,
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

/// Rule S4: the main search. A covered face of a cell that is not flat is tried as the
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

/// Rule S5: the next preset plane, one face of the cell box after the other, which the
/// search moves onto the geometry so that it cuts off the empty space on that side.
void NextPreset(KDTreeBuilder& b, CellWork& w)
{
    b.params.activeProjectionsThreshold = w.n;
    int c = BuilderProcess().forcedSplits++;
    w.cell.axis = c / 2;
    w.cell.split = FacePosition(w.box, c);
}

/// Rule S6: a thin empty slab cut off an uncovered face is worth little; search again with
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

/// Rule S7: the leaf box becomes the box the sweep saw, widened by slivers that straddle the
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
            TKxBox<double> bounds = TriangleBounds(*b.mesh, t);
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

/// Rules S1 to S8.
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

// ---------------------------------------------------------------------------------------
// Decision steps after the termination rules

/// Rule D1: in quads mode, axis-aligned triangles of one plane orientation are separated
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

/// Rule D3: in quads mode, a flat cell is still cut inside, and a single triangle lying in a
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

/// Rule D4 (and D5): a marked occluder cell becomes an occluder leaf over its whole box.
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

/// Rule F, second half: a split through all triangles, at a centre candidate away from the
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

/// Rule F: no split was found. A cell large for its triangles searches again with thin empty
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
    TriangleListBoxD(triangles, w.list, *b.mesh);
    double trianglesArea = triangles.SurfaceArea();
    auto area = static_cast<double>(w.area);
    if (area > 0.02 * w.n * trianglesArea || area > trianglesArea * 0.16666666666666666) ForceSplitThroughAll(b, w);
}

/// Rule D7: a split closer than e to a cell face makes a sliver cell. With all triangles on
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

/// Rules D8 to D10: forced and tiny splits that are not worth their duplicated references.
void UndoPoorSplits(KDTreeBuilder& b, CellWork& w)
{
    if (w.reason != '+') return;
    auto grow = static_cast<double>(1 + w.ownPenalty);
    auto area = static_cast<double>(w.area);
    if (w.nLeft + w.nRight > w.n &&
        (area < grow * static_cast<double>(b.progress.rootArea) / 314572800.0 ||
         area < grow * static_cast<double>(w.minArea) / 300.0)) {
        w.reason = 'u';
        return;
    }
    if (w.incomingPenalty + w.ownPenalty > 2.0f) {
        w.reason = 'u';
        return;
    }
    if (QuadsMode(b) && w.cell.faceMask == 0 && w.n == 1 && b.AxisAlignedTriangleClass(w.list, 0) == 0 &&
        MeanProjectedAreaRatio(w.list, *b.mesh, w.box) > 2.0f - w.ownPenalty)
        w.reason = 'u';
}

/// Rules D1 to D10, then the hard depth limit that sizes every traversal stack.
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
}

// ---------------------------------------------------------------------------------------
// Leaf and split

/// Rule L: the cell keeps its triangles (or, as an occluder, only their count).
float FinishLeaf(KDTreeBuilder& b, CellWork& w)
{
    KDTreeCell& cell = w.cell;
    bool occluder = w.occluderMark;
    if (!occluder) cell.occluderAxis = -1;
    BuilderProcess().statistics.CountLeaf(w.reason, w.n, occluder ? 1 : w.n, w.depth, w.area, w.volume);

    cell.emptyFlag = w.n != 0 ? 0 : w.incomingEmptyFlag;
    cell.children = nullptr;
    cell.count = w.n;
    cell.list = nullptr;
    if (w.n != 0 && occluder) {
        cell.facing = TriangleCorners(*b.mesh, w.list[0]).Normal()[cell.occluderAxis] > 0 ? 1 : 0;
    } else if (w.n != 0) {
        int* entries = new (std::nothrow) int[static_cast<std::size_t>(w.n)];
        if (!entries) BuilderAllocationFailure(kLeafListLine);
        std::copy_n(w.list.data, w.n, entries);
        cell.list = entries;
    }
    w.list.clear();
    return LeafCost(w, b);
}

/// Rule P4: hands each triangle to the sides the search chose, skipping a repeat of the
/// previous triangle's vertices and sides that a straddling triangle only touches.
void Partition(KDTreeBuilder& b, const CellWork& w, const TKxBox<double> (&boxes)[2], AlignedIntArray (&lists)[2])
{
    const int* indices = b.mesh->triIndices;
    const unsigned char* goesLeft = b.progress.goesLeft.get();
    const unsigned char* goesRight = b.progress.goesRight.get();
    int previous = -1;
    for (int i = 0; i < w.n; ++i) {
        int t = w.list[i];
        if (previous >= 0 && SameVertexSet(indices[4 * t], indices[4 * t + 1], indices[4 * t + 2],
                                           indices[4 * previous], indices[4 * previous + 1],
                                           indices[4 * previous + 2]))
            continue;
        previous = t;
        bool side[2] = {goesLeft[i] != 0, goesRight[i] != 0};
        if (side[0] && side[1]) {
            // Touching a child box in an edge or a corner only is not reaching into it.
            TKxBox<double> bounds = TriangleBounds(*b.mesh, t), part;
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

/// Rule P8: an empty child that is large and lies behind every triangle of its sibling (all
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
        float c = TriangleCorners(*b.mesh, t).Normal()[axis];
        if (empty == 0 ? !(c > 0) : !(c < 0)) return 0;
    }
    return 1;
}

/// Rule Z: the end of a build whose root split, with the statistics on standard output.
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
                  << static_cast<float>(b.progress.cellsDone) / static_cast<float>(b.mesh->triangleCount);
    }
    statistics.PrintBuildStatistics();
}

/// Rule P: two children, partitioned lists, recursion (the cheaper-looking child first), and
/// the revoke test on their costs.
float Split(KDTreeBuilder& b, CellWork& w)
{
    KDTreeCell& cell = w.cell;
    const KDTreeBuildParams& p = b.params;
    BuildProgress& progress = b.progress;
    BuilderProcess().statistics.innerNodes += 1;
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

    // The child pair.
    KDTreeCell* children = new (std::nothrow) KDTreeCell[2];
    if (!children) BuilderAllocationFailure(kChildPairLine);
    InitCells(children, 2);
    cell.children = children;
    float penalty = w.ownPenalty + w.incomingPenalty;
    progress.cellCounter += 2;
    for (int s = 0; s < 2; ++s) {
        children[s].MetaValue() = -1.0f;
        children[s].number = progress.cellCounter + s;
        children[s].parentNumber = w.number;
    }
    int emptyFlag = EmptyChildFlag(b, w, boxes);
    float leafCost = LeafCost(w, b);

    // Recursion: first the side with more triangles per area.
    int first = static_cast<double>(w.nRight) * boxes[0].SurfaceArea() >
                        static_cast<double>(w.nLeft) * boxes[1].SurfaceArea()
                    ? 0
                    : 1;
    float costs[2];
    for (int s : {first, 1 - first}) {
        int plunge = counts[s] == w.n ? w.plunge + 1 : 0;
        costs[s] = b.BuildCell(&children[s], boxes[s], &lists[s], w.depth + 1, plunge, children[s].number, &cell,
                               penalty, emptyFlag);
    }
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
    KxVec3<double> e = w.extent;
    double d = p.delta;
    double halfArea = (e.x + d) * (e.y + d) + (e.y + d) * (e.z + d) + (e.z + d) * (e.x + d);
    return childCost + static_cast<float>(static_cast<double>(p.avgRecProcessing) * halfArea);
}

}  // namespace

float KDTreeBuilder::BuildCell(KDTreeCell* cell, const TKxBox<double>& box, AlignedIntArray* list, int depth,
                               int plunge, int number, KDTreeCell* parent, float penalty, int emptyFlag)
{
    CellWork w{*cell, box, *list, depth, plunge, number, parent, penalty, emptyFlag};
    MeasureCell(w);
    if (depth == 0) PrepareRoot(*this, w);
    PrepareCell(*this, w);

    if (w.reason == '+') SearchSplit(*this, w);
    if (w.reason == '+') {
        CellFigures figures{w.n,         cell->axis, w.nLeft,  w.nRight,          w.costRatio,       w.flatCount,
                            w.flatLeft,  w.flatRight, cell->box.SurfaceArea(), w.area, w.minArea, penalty,
                            depth,       plunge};
        w.reason = TerminationReason(figures, params);
        if (w.reason == 'f') w.ownPenalty = 1.0f;
    }
    Decide(*this, w);
    return w.reason == '+' ? Split(*this, w) : FinishLeaf(*this, w);
}
