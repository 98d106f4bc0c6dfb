#pragma once
// The one balanced point tree of the photon maps, over photons or control points alike. The
// records of a tree are reordered in place so that every node's range is split at its
// median; a flat array of PhotonNode holds each node's axis and split. Node k covers a range
// [b, e); with m = b + (e - b) / 2 its children 2k and 2k + 1 cover [b, m) and [m, e), so the
// median record belongs to the right. Ranges of at most 2 records are leaves, scanned whole.
#include <algorithm>
#include <utility>
#include <vector>

#include "kxtrace/gi/PhotonRecords.h"

namespace kx::gi {

/// The working state of one thread's builds and searches. Each thread (instance number - 1)
/// owns one per map, so no search takes a lock.
struct PhotonQuery {
    static constexpr int kHeapCapacity = 100;  ///< the most records a k-nearest search keeps

    /// The tree last built or searched: its records (photons or control points, which share
    /// one layout), its nodes and, below, its record count. Both arrays belong to the map.
    const void* points = nullptr;
    const PhotonNode* nodes = nullptr;
    int nodeCount = 0;                  ///< node arrays the query owns: always 0, it borrows them
    HeapEntry heap[kHeapCapacity + 1];  ///< entries 1 .. found form a max-heap on dist2; 0 unused
    int k = kHeapCapacity;              ///< records wanted, at most kHeapCapacity
    int found = 0;                      ///< heap entries in use
    int count = 0;                      ///< records of the tree last built or searched
    int axis = 0;                       ///< split axis of the build step in progress
    int capacity = 0;                   ///< ints the build stack holds without growing
    std::vector<int> stack;             ///< (begin, end, node) triples of a build
    float maxDist2 = 1e6f;              ///< squared search radius the next search starts from
    float lastMaxDist2 = 0;             ///< squared radius at the end of the last k-nearest search
    int nearest = -1;                   ///< index found by the last single-nearest search, -1 for none
};

/// Reorders points[lo .. hi - 1] on coordinate q.axis so that points[target] is the record a
/// sort would put there, those before it not greater and those after it not smaller.
/// lo <= target < hi; records outside the range stay. The pivot is the record at the target;
/// each step splits the range three ways (below, equal to, above the pivot), so runs of equal
/// coordinates cost one pass instead of a pass per record.
template <class Record>
void SelectPhotonMedian(const PhotonQuery& q, Record* points, int lo, int hi, int target)
{
    const auto key = [&](int i) { return Coordinate(points[i], q.axis); };
    while (hi - lo > 1) {
        const float pivot = key(target);
        // Invariant: [lo, below) < pivot, [below, i) == pivot, [above, hi) > pivot.
        int below = lo, i = lo, above = hi;
        while (i < above) {
            const float c = key(i);
            if (c < pivot)
                std::swap(points[i++], points[below++]);
            else if (c > pivot)
                std::swap(points[i], points[--above]);
            else
                ++i;
        }
        if (target < below)
            hi = below;
        else if (target >= above)
            lo = above;
        else
            return;  // the target lies among the records equal to the pivot
    }
}

/// The split axis of a range: the one of largest variance, ties going to the later axis.
template <class Record>
int SplitAxis(const Record* points, int b, int e)
{
    const float s = static_cast<float>(e - b);
    float mean[3] = {0, 0, 0}, var[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
        for (int i = b; i < e; ++i) mean[a] += Coordinate(points[i], a);
        mean[a] /= s;
        for (int i = b; i < e; ++i) {
            const float d = mean[a] - Coordinate(points[i], a);
            var[a] += d * d;
        }
        var[a] /= s;
    }
    if (var[0] > var[1]) return var[0] > var[2] ? 0 : 2;
    return var[1] > var[2] ? 1 : 2;
}

/// Balances points[0 .. n - 1] into the tree whose 3n nodes are `nodes`, using q's stack and
/// axis. Writes the nodes of the ranges of 2 or more records; n < 2 writes none.
template <class Record>
void BuildPointTree(PhotonQuery& q, Record* points, int n, PhotonNode* nodes)
{
    q.points = points, q.nodes = nodes, q.count = n;
    q.stack.clear();
    q.stack.insert(q.stack.end(), {0, n, 1});
    while (!q.stack.empty()) {
        const int k = q.stack.back(), e = q.stack.end()[-2], b = q.stack.end()[-3];
        q.stack.resize(q.stack.size() - 3);
        const int s = e - b;
        if (s < 2) continue;
        q.axis = SplitAxis(points, b, e);
        const int m = b + s / 2;
        SelectPhotonMedian(q, points, b, e, m);
        nodes[k] = {static_cast<std::uint8_t>(q.axis), Coordinate(points[m], q.axis)};
        if (s > 2) q.stack.insert(q.stack.end(), {b, m, 2 * k, m, e, 2 * k + 1});
    }
    q.capacity = static_cast<int>(q.stack.capacity());
}

/// The squared distance from p to record r summed axis by axis, or a value >= bound as soon
/// as a partial sum reaches it.
template <class Record>
float BoundedDistance2(const Record& r, const float (&p)[3], float bound)
{
    const float dx = r.x - p[0], dy = r.y - p[1], dz = r.z - p[2];
    float d2 = dx * dx;
    if (d2 >= bound) return d2;
    d2 += dy * dy;
    if (d2 >= bound) return d2;
    return d2 + dz * dz;
}

/// Branch and bound over a tree of n >= 1 records: visit(i, d2) for every record i whose
/// squared distance to p is below `bound` when its leaf is scanned. The visitor may lower
/// `bound`. Cells are entered nearer child first; the farther one waits on a stack with its
/// squared per-axis offsets from p and is dropped once their sum is not below the bound.
template <class Record, class Visit>
void WalkPointTree(const Record* points, int n, const PhotonNode* nodes, const float (&p)[3], float& bound,
                   Visit&& visit)
{
    struct Cell {
        int b, e, k;
        float offset[3];
    };
    // One pending cell per tree level at most: a tree of 2^31 records is 31 levels deep.
    Cell pending[64];
    int top = 0;
    Cell cell{0, n, 1, {0, 0, 0}};
    for (;;) {
        if (cell.e - cell.b <= 2) {
            for (int i = cell.b; i < cell.e; ++i) {
                const float d2 = BoundedDistance2(points[i], p, bound);
                if (d2 < bound) visit(i, d2);
            }
            // The most recent pending cell still within reach, if any.
            for (;;) {
                if (top == 0) return;
                cell = pending[--top];
                if (cell.offset[0] + cell.offset[1] + cell.offset[2] < bound) break;
            }
            continue;
        }
        const int m = cell.b + (cell.e - cell.b) / 2;
        const PhotonNode& node = nodes[cell.k];
        const float delta = node.split - p[node.axis];
        Cell lower{cell.b, m, 2 * cell.k, {cell.offset[0], cell.offset[1], cell.offset[2]}};
        Cell upper{m, cell.e, 2 * cell.k + 1, {cell.offset[0], cell.offset[1], cell.offset[2]}};
        Cell& nearCell = delta > 0 ? lower : upper;
        Cell& farCell = delta > 0 ? upper : lower;
        farCell.offset[node.axis] = delta * delta;
        if (farCell.offset[0] + farCell.offset[1] + farCell.offset[2] < bound) pending[top++] = farCell;
        cell = nearCell;
    }
}

/// Adds a candidate to a heap of q that still has room: it rises past every parent farther
/// away.
inline void HeapInsert(PhotonQuery& q, const void* record, float d2)
{
    int j = ++q.found;
    while (j > 1 && q.heap[j / 2].dist2 < d2) {
        q.heap[j] = q.heap[j / 2];
        j /= 2;
    }
    q.heap[j] = {record, d2};
}

/// Replaces the farthest entry of q's full heap by a nearer candidate, which sinks below
/// every child farther away (the left one on a tie).
inline void HeapReplaceTop(PhotonQuery& q, const void* record, float d2)
{
    int j = 1;
    for (;;) {
        int child = 2 * j;
        if (child > q.found) break;
        if (child + 1 <= q.found && q.heap[child + 1].dist2 > q.heap[child].dist2) ++child;
        if (!(q.heap[child].dist2 > d2)) break;
        q.heap[j] = q.heap[child];
        j = child;
    }
    q.heap[j] = {record, d2};
}

/// The k-nearest search: fills q.heap (entries 1 .. q.found) with the q.k nearest records
/// of the tree of n >= 1 records (photons, or the caustic map's photons in the control-point
/// layout) closer than sqrt(q.maxDist2) to p, and returns the final squared radius:
/// q.maxDist2 while fewer than k were found, else the k-th nearest one's. A record exactly
/// at the radius is not found.
template <class Record>
float SearchNearestPhotons(PhotonQuery& q, const Record* records, int n, const PhotonNode* nodes,
                           const float (&p)[3])
{
    q.points = records, q.nodes = nodes, q.count = n;
    q.found = 0;
    q.k = std::clamp(q.k, 1, PhotonQuery::kHeapCapacity);
    float r2 = q.maxDist2;
    WalkPointTree(records, n, nodes, p, r2, [&](int i, float d2) {
        if (q.found < q.k) {
            // While the heap fills, the radius stays where it started.
            HeapInsert(q, records + i, d2);
            if (q.found == q.k) r2 = q.heap[1].dist2;
            return;
        }
        if (q.heap[1].dist2 > d2) HeapReplaceTop(q, records + i, d2);
        r2 = q.heap[1].dist2;
    });
    q.lastMaxDist2 = r2;
    return r2;
}

/// The single-nearest search: the index of the record of the tree of n >= 1 records
/// strictly nearest to p within squared radius r2 (the first found on a tie), or -1.
template <class Record>
int NearestRecord(const Record* points, int n, const PhotonNode* nodes, const float (&p)[3], float r2)
{
    int best = -1;
    WalkPointTree(points, n, nodes, p, r2, [&](int i, float d2) {
        best = i;
        r2 = d2;
    });
    return best;
}

}  // namespace kx::gi
