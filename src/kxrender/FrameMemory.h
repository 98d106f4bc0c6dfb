#pragma once
#include <cstring>
#include <string>

#include "kxtrace/common/AlignedMemory.h"
#include "kxrender/Engine.h"
#include "kxrender/HostError.h"

namespace kxrender {

/// A whole frame of one layout with its 64-byte-aligned data, owned. The descriptor covers
/// all rows as one band; `aux` is left for the caller to point at another frame.
class FrameMemory {
public:
    /// Zeroed data for `width` x `height` pixels of `bytesPerPixel` bytes. Throws HostError
    /// when the memory cannot be had.
    FrameMemory(int width, int height, int bytesPerPixel)
    {
        const std::size_t bytes = static_cast<std::size_t>(width) * height * bytesPerPixel;
        const std::size_t rounded = (bytes + kx::kCacheAlignment - 1) / kx::kCacheAlignment * kx::kCacheAlignment;
        data_ = kx::MakeAligned<unsigned char>(rounded, kx::kCacheAlignment);
        if (!data_) throw HostError("no memory for a frame of " + std::to_string(bytes) + " bytes");
        std::memset(data_.get(), 0, rounded);
        DescribeWholeFrame(frame, width, height, bytesPerPixel, data_.get());
        byteCount = bytes;
    }

    FrameBuffer frame;
    std::size_t byteCount = 0;

private:
    kx::AlignedPtr<unsigned char> data_;
};

}  // namespace kxrender
