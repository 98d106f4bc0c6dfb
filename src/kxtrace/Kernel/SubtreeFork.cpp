#include "kxtrace/Kernel/SubtreeFork.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/StructureBound.h"

namespace {

/// A subtree with fewer triangles costs less to build than a thread costs to start.
constexpr int kMinForkedTriangles = 256;
/// The most threads a build uses unless the process asks for more.
constexpr int kMaxDefaultThreads = 16;
/// Line of the allocation failure exit for the side flags, as at the root.
constexpr int kSideFlagsLine = 1173;

/// Rules whose state runs through the whole build in cell order keep it on one thread: the
/// structure-size correction steers by the cells made so far, the preset cuts count down
/// across cells, and the quads-mode occluder analysis numbers its diagnostics by the cells
/// it has seen and draws from the process's random sequence.
bool MustStayInOrder(const KDTreeBuilder& b)
{
    const KDTreeBuildParams& p = b.params;
    bool presetsPending = p.forcedExternalBox != 0 && BuilderProcess().forcedSplits < kForcedPresetSplits;
    return (b.quads & 1) != 0 || p.maxStructureSizeRatio != 0 || presetsPending;
}

/// Moves the cell numbers below `cell` that the worker handed out by `offset`. The parent
/// numbers of `cell`'s own children name `cell`, which was numbered before the fork, so
/// they move by `parentOffset` (0 at the forked cell, `offset` further down).
void Renumber(KDTreeCell& cell, int offset, int parentOffset)
{
    if (cell.IsLeaf()) return;
    for (int s = 0; s < 2; ++s) {
        KDTreeCell& child = cell.children[s];
        child.number += offset;
        child.parentNumber += parentOffset;
        Renumber(child, offset, offset);
    }
}

/// Appends `later` to `terms`, keeping their order.
void Append(std::vector<float>& terms, const std::vector<float>& later)
{
    terms.insert(terms.end(), later.begin(), later.end());
}

/// Adds the worker's counts to the parent's: to its log, or, for the builder that started
/// the build, to the process statistics.
void SpliceCounts(KDTreeBuilder& parent, const SubtreeLog& log)
{
    if (parent.log) {
        parent.log->counts.AddCounts(log.counts);
        Append(parent.log->terms.sizeArea, log.terms.sizeArea);
        Append(parent.log->terms.area, log.terms.area);
        Append(parent.log->terms.volume, log.terms.volume);
        return;
    }
    BuildStatistics& statistics = BuilderProcess().statistics;
    statistics.AddCounts(log.counts);
    statistics.AddTerms(log.terms);
}

/// Frees what only the build of the subtree needed: its search arrays, side flags and the
/// table of count powers, which a finished worker would otherwise hold until its join.
void ReleaseWorkArrays(KDTreeBuilder& worker)
{
    worker.searchStorage = {};
    std::vector<float>().swap(worker.countPowers);
    worker.progress.goesLeft.reset();
    worker.progress.goesRight.reset();
}

}  // namespace

void ForkBudget::Tell(BuildProgress& progress)
{
    constexpr int kBatch = 256;
    const int cells = progress.cellsDone - progress.cellsTold;
    const long long references = progress.leafReferences - progress.referencesTold;
    if (cells < kBatch && references < kBatch) return;
    cellsMade += cells;
    referencesMade += references;
    progress.cellsTold = progress.cellsDone;
    progress.referencesTold = progress.leafReferences;
}

bool ClaimThread(ForkBudget& budget)
{
    int running = budget.running.load();
    while (running < budget.limit)
        if (budget.running.compare_exchange_weak(running, running + 1)) return true;
    return false;
}

int BuildThreadLimit()
{
    int setting = BuilderProcess().buildThreads;
    if (setting > 0) return setting;
    // Each thread's allocator arena holds some freed lists until the build ends, so beyond
    // a point more threads cost more memory than they save time.
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMaxDefaultThreads);
}

SubtreeFork::SubtreeFork(KDTreeBuilder& parent, const CellTask& task)
    : task_(task), original_(task.list), cellBefore_(*task.cell), budget_(*parent.forks)
{
    list_.resize(task.list->count);
    std::copy_n(task.list->data, task.list->count, list_.data);
    task_.list = &list_;

    // The worker builds with the build's mesh and parameters and state of its own.
    KDTreeBuilder& w = worker_;
    w.JoinBuildOf(parent);
    w.log = &log_;
    start_.parent = parent.start;
    w.start = &start_;

    // Side flags for the positions of the subtree's lists, which never outgrow its root's.
    auto n = static_cast<std::size_t>(std::max(task.list->count, 1));
    w.progress.goesLeft.reset(new (std::nothrow) unsigned char[n]);
    w.progress.goesRight.reset(new (std::nothrow) unsigned char[n]);
    if (!w.progress.goesLeft || !w.progress.goesRight) BuilderAllocationFailure(kSideFlagsLine);
}

SubtreeFork::~SubtreeFork()
{
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<SubtreeFork> SubtreeFork::Start(KDTreeBuilder& parent, const CellTask& task)
{
    if (!parent.forks || task.list->count < kMinForkedTriangles || MustStayInOrder(parent) ||
        parent.forks->Outgrew(parent.bound))
        return nullptr;
    if (!ClaimThread(*parent.forks)) return nullptr;
    std::unique_ptr<SubtreeFork> fork(new SubtreeFork(parent, task));
    try {
        fork->thread_ = std::thread(&SubtreeFork::Run, fork.get());
    } catch (const std::system_error&) {
        // No thread to be had: the caller builds the cell itself.
        parent.forks->running.fetch_sub(1);
        return nullptr;
    }
    return fork;
}

void SubtreeFork::Run()
{
    ReportCapture capture(reports_);
    try {
        cost_ = task_.BuildWith(worker_);
    } catch (...) {
        // Nothing may leave a thread: the parent throws it again at the join.
        failure_ = std::current_exception();
        budget_.failed = true;
    }
    ReleaseWorkArrays(worker_);
    budget_.running.fetch_sub(1);
}

float SubtreeFork::Join(KDTreeBuilder& parent)
{
    // The subtree's place in cell order is known now; a thread that waits builds nothing, so
    // another may run meanwhile.
    BuildProgress& progress = parent.progress;
    start_.cells = progress.cellsDone;
    start_.references = progress.leafReferences;
    budget_.running.fetch_sub(1);
    thread_.join();
    budget_.running.fetch_add(1);
    if (failure_) {
        worker_.BuildCellTreeFree(task_.cell);
        *task_.cell = cellBefore_;
        std::rethrow_exception(failure_);
    }
    // The subtree stays when the build in cell order would have made it just so: within the
    // first limit, and with room in the node block for it and every cell not yet finished.
    const BuildProgress& done = worker_.progress;
    const long long cells = static_cast<long long>(progress.cellsDone) + done.cellsDone;
    const long long references = progress.leafReferences + done.leafReferences;
    const long long pending = static_cast<long long>(progress.refsToDo) + done.refsToDo;
    if (done.abandoned || progress.sizeStage != SizeStage::kFree || parent.bound.Outgrown(cells, references) ||
        StructureBound::BlockBytes(cells, references + pending) > StructureBound::kBlockBytes)
        return BuildAgain(parent);
    original_->clear();

    // One thread would have built the subtree here: after the parent's count so far.
    SpliceCounts(parent, log_);
    ReportText(reports_);
    Renumber(*task_.cell, progress.cellCounter, 0);
    progress.cellCounter += worker_.progress.cellCounter;
    progress.cellsDone += worker_.progress.cellsDone;
    progress.refsToDo += worker_.progress.refsToDo;
    progress.leafReferences += worker_.progress.leafReferences;
    // The worker told the budget of its cells itself.
    progress.cellsTold += worker_.progress.cellsDone;
    progress.referencesTold += worker_.progress.leafReferences;
    return cost_;
}

float SubtreeFork::BuildAgain(KDTreeBuilder& parent)
{
    // Nothing of the worker's subtree stays: not its cells, counts or diagnostics.
    worker_.BuildCellTreeFree(task_.cell);
    *task_.cell = cellBefore_;
    if (!parent.InCellOrder()) {
        // The parent's subtree has outgrown the bound as well.
        parent.progress.abandoned = true;
        original_->clear();
        return 0;
    }
    CellTask again = task_;
    again.list = original_;
    return again.BuildWith(parent);
}
