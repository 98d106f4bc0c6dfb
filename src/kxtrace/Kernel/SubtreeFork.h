#pragma once
// Independent subtrees of the cell tree, built on other threads. A split whose second child
// is big enough hands that child to a worker with a builder of its own and builds the first
// child itself; the join then splices the worker's subtree in as if one thread had built it
// right after the first: the leaf statistics are replayed in tree order (their float sums
// depend on the order), diagnostics come out in order, and the cell numbers move past the
// ones the first child used. The tree, its file and every printed figure stay the same.
// Only the bound on the tree's size depends on what came before a subtree; a subtree that
// may have met it is dropped at the join and built again in cell order.
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kxtrace/Kernel/BuildStatistics.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"

/// The threads that one build may keep busy; shared by all of its builders.
struct ForkBudget {
    std::atomic<int> running{1};  ///< threads building cells now, the starting one included
    int limit = 1;                ///< the most that may run; 1 keeps the build on one thread
    /// Set once the build's size is steered: every subtree still on a worker lies later in
    /// cell order and will be built again, so the workers may stop.
    std::atomic<bool> sizeSteered{false};
    /// Set once a thread of the build ran out of memory: the build is refused, so the
    /// others stop as soon as they look.
    std::atomic<bool> failed{false};
    /// The cells and leaf references that all builders of the build have made, told in
    /// batches. Each belongs to the tree that the build would make without a bound, so once
    /// they outgrow its first limit, the build in cell order is bound to steer the size later
    /// on and to make again every subtree that lies beyond that point: workers stop and no
    /// more subtrees are handed out, since most of their work would be thrown away.
    std::atomic<long long> cellsMade{0};
    std::atomic<long long> referencesMade{0};

    bool Outgrew(const StructureBound& bound) const { return bound.Outgrown(cellsMade, referencesMade); }
    /// Adds what `progress` holds beyond what it told before, once that is a batch.
    void Tell(BuildProgress& progress);
};

/// Where a worker's subtree begins in cell order: the cells and leaf references that its
/// parent builder had made when the build on one thread would have started the subtree.
/// None is known, and 0 stands in, until the parent reaches the join; the place of a parent
/// that is itself a worker adds its own start. So the sum along the chain never exceeds the
/// true figure, and a worker may give up on it at once.
struct SubtreeStart {
    std::atomic<int> cells{0};
    std::atomic<long long> references{0};
    const SubtreeStart* parent = nullptr;
};

/// The counts a subtree built on another thread leaves for its parent: those that add up in
/// any order, and the terms of the float sums in the order one thread would have made them.
struct SubtreeLog {
    BuildStatistics counts;
    LeafSumTerms terms;
};

/// What BuildCell is given for one cell.
struct CellTask {
    KDTreeCell* cell;
    TKxBox<double> box;
    AlignedIntArray* list;  ///< consumed by the build, not owned
    int depth, plunge, number;
    KDTreeCell* parent;
    float penalty;
    int emptyFlag;

    float BuildWith(KDTreeBuilder& b) const
    {
        return b.BuildCell(cell, box, list, depth, plunge, number, parent, penalty, emptyFlag);
    }
};

/// Takes one running thread from the budget, if one is left; give it back with
/// running.fetch_sub(1).
bool ClaimThread(ForkBudget& budget);

/// The threads a build may use, from the process setting (0: every core, up to 16).
int BuildThreadLimit();

/// One cell's subtree under construction on a worker thread.
class SubtreeFork {
public:
    /// Starts `task` on a worker when the build may fork now and the cell holds enough
    /// triangles to be worth a thread; null otherwise (the caller then builds it itself).
    static std::unique_ptr<SubtreeFork> Start(KDTreeBuilder& parent, const CellTask& task);

    SubtreeFork(const SubtreeFork&) = delete;
    SubtreeFork& operator=(const SubtreeFork&) = delete;
    ~SubtreeFork();

    /// Waits for the subtree and splices its counts, diagnostics and cell numbers into the
    /// parent's build, at the place where the parent's own work has now arrived. Returns the
    /// subtree's cost, as BuildCell would have. A subtree that took the tree past the first
    /// size bound is built again by the parent, in cell order; a parent that is a worker
    /// itself gives up instead. A worker that ran out of memory leaves the cell as it was
    /// given and throws its exception here, on the parent's thread.
    float Join(KDTreeBuilder& parent);

private:
    SubtreeFork(KDTreeBuilder& parent, const CellTask& task);
    void Run();
    float BuildAgain(KDTreeBuilder& parent);

    CellTask task_;  ///< as given, but with the worker's own copy of the list
    AlignedIntArray* original_;  ///< the list as given, kept for a build in cell order
    AlignedIntArray list_;
    KDTreeCell cellBefore_;
    ForkBudget& budget_;
    SubtreeStart start_;
    KDTreeBuilder worker_;
    SubtreeLog log_;
    std::string reports_;
    float cost_ = 0;
    std::exception_ptr failure_;  ///< what ended the worker's build, if it did not finish
    std::thread thread_;
};
