#include "kxtrace/frame/BoxFilter.h"

#include <algorithm>
#include <cmath>

namespace kx::frame {
namespace {

/// Positions of the window [i - radius, i + radius] that lie in 0 .. size - 1.
int TapsInside(int i, int size, int radius) { return std::min(size - 1, i + radius) - std::max(0, i - radius) + 1; }

/// A value as the sums count it: NaN and infinities as 0, since a running sum that meets
/// one would carry it into every later window of its row or column.
float Summand(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

BoxFilter::BoxFilter(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      count_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
      plane_(MakeAligned<float>(count_)),
      sums_(MakeAligned<float>(count_)),
      columnSums_(MakeAligned<float>(static_cast<std::size_t>(width_)))
{
}

void BoxFilter::Apply(int radius)
{
    if (!Ready() || count_ == 0) return;
    // A window wider than the plane covers it whole; the clamp keeps i + radius in range.
    radius = std::clamp(radius, 0, std::max(width_, height_));
    SumColumns(radius);
    SumRows(radius);
    DivideByTaps(radius);
}

// Vertical window sums from the plane into sums_: a running sum per column gains the row
// entering the window below and loses the row leaving it above.
void BoxFilter::SumColumns(int radius)
{
    const std::size_t w = static_cast<std::size_t>(width_);
    float* column = columnSums_.get();
    const float* plane = plane_.get();
    std::fill(column, column + w, 0.0f);
    for (int y = 0; y <= std::min(radius, height_ - 1); ++y)
        for (std::size_t x = 0; x < w; ++x) column[x] += Summand(plane[y * w + x]);
    for (int y = 0; y < height_; ++y) {
        std::copy(column, column + w, sums_.get() + y * w);
        if (const int entering = y + radius + 1; entering < height_)
            for (std::size_t x = 0; x < w; ++x) column[x] += Summand(plane[entering * w + x]);
        if (const int leaving = y - radius; leaving >= 0)
            for (std::size_t x = 0; x < w; ++x) column[x] -= Summand(plane[leaving * w + x]);
    }
}

// Horizontal window sums of the vertical sums, row by row, back into the plane.
void BoxFilter::SumRows(int radius)
{
    const std::size_t w = static_cast<std::size_t>(width_);
    for (int y = 0; y < height_; ++y) {
        const float* sums = sums_.get() + y * w;
        float* out = plane_.get() + y * w;
        float running = 0.0f;
        for (int x = 0; x <= std::min(radius, width_ - 1); ++x) running += sums[x];
        for (int x = 0; x < width_; ++x) {
            out[x] = running;
            if (const int entering = x + radius + 1; entering < width_) running += sums[entering];
            if (const int leaving = x - radius; leaving >= 0) running -= sums[leaving];
        }
    }
}

// The window sums become means. The tap counts are small integers, exact in float.
void BoxFilter::DivideByTaps(int radius)
{
    const std::size_t w = static_cast<std::size_t>(width_);
    for (int y = 0; y < height_; ++y) {
        const int rows = TapsInside(y, height_, radius);
        float* out = plane_.get() + y * w;
        for (int x = 0; x < width_; ++x) out[x] /= static_cast<float>(TapsInside(x, width_, radius)) * static_cast<float>(rows);
    }
}

}  // namespace kx::frame
