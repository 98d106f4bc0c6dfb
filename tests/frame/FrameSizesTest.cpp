// Every converter and buffer operation at frame sizes whose pixel count is no multiple of 4,
// or too small for a single group, each frame exactly as large as its layout says and ending
// where a page that faults begins: the last (W x H) mod 4 pixels belong to no group, and no
// function may read or write a byte past a frame. Where the result is cheap to state, the
// pixels of the groups are checked against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kxtrace/framework/KxTracer.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameOutput.h"
#include "kxtrace/frame/GlobalIlluminationOutput.h"
#include "kxtrace/tracers/KxTracerHit.h"
#include "frame/FrameFixtures.h"
#include "frame/GuardedFrame.h"

namespace kx::frame::test {
namespace {

struct FrameSize {
    int width, height;
};

/// Odd sizes in both orientations, sizes with no whole group, and whole-group sizes.
constexpr FrameSize kSizes[] = {{3, 7}, {7, 3}, {1, 1}, {5, 5}, {4, 4}, {3, 1}, {1, 3}, {2, 3}, {32, 24}};

/// The world's filter radius: none, and one that smooths and clears a border.
constexpr int kRadii[] = {0, 1};

/// One function with the layouts it reads and writes when called without a tracer.
struct Operation {
    const char* name;
    UpdateFrameFunc update;
    int sourceBytesPerPixel;
    int destinationBytesPerPixel = 4;  ///< 4: a display; 12: a colour frame
};

constexpr int kColour = 12;

/// Every exported function of the frame output. The registered ones run once more below with
/// the tracer of each kind that registers them.
const Operation kOperations[] = {
    {"UpdateFrameEmpty", UpdateFrameEmpty, 4},
    {"UpdateFrameIndex", UpdateFrameIndex, 4},
    {"UpdateFrameLight", UpdateFrameLight, 4},
    {"UpdateFrameLightColor", UpdateFrameLightColor, kColour},
    {"UpdateFrameLightColorMaterial", UpdateFrameLightColorMaterial, 24},
    {"UpdateFrameLtSpecInst", UpdateFrameLtSpecInst, kColour},
    {"UpdateFrameColorMaterial", UpdateFrameColorMaterial, 24},
    {"UpdateFrameLightSpecular", UpdateFrameLightSpecular, 24},
    {"UpdateFrameLtSpecular", UpdateFrameLtSpecular, 24},
    {"UpdateFrameLightVisibility", UpdateFrameLightVisibility, 32},
    {"UpdateFrameLightingMixer", UpdateFrameLightingMixer, kColour},
    {"UpdateFrameGI", UpdateFrameGI, 48},
    {"UpdateFrameDepth", UpdateFrameDepth, 24},
    {"UpdateFrameCopyToStencilBuffer", UpdateFrameCopyToStencilBuffer, kColour},
    {"UpdateFrameCopyFromStencilBuffer", UpdateFrameCopyFromStencilBuffer, kColour},
    {"UpdateFrameCopyHalfToStencilBuffer", UpdateFrameCopyHalfToStencilBuffer, kColour},
    {"UpdateFrameCopyHalfFromStencilBuffer", UpdateFrameCopyHalfFromStencilBuffer, kColour},
    {"UpdateFrameAddToStencilBuffer", UpdateFrameAddToStencilBuffer, kColour},
    {"UpdateFrameAddFromStencilBuffer", UpdateFrameAddFromStencilBuffer, kColour},
    {"UpdateFrameAddHalfToStencilBuffer", UpdateFrameAddHalfToStencilBuffer, kColour},
    {"UpdateFrameAddHalfFromStencilBuffer", UpdateFrameAddHalfFromStencilBuffer, kColour},
    {"UpdateFrameCopyAverage", UpdateFrameCopyAverage, kColour, kColour},
    {"UpdateFrameFilterBuffer", UpdateFrameFilterBuffer, kColour},
    {"UpdateFrameNormalizeFrameBuffer", UpdateFrameNormalizeFrameBuffer, kColour},
    {"UpdateFrameRandomizeFrameBuffer", UpdateFrameRandomizeFrameBuffer, kColour},
    {"UpdateFrameBufferToDstBuffer", UpdateFrameBufferToDstBuffer, kColour},
    {"UpdateFrameStencilToDstBuffer", UpdateFrameStencilToDstBuffer, kColour},
    {"UpdateFrameOutput", UpdateFrameOutput, kColour},
    {"UpdateFrameAddAndOutput", UpdateFrameAddAndOutput, kColour},
    {"UpdateFrameReduceAddAndOutput", UpdateFrameReduceAddAndOutput, kColour},
    {"UpdateFrameFilterAndOutput", UpdateFrameFilterAndOutput, kColour},
};

/// What a failure names: the function or kind, the size and the radius.
std::string Case(const std::string& what, FrameSize size, int radius)
{
    return what + " " + std::to_string(size.width) + "x" + std::to_string(size.height) + " radius " + std::to_string(radius);
}

class FrameSizes : public FrameTest {
protected:
    /// Runs `update` on a source of the given layout whose words are all 0.25 (a colour, and
    /// as an int a triangle index no world has), with a colour stencil buffer of the same
    /// size and a display, or a colour frame, as the destination: every frame guarded.
    void Run(UpdateFrameFunc update, const KxTracer* tracer, FrameSize size, int sourceBytes, int destinationBytes)
    {
        GuardedFrame source(size.width, size.height, sourceBytes, 0);
        GuardedFrame stencil(size.width, size.height, kColour, 0);
        GuardedFrame destination(size.width, size.height, destinationBytes, 0xAB);
        source.FillFloats(0.25f);
        stencil.FillFloats(0.5f);
        source.frame.aux = &stencil.frame;
        update(tracer, source.frame, destination.frame, world);
    }
};

// No function reads or writes past any of its frames, at any size, with or without a filter.
// Each registered kind's function also runs with the kind's own tracer, two reflection
// levels deep, on a frame of the kind's own bytes per pixel.
TEST_F(FrameSizes, NoFunctionTouchesMemoryPastItsFrames)
{
    std::vector<std::unique_ptr<KxTracer>> kinds;
    for (int index = 0; index < KxTracer::GetTracerCount(); ++index) {
        const UpdateFrameFunc update = KxTracer::GetTracerUpdateFrame(index);
        EXPECT_TRUE(std::any_of(std::begin(kOperations), std::end(kOperations),
                                [&](const Operation& o) { return o.update == update; }))
            << KxTracer::GetTracerName(index) << " registers a function this table does not run";
        kinds.emplace_back(KxTracer::CreateTracer(index));
        ASSERT_NE(kinds.back(), nullptr);
        kinds.back()->SetRefOrder(2, 0);
    }

    for (FrameSize size : kSizes)
        for (int radius : kRadii) {
            world.filterRadius = radius;
            for (const Operation& o : kOperations) {
                SCOPED_TRACE(Case(o.name, size, radius));
                FrameOutput() = {};
                Run(o.update, nullptr, size, o.sourceBytesPerPixel, o.destinationBytesPerPixel);
            }
            for (int index = 0; index < KxTracer::GetTracerCount(); ++index) {
                SCOPED_TRACE(Case(KxTracer::GetTracerName(index), size, radius));
                FrameOutput() = {};
                Run(KxTracer::GetTracerUpdateFrame(index), kinds[index].get(), size, kinds[index]->GetBytesPerPixel(), 4);
            }
        }
}

// The visibility converter on a frame of white pixels facing one way, fully visible: with
// no filter every pixel of a group is lit; with radius r those within r of the border are
// cleared. The lit ones show trunc(255 min(k W H / n, 1)), n the number of lit pixels in
// groups (the pixels of no group count as black), k the brightness key; the others black.
TEST_F(FrameSizes, VisibilityShowsThePixelsOfItsGroups)
{
    world.brightnessKey = 0.1f;
    for (FrameSize size : kSizes)
        for (int radius : kRadii) {
            SCOPED_TRACE(Case("", size, radius));
            world.filterRadius = radius;
            const int w = size.width, h = size.height, inGroups = w * h / 4 * 4;
            GuardedFrame source(w, h, 32, 0);
            GuardedFrame display(w, h, 4, 0xAB);
            for (int p = 0; p < inGroups; ++p) {
                float* group = source.Floats() + 32 * (p / 4) + p % 4;
                for (int vector : {0, 1, 2, 3, 5}) group[4 * vector] = 1;  // R, G, B, V and the normal's y
            }
            const auto lit = [&](int p) {
                const int x = p % w, y = p / w;
                return radius == 0 || (x >= radius && x < w - radius && y >= radius && y < h - radius);
            };
            int litCount = 0;
            for (int p = 0; p < inGroups; ++p) litCount += lit(p);

            UpdateFrameLightVisibility(nullptr, source.frame, display.frame, world);

            const double shown = litCount ? 255 * std::min(double(world.brightnessKey) * w * h / litCount, 1.0) : 0;
            for (int p = 0; p < inGroups; ++p) {
                EXPECT_EQ(source.Floats()[32 * (p / 4) + 12 + p % 4], lit(p) ? 1.0f : 0.0f) << "visibility of " << p;
                const uint32_t pixel = reinterpret_cast<const uint32_t*>(display.Bytes())[p];
                EXPECT_NEAR(double(pixel & 0xFF), lit(p) ? std::floor(shown) : 0.0, 1.0) << "pixel " << p;
                EXPECT_EQ(pixel >> 8 & 0xFF, pixel & 0xFF) << "pixel " << p;
                EXPECT_EQ(pixel >> 16 & 0xFF, pixel & 0xFF) << "pixel " << p;
            }
            for (int p = inGroups; p < w * h; ++p)
                EXPECT_EQ(reinterpret_cast<const uint32_t*>(display.Bytes())[p], DisplayFrame::kUntouched) << "pixel " << p;
        }
}

}  // namespace
}  // namespace kx::frame::test
