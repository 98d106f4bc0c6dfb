#pragma once
// Asking for cache lines before a walk needs them. A walk waits on one line per level, so
// the lines it will read next (what both children of a pair lead to, a leaf's records) are
// asked for as soon as their addresses are known.
#include <cstdint>
#include <xmmintrin.h>

#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"

namespace kx {

/// Fetches the cache line at p into all levels ahead of use; an address that is not mapped
/// is dropped, so a guess may be wrong.
inline void Prefetch(const void* p)
{
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
}

/// Starts loading what a walk reads first on entering `node`: an inner node's child pair or
/// a leaf's item list. Only the node's own line is read. An empty leaf (word 0 is INT32_MIN
/// or -4) comes out at an offset of 0 or 4, its own line, which is there already.
inline void PrefetchEntry(const KxKDTreeNode* node)
{
    const int64_t word0 = node->word0;
    const int64_t offset = word0 > 0 ? word0 & KxKDTreeNode::kPairMask : -word0 & INT32_MAX;
    Prefetch(reinterpret_cast<const char*>(node) + offset);
}

/// Starts loading the records of a leaf's list together, so that their misses overlap
/// instead of following one another. A record spans two lines at most.
inline void PrefetchRecords(const TriAccel* records, const int32_t* items, int n)
{
    for (int i = 0; i < n; ++i) {
        Prefetch(records + items[i]);
        Prefetch(reinterpret_cast<const char*>(records + items[i]) + sizeof(TriAccel) - 1);
    }
}

}  // namespace kx
