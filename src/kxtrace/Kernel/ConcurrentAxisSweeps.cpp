// The three axis sweeps of a cell with many triangles, at once: the cells near the root
// are searched before there are subtrees to hand out, so their search is the part of the
// build that no other thread can share. Axis 0 runs on the calling builder; axes 1 and 2
// run on helper builders that share its triangle list and its per-axis side arrays and own
// everything else a sweep writes. The helpers' outcomes are then taken in axis order, as
// the one-thread search compares them, so the choice and every diagnostic stay the same.
#include <array>
#include <cfloat>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/Kernel/SubtreeFork.h"

namespace {

/// A cell with fewer triangles sweeps its axes faster than two threads start.
constexpr int kConcurrentSweepTriangles = 16384;

/// One axis swept on a helper builder and thread.
struct AxisHelper {
    int axis;
    KDTreeBuilder builder;
    kx::AlignedPtr<double> low, high;
    std::string reports;
    std::exception_ptr failure;  ///< what ended the sweep, if it did not finish
    std::thread thread;
};

/// Sets up `h` to sweep `axis` of the cell that `b` is searching.
bool PrepareHelper(AxisHelper& h, const KDTreeBuilder& b, int axis, int n)
{
    KDTreeBuilder& w = h.builder;
    h.axis = axis;
    w.JoinBuildOf(b);
    w.currentList = b.currentList;
    w.searchResult = b.searchResult;
    w.tightBounds = b.tightBounds;
    w.leftIndex = b.leftIndex;  // each axis writes its own third
    w.rightIndex = b.rightIndex;
    w.candidateCount = -1;      // marks a sweep that placed no candidates
    h.low = kx::MakeAligned<double>(static_cast<std::size_t>(n));
    h.high = kx::MakeAligned<double>(static_cast<std::size_t>(n));
    w.extentLow = h.low.get();
    w.extentHigh = h.high.get();
    return h.low && h.high;
}

/// Takes axis k's outcome into `b` as the one-thread search would have after it: the
/// axis's own figures, and its split when cheaper than the best so far.
void TakeAxis(KDTreeBuilder& b, const KDTreeBuilder& helper, int k)
{
    const SplitResult& r = helper.searchResult;
    SplitResult& best = b.searchResult;
    best.centreCandidate[k] = r.centreCandidate[k];
    b.tightBounds.min[k] = helper.tightBounds.min[k];
    b.tightBounds.max[k] = helper.tightBounds.max[k];
    if (helper.candidateCount != -1) b.candidateCount = helper.candidateCount;
    if (r.axis == k && r.bestCost < best.bestCost) {
        best.axis = k;
        best.candidateIndex = r.candidateIndex;
        best.splitPosition = r.splitPosition;
        best.bestCost = r.bestCost;
        b.nLeft = helper.nLeft;
        b.nRight = helper.nRight;
    }
}

}  // namespace

bool KDTreeBuilder::SweepAxesConcurrently(const KxVec3<float>* vertices, int vertexCount, int n,
                                          const TKxBox<double>& box, int flatAxes)
{
    if (n < kConcurrentSweepTriangles || !forks) return false;

    // Helpers for axes 1 and 2, each with a thread from the build's budget. Every way out,
    // an exception's too, joins the helpers and gives their threads back.
    std::array<std::unique_ptr<AxisHelper>, 2> helpers;
    struct Release {
        std::array<std::unique_ptr<AxisHelper>, 2>& helpers;
        ForkBudget& budget;
        int claimed = 0;
        bool done = false;
        void operator()()
        {
            if (done) return;
            done = true;
            for (auto& h : helpers)
                if (h && h->thread.joinable()) h->thread.join();
            budget.running.fetch_sub(claimed);
        }
        ~Release() { (*this)(); }
    } release{helpers, *forks};
    int& claimed = release.claimed;
    for (int k = 1; k <= 2; ++k) {
        if (!ClaimThread(*forks)) break;
        ++claimed;
        auto& h = helpers[k - 1] = std::make_unique<AxisHelper>();
        if (!PrepareHelper(*h, *this, k, n)) break;
        try {
            h->thread = std::thread([&h = *h, &p = params, vertices, vertexCount, n, &box, flatAxes] {
                ReportCapture capture(h.reports);
                try {
                    h.builder.SweepSplitDimension(h.axis, p, vertices, vertexCount, n, box, 0, flatAxes);
                } catch (...) {
                    h.failure = std::current_exception();  // thrown again on the builder's thread
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (claimed < 2 || !helpers[1] || !helpers[1]->thread.joinable()) {
        // Not all helpers could be had: the caller sweeps the axes one after the other.
        release();
        return false;
    }

    // Axis 0 here, then the helpers' axes in order.
    SweepSplitDimension(0, params, vertices, vertexCount, n, box, 0, flatAxes);
    release();
    for (auto& h : helpers)
        if (h->failure) std::rethrow_exception(h->failure);
    for (auto& h : helpers) {
        ReportText(h->reports);
        TakeAxis(*this, h->builder, h->axis);
    }
    return true;
}
