// Preparation of a cell: the figures of its box, the root's setup of the build, the
// structure-size correction, and what every cell sets before its split search.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>

#include "kxworld/KxWorld.h"
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/CellWork.h"
#include "kxtrace/Kernel/OccluderCellAnalysis.h"
#include "kxtrace/Kernel/StreamFormat.h"
#include "kxtrace/Kernel/SubtreeFork.h"
#include "kxtrace/common/Report.h"

namespace cells {

namespace {

/// Line of the allocation failure exit for the side flags.
constexpr int kSideFlagsLine = 1173;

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

/// The structure-size correction: steers min_area_ratio so that the tree's size approaches max_structure_size_ratio
/// cells per triangle, judged from the cells made so far and the references still to do.
void CorrectStructureSize(KDTreeBuilder& b)
{
    KDTreeBuildParams& p = b.params;
    BuildProgress& progress = b.progress;
    float target = static_cast<float>(b.view.triangleCount) * p.maxStructureSizeRatio;
    progress.checkCounter += 1;
    if (!(static_cast<float>(20 * (progress.checkCounter - 1)) >= target &&
          static_cast<float>(progress.cellsDone) > 0.5f * target))
        return;

    progress.checkCounter = 0;
    int leafEntries = BuilderProcess().statistics.leafEntries - progress.leafEntriesBefore;
    float todo = static_cast<float>(progress.refsToDo) / static_cast<float>(leafEntries + 1);
    float projected = static_cast<float>(progress.cellsDone) * (1 + todo) / target;
    if (projected <= 1.0f) {
        p.minAreaRatio = static_cast<float>(static_cast<double>(p.minAreaRatio) / 1.1);
    } else {
        auto ceiling = static_cast<float>(std::pow(b.view.triangleCount, -0.3333333432674408));
        p.minAreaRatio =
            static_cast<float>(std::min(static_cast<double>(p.minAreaRatio) * 3.0, static_cast<double>(ceiling)));
    }

    ScopedStreamFormat keep(std::cout);
    std::cout.setf(std::ios_base::fixed | std::ios_base::showpoint,
                   std::ios_base::floatfield | std::ios_base::showpoint);
    std::cout.precision(3);
    std::cout << "correction check point: " << progress.cellsDone << " done (" << todo
              << " to do); projected ratio = " << projected << "; min area = ";
    std::cout.setf(std::ios_base::scientific, std::ios_base::floatfield);
    std::cout << p.minAreaRatio << std::endl;
}

/// Turns the structure-size correction on, towards kCorrectedSizeRatio cells per triangle
/// unless a tighter ratio steers already.
void SteerSize(KDTreeBuilder& b)
{
    float& ratio = b.params.maxStructureSizeRatio;
    if (!(ratio > 0 && ratio <= StructureBound::kCorrectedSizeRatio)) ratio = StructureBound::kCorrectedSizeRatio;
    if (b.forks) b.forks->sizeSteered = true;
}

/// The bound on the tree's size, before the rules of a cell of n triangles. The builder that
/// sees the cells in order steers the size once the tree outgrows the first limit, and splits
/// no more cells past the last one or where a split could carry the node block past its
/// offsets. A worker knows at most a part of the tree that comes before its subtree: it gives
/// up once that and its own cells outgrow the first limit, once the size is steered, or once
/// the cells of all threads together outgrow it, and the build in cell order makes that
/// subtree again.
void KeepWithinBound(KDTreeBuilder& b, int n)
{
    BuildProgress& progress = b.progress;
    if (b.forks) b.forks->Tell(progress);
    if (!b.InCellOrder()) {
        long long cells = progress.cellsDone, references = progress.leafReferences;
        for (const SubtreeStart* s = b.start; s; s = s->parent) {
            cells += s->cells;
            references += s->references;
        }
        const ForkBudget* f = b.forks;
        if (b.bound.Outgrown(cells, references) || (f && (f->sizeSteered || f->failed || f->Outgrew(b.bound))))
            progress.abandoned = true;
        return;
    }
    auto enter = [&](SizeStage stage, const char* what) {
        progress.sizeStage = stage;
        report("Tree size bound: %i cells and %lld triangle references for %i triangles; %s\n", progress.cellsDone,
               progress.leafReferences, b.view.triangleCount, what);
    };
    const SizeStage before = progress.sizeStage;
    if (before == SizeStage::kFree && b.bound.Outgrown(progress.cellsDone, progress.leafReferences)) {
        SteerSize(b);
        enter(SizeStage::kCorrected, "the structure-size correction steers the rest of the build");
    } else if (before == SizeStage::kCorrected && StructureBytes(progress) > b.bound.stopBytes) {
        enter(SizeStage::kStopped, "no further cell is split");
    }
    if (progress.sizeStage != SizeStage::kStopped &&
        StructureBound::BlockBytesAfterSplit(progress, n) > StructureBound::kBlockBytes)
        enter(SizeStage::kStopped, "no further cell is split, as the node block is as large as its offsets reach");
}

}  // namespace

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

/// Root setup: degenerate triangles, the per-build state, the parameters.
void PrepareRoot(KDTreeBuilder& b, CellWork& w)
{
    const BuilderMesh& mesh = b.view;
    if (!b.world->parser.Defined("keep", 2)) ExcludeDegenerateTriangles(w.list, mesh, mesh.scaleExponent);
    w.n = w.list.count;

    BuildProgress& progress = b.progress;
    progress.cellCounter = 0;
    b.triangleIndices = mesh.triIndices;
    double smallest = std::min({w.extent.x, w.extent.y, w.extent.z});
    BuilderTolerance() = smallest * 0.25 * 1.1920928955078125e-07 + 2.220446049250313e-14;
    progress.cellsDone = 1;
    progress.rootVolume = w.volume;
    progress.rootArea = w.area;
    progress.leafReferences = 0;
    progress.checkCounter = 0;
    progress.cellsTold = 0;
    progress.referencesTold = 0;
    progress.leafEntriesBefore = BuilderProcess().statistics.leafEntries;
    progress.sizeStage = SizeStage::kFree;
    b.bound = StructureBound::For(mesh.triangleCount);

    auto count = static_cast<std::size_t>(std::max(mesh.triangleCount, 0));
    progress.goesLeft.reset(new (std::nothrow) unsigned char[count]);
    progress.goesRight.reset(new (std::nothrow) unsigned char[count]);
    if (!progress.goesLeft || !progress.goesRight) BuilderAllocationFailure(kSideFlagsLine);
    progress.refsToDo = mesh.triangleCount;

    ReadBuildParameters(b.world->parser, b.modelName, b.params);
    AdaptMinAreaRatio(b.params, w.n);
}

/// Every cell: the parameters in effect, the tight box, the inherited occluder axis and the
/// occluder analysis, which may shorten the list.
void PrepareCell(KDTreeBuilder& b, CellWork& w)
{
    KDTreeBuildParams& p = b.params;
    KDTreeCell& cell = w.cell;
    p.activeProjectionsThreshold = w.depth == 0 ? b.view.triangleCount : p.projectionsThreshold;
    w.reason = '+';
    b.progress.refsToDo -= w.n;
    KeepWithinBound(b, w.n);
    if (p.maxStructureSizeRatio != 0) CorrectStructureSize(b);
    w.minArea = p.minAreaRatio * b.progress.rootArea;

    if (w.n != 0)
        ClippedTriangleListBox(cell.box, w.list, b.view, w.box);
    else
        w.reason = '0';
    cell.occluderAxis = w.parent && w.n != 0 ? w.parent->occluderAxis : -1;
    cell.materialKey = -1;
    cell.texSwap = 0;
    w.flatAxis = FlatAxisOfBox(w.box);

    w.occluderMark = AnalyseOccluderCell(b, {cell, w.box, w.flatAxis, w.parent, w.list, w.area, w.number});
    w.n = w.list.count;
}

}  // namespace cells
