// Key-frame flights against the closed form: key frames evenly spaced on a line give
// evenly spaced cameras between the inner ones, a path without length holds the camera, and
// damaged files read as whatever whole camera lines they still hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kxtrace/viewer/KeyFramePath.h"

namespace {

using kx::viewer::KeyFrame;
using kx::viewer::KeyFramePath;

KeyFrame At(float x, float brightness = 2)
{
    return KeyFrame{{x, 1, 0, 0, 0, 1, 0, -1, 0, brightness}};
}

TEST(KeyFramePath, EvenKeyFramesOnALineGiveEvenCamerasBetweenTheInnerOnes)
{
    // Key frames at x = 0 .. 5; the flight runs to x = 4, the last but one, in steps of 5 / 10.
    float brightness = 0;
    KeyFramePath path({At(0, 3), At(1, 2), At(2, 5), At(3), At(4), At(5)}, 10, brightness);
    EXPECT_EQ(brightness, 2);  // the smallest of all key frames
    EXPECT_FLOAT_EQ(path.StepLength(), 0.5f);
    std::vector<float> xs;
    KeyFramePath::Pose pose;
    for (int frame = 0; path.Advance(frame, pose) == KeyFramePath::Step::kMoved; ++frame) {
        xs.push_back(pose.position.x);
        EXPECT_FLOAT_EQ(pose.position.y, 1);
    }
    ASSERT_EQ(xs.size(), 7u);  // s = 0.5 .. 3.5; s = 4 reaches the last but one and ends
    // Between the inner key frames the uniform spline through collinear, evenly spaced
    // points is the line itself.
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i], 0.5f * (i + 1), 1e-5f) << i;
}

TEST(KeyFramePath, PathsWithoutLengthHoldTheCameraForFramesPlusOne)
{
    for (const std::vector<KeyFrame>& frames : {std::vector<KeyFrame>{At(2)}, std::vector<KeyFrame>{At(2), At(2), At(2)}}) {
        float brightness = 0;
        KeyFramePath path(frames, 4, brightness);
        KeyFramePath::Pose pose;
        int frame = 0;
        while (path.Advance(frame, pose) == KeyFramePath::Step::kHeld) ++frame;
        EXPECT_EQ(frame, 5);
    }
}

TEST(KeyFramePath, TwoKeyFramesFlyTheirOneSegment)
{
    float brightness = 0;
    KeyFramePath path({At(0), At(2)}, 4, brightness);
    KeyFramePath::Pose pose;
    int moved = 0;
    for (int frame = 0; path.Advance(frame, pose) == KeyFramePath::Step::kMoved; ++frame) {
        ++moved;
        EXPECT_GT(pose.position.x, 0);
        EXPECT_LT(pose.position.x, 2);
    }
    EXPECT_EQ(moved, 3);
}

TEST(KeyFramePath, NegativeOrZeroFrameCountsStillEnd)
{
    for (int frames : {0, -7}) {
        float brightness = 0;
        KeyFramePath path({At(0), At(1), At(2), At(3)}, frames, brightness);
        KeyFramePath::Pose pose;
        int steps = 0;
        while (path.Advance(steps, pose) == KeyFramePath::Step::kMoved) ++steps;
        EXPECT_LT(steps, 3);
    }
}

TEST(KeyFrameFiles, OnlyWholeFiniteCameraLinesCount)
{
    const std::string text = std::string("[camera]\n\n# a comment\n") +
                             "1 2 3 0 0 1 0 -1 0 7\n"                       // a whole line
                             "+4 5 6 0 0 1 0 -1 0\n"                         // cut short: the last reads as 0
                             "-1 inf 0 0 0 1 0 -1 0 1\n"                     // not finite: skipped
                             "1 2 x 4 5.5q 6 7 8 9 10\n"                     // x reads as 0; q is passed over
                             "2 " + std::string(200, '0') + "1 0 0 0 1 0 -1 0 5\n"  // longer than any buffer: one line
                             "x 1 2 3\n";
    const std::vector<KeyFrame> frames = kx::viewer::ParseKeyFrames(text);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].Position().z, 3);
    EXPECT_EQ(frames[0].Brightness(), 7);
    EXPECT_EQ(frames[1].Position().x, 4);
    EXPECT_EQ(frames[1].Brightness(), 0);
    const float badNumbers[10] = {1, 2, 0, 4, 5.5f, 6, 7, 8, 9, 10};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(frames[2].value[i], badNumbers[i]) << i;
    EXPECT_EQ(frames[3].Position().y, 1);
    EXPECT_EQ(frames[3].Brightness(), 5);
}

TEST(KeyFrameFiles, ArcLengthAddsThePositionDirectionAndUpDistances)
{
    KeyFrame a = At(0), b = At(3);
    b.value[3] = 1, b.value[5] = 0;  // direction (0,0,1) -> (1,0,0): sqrt 2
    EXPECT_NEAR(kx::viewer::ArcLength(a, b), 3 + std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(kx::viewer::ArcLength(a, a), 0);
}

}  // namespace
