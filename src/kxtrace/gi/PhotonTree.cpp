#include "kxtrace/gi/PhotonTree.h"

namespace kx::gi {
namespace {

/// Adds a candidate to a heap that still has room: it rises past every parent farther away.
void HeapInsert(PhotonQuery& q, const PhotonItem* record, float d2)
{
    int j = ++q.found;
    while (j > 1 && q.heap[j / 2].dist2 < d2) {
        q.heap[j] = q.heap[j / 2];
        j /= 2;
    }
    q.heap[j] = {record, d2};
}

/// Replaces the farthest entry by a nearer candidate, which sinks below every child farther
/// away (the left one on a tie).
void HeapReplaceTop(PhotonQuery& q, const PhotonItem* record, float d2)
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

}  // namespace

float SearchNearestPhotons(PhotonQuery& q, const PhotonItem* photons, int n, const PhotonNode* nodes,
                           const float (&p)[3])
{
    q.points = photons, q.nodes = nodes, q.count = n;
    q.found = 0;
    q.k = std::clamp(q.k, 1, PhotonQuery::kHeapCapacity);
    float r2 = q.maxDist2;
    WalkPointTree(photons, n, nodes, p, r2, [&](int i, float d2) {
        if (q.found < q.k) {
            // While the heap fills, the radius stays where it started.
            HeapInsert(q, photons + i, d2);
            if (q.found == q.k) r2 = q.heap[1].dist2;
            return;
        }
        if (q.heap[1].dist2 > d2) HeapReplaceTop(q, photons + i, d2);
        r2 = q.heap[1].dist2;
    });
    q.lastMaxDist2 = r2;
    return r2;
}

}  // namespace kx::gi
