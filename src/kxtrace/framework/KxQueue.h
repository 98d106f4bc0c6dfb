#pragma once
// Work counters: how the instances of a tracer kind share the 4x4-pixel blocks of a band.
//
// Instance o + 1 (of n) owns the 4-row strips o, o + n, o + 2n, ... of the band. Its blocks are
// numbered left to right, strip after strip: block b of owner o is the block at column
// 4 (b mod G) and band row 4 n (b div G) + 4 o, with G = width / 4. Each owner has one counter,
// the number of its blocks already claimed; any instance claims four of them at a time with
// one atomic add. An instance first works through its own strips, then helps the owners after
// it in turn until it comes back to itself, so every block is rendered exactly once even when
// some instances start late or never.
#include <atomic>

#include "kxtrace/common/Export.h"

struct FrameBuffer;
class KxTracer;

/// One owner's counter, alone in a 128-byte slot so that instances never share a cache line.
struct alignas(128) KxQueue {
    std::atomic<int> next{0};  ///< blocks of this owner already claimed

    /// Claims `count` consecutive block numbers; returns the first.
    int Claim(int count) { return next.fetch_add(count, std::memory_order_relaxed); }
};
static_assert(sizeof(KxQueue) == 128);

/// Number of work-counter slots, and so the most instances a frame can be shared among.
inline constexpr int kWorkCounterSlots = 132;
/// Blocks claimed by one atomic add.
inline constexpr int kBlocksPerClaim = 4;
/// Side of a block in pixels.
inline constexpr int kBlockSize = 4;

/// The process's work counters, slot i for instance i + 1, zero at load. The driver resets
/// slots 0 .. n - 1 before each pass; they are shared by every driver of the process.
KX_API KxQueue* WorkCounters();

/// True when the band can be cut into whole blocks: width and rowCount positive multiples of
/// 4 and data present. Otherwise reports why (naming `who`) and returns false.
KX_API bool IsBlockBand(const FrameBuffer& frame, const char* who);

/// The blocks one instance renders: its own strips, then those it helps with. Construct once
/// per pass on the rendering thread and call Next until it returns false. With an interleave
/// count below 2 the blocks come in order, strip by strip, and no counter is touched. The
/// band must satisfy IsBlockBand, and with n >= 2 the tracer must have its work counters.
class KX_API BlockClaims {
public:
    /// The claims of `tracer`'s instance over a band `width` x `rowCount`; with two or more
    /// instances this already claims the first four blocks of its own strips.
    BlockClaims(const KxTracer& tracer, int width, int rowCount);

    /// The next block's column x and band row y (multiples of 4); false when none is left.
    bool Next(int& x, int& y);

private:
    int BandRow() const { return (block / columns) * kBlockSize * count + kBlockSize * owner; }
    void ClaimFromOwner();

    KxQueue* counters;
    int columns;   ///< G, blocks per row
    int rowCount;  ///< R, rows of the band
    int count;     ///< n, instances sharing the band
    int self;      ///< this instance's owner index, i - 1
    int owner;     ///< whose blocks are in hand
    int block;     ///< next block number of that owner
    int inHand;    ///< claimed blocks not yet rendered
    bool done = false;
};

/// Calls render(x, y) for every block `tracer` renders of the band (see BlockClaims).
template <class Render>
void ForEachClaimedBlock(const KxTracer& tracer, int width, int rowCount, Render&& render)
{
    BlockClaims claims(tracer, width, rowCount);
    int x, y;
    while (claims.Next(x, y)) render(x, y);
}
