// The visibility and mixer converters: smoothing, border and display against closed forms on
// small hand-made frames.
#include <gtest/gtest.h>

#include <array>

#include "kxtrace/frame/FrameConverters.h"
#include "FrameFixtures.h"

namespace kx::frame::test {
namespace {

class VisibilityConverters : public FrameTest {};

/// A "[Vis]" frame: grey colour 1, visibility v(x, y) and normal n(x, y).
template <class Visibility, class Normal>
TracerFrame VisFrame(int width, int height, Visibility v, Normal n)
{
    TracerFrame s(width, height, 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) s.At(x, y, c) = 1;
            s.At(x, y, 3) = v(x, y);
            const std::array<float, 3> normal = n(x, y);
            for (int c = 0; c < 3; ++c) s.At(x, y, 4 + c) = normal[c];
        }
    return s;
}

std::array<float, 3> Up(int, int) { return {0, 1, 0}; }

// Smoothing keeps a constant visibility inside the border and clears the border of width r;
// it never mixes across an edge between perpendicular normals; R, G, B follow V.
TEST_F(VisibilityConverters, SmoothingKeepsConstantsAndEdges)
{
    world.filterRadius = 2;
    TracerFrame constant = VisFrame(12, 8, [](int, int) { return 0.25f; }, Up);
    DisplayFrame display(12, 8);
    UpdateFrameLightVisibility(nullptr, constant.frame, display.frame, world);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool border = x < 2 || x >= 10 || y < 2 || y >= 6;
            EXPECT_EQ(constant.At(x, y, 3), border ? 0.0f : 0.25f) << x << "," << y;
            EXPECT_EQ(constant.At(x, y, 0), border ? 0.0f : 0.25f) << x << "," << y;
        }

    // Left half faces +x and is lit, right half faces +z and is dark.
    TracerFrame edge = VisFrame(
        16, 8, [](int x, int) { return x < 8 ? 1.0f : 0.0f; },
        [](int x, int) { return x < 8 ? std::array<float, 3>{1, 0, 0} : std::array<float, 3>{0, 0, 1}; });
    DisplayFrame display2(16, 8);
    UpdateFrameLightVisibility(nullptr, edge.frame, display2.frame, world);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 14; ++x) EXPECT_EQ(edge.At(x, y, 3), x < 8 ? 1.0f : 0.0f) << x << "," << y;
}

// With r = 1 the window is the pixel, its left, upper and upper-left neighbours, those
// already smoothed: the first interior pixel of a column of ones after a zero border row.
TEST_F(VisibilityConverters, WindowRunsFromMinusRToRMinusOne)
{
    world.filterRadius = 1;
    // V = 1 only at (1, 1): its window (0..1, 0..1) averages 1, 0, 0, 0.
    TracerFrame s = VisFrame(8, 4, [](int x, int y) { return x == 1 && y == 1 ? 1.0f : 0.0f; }, Up);
    DisplayFrame display(8, 4);
    UpdateFrameLightVisibility(nullptr, s.frame, display.frame, world);
    EXPECT_EQ(s.At(1, 1, 3), 0.25f);
    // (2, 1) sees (1, 1) already smoothed: (0.25 + 0 + 0 + 0) / 4.
    EXPECT_EQ(s.At(2, 1, 3), 0.0625f);
    // (1, 2) likewise, from the pixel above it.
    EXPECT_EQ(s.At(1, 2, 3), 0.0625f);
}

// A radius beyond the frame clears every pixel and stays inside; a black frame, a NaN and a
// negative component show black, not white or a wrapped byte.
TEST_F(VisibilityConverters, BadRadiiAndBadValuesStayInsideAndShowBlack)
{
    world.filterRadius = 9;
    TracerFrame s = VisFrame(8, 4, [](int, int) { return 1.0f; }, Up);
    DisplayFrame display(8, 4);
    UpdateFrameLightVisibility(nullptr, s.frame, display.frame, world);
    for (int p = 0; p < 32; ++p) EXPECT_EQ(display.Linear(p), Rgb(0, 0, 0));
    EXPECT_TRUE(display.GuardIntact());

    world.filterRadius = 0;
    world.brightnessKey = 0.5f;
    TracerFrame bad = VisFrame(4, 1, [](int, int) { return 1.0f; }, Up);
    bad.SetColour(1, kNaN, kNaN, kNaN);
    bad.SetColour(2, -1, -1, -1);
    DisplayFrame shown(4, 1);
    UpdateFrameLightVisibility(nullptr, bad.frame, shown.frame, world);
    // Mean luminance (1 + 0 - 1 + 1) / 4 = 0.25 at key 0.5: d = 0.5, so 1 shows 255.
    EXPECT_EQ(shown.Linear(0), Grey(255));
    EXPECT_EQ(shown.Linear(1), Grey(0));
    EXPECT_EQ(shown.Linear(2), Grey(0));
}

// The mixer adds its aux frame and shows the sum at the mean; without aux it adds nothing,
// and one infinite pixel leaves the others as they would be beside a black one.
TEST_F(VisibilityConverters, MixerAddsTheAuxFrame)
{
    world.brightnessKey = 0.5f;
    TracerFrame s = ColourFrame(4, 1), aux = ColourFrame(4, 1);
    s.FillGrey(0.5f);
    aux.FillGrey(0.5f);
    s.frame.aux = &aux.frame;
    DisplayFrame display(4, 1);
    UpdateFrameLightingMixer(nullptr, s.frame, display.frame, world);
    EXPECT_EQ(s.At(0, 0), 1.0f);
    EXPECT_EQ(display.Linear(0), Grey(127));  // c key / mean = 0.5

    TracerFrame alone = ColourFrame(4, 1);
    alone.FillGrey(0.5f);
    alone.SetColour(3, kInf, kInf, kInf);
    UpdateFrameLightingMixer(nullptr, alone.frame, display.frame, world);
    EXPECT_EQ(alone.At(0, 0), 0.5f);
    // Mean 1.5 / 4 at key 0.5: 0.5 / 0.75 = 2/3.
    EXPECT_EQ(display.Linear(0), Grey(170));
    EXPECT_EQ(display.Linear(3), Grey(255));
}

}  // namespace
}  // namespace kx::frame::test
