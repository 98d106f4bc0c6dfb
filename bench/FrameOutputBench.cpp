// Frame output on a full 1024 x 768 colour frame: the box filter costs the same per pixel
// whatever its window, and the tone curve is one pass of four-lane arithmetic.
#include <benchmark/benchmark.h>

#include <cstring>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameOutput.h"

namespace {

// The frame is 786432 pixels; the buffer sizes, the strides and the reported item count all follow
// from these two values.
constexpr int kWidth = 1024, kHeight = 768;

// Owns the memory of both frames. `source` and `display` hold bare pointers into `colour` and
// `pixels`, so they are valid only while this object lives.
struct Frames {
    kx::AlignedPtr<float> colour = kx::MakeAligned<float>(3 * kWidth * kHeight, kx::kCacheAlignment);
    kx::AlignedPtr<unsigned> pixels = kx::MakeAligned<unsigned>(kWidth * kHeight, kx::kCacheAlignment);
    FrameBuffer source, display;
    KxWorld world;

    Frames()
    {
        // The values run from 0 to 96/97 and then start again, so they stay below 1. As 97 is not
        // a multiple of 3, each restart falls on a different channel.
        for (int i = 0; i < 3 * kWidth * kHeight; ++i) colour[i] = static_cast<float>(i % 97) / 97.0f;
        source.width = display.width = kWidth;
        source.height = display.height = kHeight;
        source.data = colour.get();
        display.stride = 4 * kWidth;
        display.data = pixels.get();
        world.brightnessKey = 2;
    }
};

using UpdateFunction = void (*)(const KxTracer*, const FrameBuffer&, FrameBuffer&, KxWorld&);

void BM_Update(benchmark::State& state, UpdateFunction update)
{
    Frames frames;
    for (auto _ : state) {
        update(nullptr, frames.source, frames.display, frames.world);
        // The result is written only to the pixel memory, so the compiler must be told that this
        // memory is observed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(BM_Update, FilterBuffer, UpdateFrameFilterBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Update, LtSpecInst, UpdateFrameLtSpecInst)->Unit(benchmark::kMillisecond);

}  // namespace
