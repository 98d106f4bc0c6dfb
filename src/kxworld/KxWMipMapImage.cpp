#include "kxworld/KxWMipMapImage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

alignas(16) const float KxWMipMapImage::sse_one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The float just below 1/255, as the engine's colours use when they are set from bytes: a
// multiplication, and byte 255 gives 0.99999994, so a texel never exceeds 1.
alignas(16) const float KxWMipMapImage::sse_scale[4] = {0.0039215684f, 0.0039215684f, 0.0039215684f, 0.0039215684f};

namespace {

constexpr int kBytesPerTexel = 3;  // blue, green, red
constexpr long long kMaxTexels = 1LL << 26;

/// Where red, green and blue sit within one source pixel.
struct ChannelOrder {
    int bytesPerPixel, red, green, blue;
};

ChannelOrder OrderOf(KxWPixelFormat format)
{
    switch (format) {
        case KxWPixelFormat::Grey: return {1, 0, 0, 0};
        case KxWPixelFormat::Rgb: return {3, 0, 1, 2};
        case KxWPixelFormat::Rgba: return {4, 0, 1, 2};
        case KxWPixelFormat::Bgr: return {3, 2, 1, 0};
        case KxWPixelFormat::Bgra: return {4, 2, 1, 0};
    }
    return {0, 0, 0, 0};
}

/// The source texels [first, last) that destination texel `index` of `count` covers when
/// `sourceCount` texels shrink to `count`: consecutive runs that tile the source, so every
/// source texel counts exactly once.
struct Span {
    int first, last;
};
Span Covered(int index, int count, int sourceCount)
{
    auto edge = [&](int i) { return static_cast<int>(static_cast<long long>(i) * sourceCount / count); };
    return {edge(index), edge(index + 1)};
}

/// The wrapped texel index of coordinate c on an axis of n texels: floor-based repeat, so
/// -0.25 lands at 0.75, in single precision as the inline fetch computes it. NaN and
/// infinities count as 0, since converting them to int is undefined; a fraction that rounds
/// up to 1.0 (c just below a whole number) stays on the last texel.
int WrappedTexel(float c, int n)
{
    if (!std::isfinite(c)) return 0;
    float fraction = c - std::floor(c);
    int texel = static_cast<int>(fraction * static_cast<float>(n));
    return std::clamp(texel, 0, n - 1);
}

/// Levels of a width x height image: halve each side (rounding down, at least 1) until both are 1.
int LevelCountOf(int width, int height)
{
    int count = 1;
    for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2)) ++count;
    return count;
}

/// Level 0: the source pixels, rows `rowBytes` apart, reordered to blue, green, red.
void CopyFinest(const unsigned char* pixels, int rowBytes, ChannelOrder order, KxWMipLevel& level)
{
    unsigned char* out = level.texels;
    for (int y = 0; y < level.height; ++y) {
        const unsigned char* row = pixels + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < level.rowLength; ++x, out += kBytesPerTexel) {
            const unsigned char* pixel = row + static_cast<std::size_t>(x) * order.bytesPerPixel;
            out[0] = pixel[order.blue];
            out[1] = pixel[order.green];
            out[2] = pixel[order.red];
        }
    }
}

/// A coarser level: each texel the rounded mean of the texels of `above` that it covers, so a
/// level's mean colour stays that of the image as the texels grow.
void Downsample(const KxWMipLevel& above, KxWMipLevel& level)
{
    const int sw = above.rowLength, sh = above.height;
    const int w = level.rowLength, h = level.height;
    for (int y = 0; y < h; ++y) {
        Span rows = Covered(y, h, sh);
        for (int x = 0; x < w; ++x) {
            Span columns = Covered(x, w, sw);
            unsigned sum[kBytesPerTexel] = {};
            for (int sy = rows.first; sy < rows.last; ++sy)
                for (int sx = columns.first; sx < columns.last; ++sx)
                    for (int c = 0; c < kBytesPerTexel; ++c) sum[c] += above.texels[(sy * sw + sx) * kBytesPerTexel + c];
            unsigned count = static_cast<unsigned>((rows.last - rows.first) * (columns.last - columns.first));
            for (int c = 0; c < kBytesPerTexel; ++c)
                level.texels[(y * w + x) * kBytesPerTexel + c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
        }
    }
}

/// The guards past the image (see KxWMipLevel): row 0 again after the last row, then texel 0.
void WriteGuards(KxWMipLevel& level)
{
    std::size_t rowSize = static_cast<std::size_t>(level.rowLength) * kBytesPerTexel;
    std::size_t imageSize = rowSize * static_cast<std::size_t>(level.height);
    std::copy_n(level.texels, rowSize, level.texels + imageSize);
    std::copy_n(level.texels, kBytesPerTexel, level.texels + imageSize + rowSize);
}

}  // namespace

void KxWMipMapImage::Clear()
{
    texelStore_.clear();
    levelRecords_.clear();
    levelPointers_.clear();
    levels = nullptr;
    lastLevel = -1;
}

void KxWMipMapImage::AddLevel(int width, int height)
{
    // One guard row and one guard texel past the image (see KxWMipLevel).
    std::size_t texels = static_cast<std::size_t>(width) * (height + 1) + 1;
    texelStore_.emplace_back(texels * kBytesPerTexel);
    KxWMipLevel& level = levelRecords_.emplace_back();
    level.rowLength = width;
    level.width = width;
    level.height = height;
    level.texels = texelStore_.back().data();
}

bool KxWMipMapImage::Create(const unsigned char* pixels, int width, int height, KxWPixelFormat format, int rowBytes)
{
    Clear();
    ChannelOrder order = OrderOf(format);
    long long packedRow = static_cast<long long>(width) * order.bytesPerPixel;
    if (rowBytes == 0) rowBytes = static_cast<int>(std::min<long long>(packedRow, 0x7fffffff));
    if (!pixels || width < 1 || height < 1 || order.bytesPerPixel == 0) return false;
    if (static_cast<long long>(width) * height > kMaxTexels || rowBytes < packedRow) return false;

    int levelCount = LevelCountOf(width, height);
    texelStore_.reserve(levelCount);
    levelRecords_.reserve(levelCount);
    AddLevel(width, height);
    CopyFinest(pixels, rowBytes, order, levelRecords_[0]);
    for (int k = 1; k < levelCount; ++k) {
        const KxWMipLevel& above = levelRecords_[k - 1];
        AddLevel(std::max(1, above.rowLength / 2), std::max(1, above.height / 2));
        Downsample(levelRecords_[k - 1], levelRecords_[k]);
    }
    for (KxWMipLevel& level : levelRecords_) WriteGuards(level);

    // Publish the level table only now that the records no longer move.
    for (KxWMipLevel& level : levelRecords_) levelPointers_.push_back(&level);
    levels = levelPointers_.data();
    lastLevel = levelCount - 1;
    return true;
}

int KxWMipMapImage::GetColor(float u, float v, int level, KxWSpectrum& out) const
{
    out = {};
    if (lastLevel < 0) return 0;
    const KxWMipLevel& chosen = *levels[std::clamp(level, 0, lastLevel)];
    int x = WrappedTexel(u, chosen.rowLength);
    int y = WrappedTexel(v, chosen.height);
    const unsigned char* texel = chosen.texels + (static_cast<std::size_t>(y) * chosen.rowLength + x) * kBytesPerTexel;
    // The same product as the inline fetch, so both give the same colour to the last bit.
    out.r = static_cast<float>(texel[2]) * sse_scale[0];
    out.g = static_cast<float>(texel[1]) * sse_scale[0];
    out.b = static_cast<float>(texel[0]) * sse_scale[0];
    return 1;
}

int KxWMipMapImage::GetColor(float u, float v, float footprintS, float footprintT, KxWSpectrum& out) const
{
    if (lastLevel < 0) return GetColor(u, v, 0, out);
    // The footprint in level-0 texels; level k halves it k times, so the level whose texels
    // match it is floor(log2(texels)). Below one texel, and for NaN, level 0.
    const KxWMipLevel& finest = *levels[0];
    double texels = std::max(std::fabs(static_cast<double>(footprintS)) * static_cast<double>(finest.width),
                             std::fabs(static_cast<double>(footprintT)) * static_cast<double>(finest.height));
    int level = 0;
    if (texels >= 2.0) level = static_cast<int>(std::min(std::floor(std::log2(texels)), 64.0));
    return GetColor(u, v, level, out);
}
