#pragma once
// The one box filter of the frame output: the mean over a square window clipped to the
// plane, at a cost per value that does not depend on the window's size.
#include <cstddef>
#include <span>

#include "kxtrace/common/AlignedMemory.h"

namespace kx::frame {

/// A row-major plane of width x height floats with the scratch memory to box-filter it.
class BoxFilter {
public:
    /// Allocates the plane and the scratch memory; Ready() is false when memory is short.
    BoxFilter(int width, int height);

    bool Ready() const { return plane_ && sums_ && columnSums_; }

    /// The plane: fill it, Apply, read the result. Empty when not Ready().
    std::span<float> Plane() { return Ready() ? std::span<float>(plane_.get(), count_) : std::span<float>(); }

    /// Replaces every value by the mean of the values in the window of (2 radius + 1) x
    /// (2 radius + 1) centred on it, counting only those inside the plane, so a corner value
    /// averages (radius + 1)^2 values. Any size and radius work: a window larger than the
    /// plane covers the whole plane. Values that are not finite enter the sums as 0, so one
    /// bad sample spreads no further than its window. Does nothing when not Ready().
    void Apply(int radius);

private:
    void SumColumns(int radius);
    void SumRows(int radius);
    void DivideByTaps(int radius);

    int width_;
    int height_;
    std::size_t count_;
    AlignedPtr<float> plane_;       // the values, then the window sums, then the means
    AlignedPtr<float> sums_;        // the vertical window sums
    AlignedPtr<float> columnSums_;  // one running sum per column
};

}  // namespace kx::frame
