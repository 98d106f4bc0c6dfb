#pragma once
// Small hand-made frames for the frame-output tests: a tracer frame of four-lane groups, and
// a display frame with its own stride, both in owned aligned memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/frame/FrameOutputState.h"

namespace kx::frame::test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

/// A tracer frame of width x height pixels whose groups hold `vectors` four-lane vectors,
/// zeroed. Pixel p (in row order) is lane p mod 4 of group p / 4.
class TracerFrame {
public:
    TracerFrame(int width, int height, int vectors)
        : vectors_(vectors), groups_((static_cast<std::size_t>(width) * height + 3) / 4 + 1)
    {
        std::size_t bytes = groups_ * 16 * vectors;
        data_ = MakeAligned<float>(bytes / 4, kCacheAlignment);
        std::memset(data_.get(), 0, bytes);
        frame.width = width;
        frame.height = height;
        frame.pixelCount = width * height;
        frame.bytesPerPixel = 4 * vectors;
        frame.stride = width * frame.bytesPerPixel;
        frame.rowCount = height;
        frame.data = data_.get();
    }

    /// Vector `vector` of pixel p.
    float& At(int p, int vector) { return data_[(p / 4) * 4 * vectors_ + 4 * vector + p % 4]; }
    int& IntAt(int p, int vector) { return reinterpret_cast<int&>(At(p, vector)); }
    float& At(int x, int y, int vector) { return At(y * frame.width + x, vector); }

    /// Sets R, G, B (vectors 0, 1, 2) of pixel p.
    void SetColour(int p, float r, float g, float b)
    {
        At(p, 0) = r;
        At(p, 1) = g;
        At(p, 2) = b;
    }
    void Fill(int vector, float value)
    {
        for (int p = 0; p < frame.width * frame.height; ++p) At(p, vector) = value;
    }
    void FillGrey(float value)
    {
        for (int v = 0; v < 3; ++v) Fill(v, value);
    }

    FrameBuffer frame;

private:
    int vectors_;
    std::size_t groups_;
    AlignedPtr<float> data_;
};

/// The colour frames of the frame output: R, G, B.
inline TracerFrame ColourFrame(int width, int height) { return TracerFrame(width, height, 3); }

/// A display of width x height pixels with rows `stride` bytes apart, every byte preset to
/// 0xAB so that untouched bytes stand out.
class DisplayFrame {
public:
    static constexpr uint32_t kUntouched = 0xABABABABu;

    DisplayFrame(int width, int height, int stride = 0) : bytes_(static_cast<std::size_t>(height) * (stride ? stride : 4 * width))
    {
        data_ = MakeAligned<unsigned char>(bytes_ + 64, kCacheAlignment);
        std::memset(data_.get(), 0xAB, bytes_ + 64);
        frame.width = width;
        frame.height = height;
        frame.stride = stride ? stride : 4 * width;
        frame.bytesPerPixel = 4;
        frame.pixelCount = width * height;
        frame.rowCount = height;
        frame.data = data_.get();
    }

    /// The pixel at (x, y) as written row-wise, or the p-th of a linear write.
    uint32_t Pixel(int x, int y) const { return Word(static_cast<std::size_t>(y) * frame.stride + 4 * x); }
    uint32_t Linear(int p) const { return Word(4 * static_cast<std::size_t>(p)); }
    /// The bytes blue, green, red, 0 of a pixel read back as 0x00RRGGBB.
    uint32_t Word(std::size_t offset) const
    {
        const unsigned char* b = data_.get() + offset;
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    /// Whether the guard bytes after the last row are still untouched.
    bool GuardIntact() const
    {
        for (std::size_t i = bytes_; i < bytes_ + 64; ++i)
            if (data_[i] != 0xAB) return false;
        return true;
    }

    FrameBuffer frame;

private:
    std::size_t bytes_;
    AlignedPtr<unsigned char> data_;
};

/// A grey display pixel.
inline uint32_t Grey(uint32_t g) { return g << 16 | g << 8 | g; }
inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

/// Every test starts from the load-time state of the one-time factors and a world with the
/// neutral settings.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameOutput() = {};
        world.exposure = 1;
        world.averageCount = 1;
        world.noiseAmplitude = 0;
        world.brightnessKey = 1;
        world.areaLightScale = 0;
    }

    KxWorld world;
};

}  // namespace kx::frame::test
