#pragma once
// What the viewer's threads share within a process: the tile flags through which the render
// threads divide a frame, and the statistics counters that the status line shows.
#include <atomic>
#include <cstdint>
#include <memory>

namespace kx::viewer {

/// One flag per 64 x 64 tile of the frame: 0 unclaimed, 1 claimed.
class TileFlags {
public:
    /// Room for `count` tiles, all unclaimed; 0 releases the flags.
    void Reset(int count);
    /// Marks every tile unclaimed; call only while no render thread runs.
    void Clear();
    /// Claims tile t by compare-and-swap from 0 to 1: true for the one thread that wins.
    bool Claim(int t) { int expected = 0; return flags_[t].compare_exchange_strong(expected, 1); }
    int Count() const { return count_; }

private:
    std::unique_ptr<std::atomic<int32_t>[]> flags_;
    int count_ = 0;
};

/// A pair of 32-bit counters that the render threads add to atomically.
struct CounterPair {
    std::atomic<uint32_t> first{0}, second{0};

    void Add(uint32_t a, uint32_t b)
    {
        first.fetch_add(a, std::memory_order_relaxed);
        second.fetch_add(b, std::memory_order_relaxed);
    }
    /// The sum of both, as the status line shows it; both are zeroed.
    uint64_t Take() { return uint64_t{first.exchange(0)} + second.exchange(0); }
};

/// The process-wide state the render threads share.
struct ViewerShared {
    TileFlags tiles;
    CounterPair tpp;  ///< no kind of this engine adds to it, so the status line shows 0.00
    CounterPair xpp;  ///< quad packets and leaf items traced
};
/// The record the viewer's render threads share, made on first use.
ViewerShared& Shared();

}  // namespace kx::viewer
