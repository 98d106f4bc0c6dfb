#include "kxtrace/frame/BoxFilter.h"

#include <algorithm>
#include <cmath>

namespace kx::frame {
namespace {

/// Positions of the window [i - radius, i + radius] that lie in 0 .. size - 1.
int TapsInside(int i, int size, int radius) { return std::min(size - 1, i + radius) - std::max(0, i - radius) + 1; }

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
    // NaN and infinities enter as 0: a running sum that met one would carry it into every
    // later window of its row or column.
    for (float& value : Plane()) value = std::isfinite(value) ? value : 0.0f;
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
        for (std::size_t x = 0; x < w; ++x) column[x] += plane[y * w + x];
    for (int y = 0; y < height_; ++y) {
        std::copy(column, column + w, sums_.get() + y * w);
        if (const int entering = y + radius + 1; entering < height_)
            for (std::size_t x = 0; x < w; ++x) column[x] += plane[entering * w + x];
        if (const int leaving = y - radius; leaving >= 0)
            for (std::size_t x = 0; x < w; ++x) column[x] -= plane[leaving * w + x];
    }
}

// Horizontal window sums of the vertical sums, back into the plane. Four rows go together:
// their running sums are independent chains of additions, which then overlap instead of
// each waiting on the one before. A last block of fewer rows repeats its last row, which
// writes the same values twice.
void BoxFilter::SumRows(int radius)
{
    constexpr int kRowsTogether = 4;
    const std::size_t w = static_cast<std::size_t>(width_);
    for (int first = 0; first < height_; first += kRowsTogether) {
        const float* sums[kRowsTogether];
        float* out[kRowsTogether];
        float running[kRowsTogether] = {};
        for (int i = 0; i < kRowsTogether; ++i) {
            const std::size_t y = static_cast<std::size_t>(std::min(first + i, height_ - 1));
            sums[i] = sums_.get() + y * w;
            out[i] = plane_.get() + y * w;
        }
        for (int x = 0; x <= std::min(radius, width_ - 1); ++x)
            for (int i = 0; i < kRowsTogether; ++i) running[i] += sums[i][x];
        for (int x = 0; x < width_; ++x) {
            const int entering = x + radius + 1, leaving = x - radius;
            for (int i = 0; i < kRowsTogether; ++i) {
                out[i][x] = running[i];
                if (entering < width_) running[i] += sums[i][entering];
                if (leaving >= 0) running[i] -= sums[i][leaving];
            }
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
