// A recorded run of the shadow kind replays exactly when Space, Shift or Control qualify its
// keys: the camera, the lights and the last picture are the same to the bit, whatever the
// keyboard holds while the viewer handles the messages or while the file plays, and wherever
// the recorded run's window was moved. And a light moved with Shift, handled after Shift came
// up again, still takes the grown step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kxworld/KxWLight.h"
#include "kxworld/KxWParser.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/viewer/KxDTracerLight.h"
#include "kxtrace/viewer/ViewerState.h"
#include "support/HouseScene.h"
#include "viewer/FakeDisplay.h"
#include "viewer/ViewerFixtures.h"

namespace {

using namespace viewertest;
using namespace kx::display;

constexpr int kW = 128, kH = 128;
constexpr int32_t kNone = static_cast<int32_t>(kHeldKeysGiven);
constexpr int32_t kShift = static_cast<int32_t>(kHeldKeysGiven | kHeldShift);
constexpr int32_t kControl = static_cast<int32_t>(kHeldKeysGiven | kHeldControl);
constexpr int32_t kSpace = static_cast<int32_t>(kHeldKeysGiven | kHeldSpace);

/// A key message with a repeat count of 1 and the keys held when it was made.
WindowMessage Key(uint32_t message, uint32_t key, int32_t held) { return {message, key, 1 | held}; }

/// The window's top-left corner at each query of it; empty: the fake window's own.
using Origins = std::vector<std::pair<int, int>>;

/// One run of "DShadowOnly" over the house with two lights: recording `messages` while the
/// keyboard holds `keysDown` and the window stands at `origins`, or playing `file`. What it
/// leaves (result, camera, lights, picture) goes as bytes to `outcome`. Runs in a child
/// process, so that the process-wide state of the viewer and of the light keys starts alike
/// for the recording and the replay.
void RunInChild(const std::string& file, bool record, const std::vector<WindowMessage>& messages,
                const std::vector<int>& keysDown, const Origins& origins, const std::string& outcome)
{
    FakeDisplay::Install();
    FakeDisplay& d = FakeDisplay::Get();
    d.messages.assign(messages.begin(), messages.end());
    d.keysDown = keysDown;
    if (!origins.empty()) d.origins = origins;
    d.escapeAtQuery = record ? static_cast<int>(messages.size()) + 6 : -1;
    KxWParser::GetGlobalParser().Clear();
    KxWParser::GetGlobalParser().AddSetting(((record ? "record=" : "play=") + file).c_str());
    kx::viewer::ViewerProcessState& p = kx::viewer::Process();
    p = {};
    // Large steps, so that the few fast frames of the test move and turn the camera visibly.
    p.step[0] = p.step[1] = 200, p.step[3] = 200;

    const kxtest::Scene house = kxtest::House();
    Trees trees(house, "");
    KxCameraPerspective camera = Camera({3, 1.6f, 2}, {12, 1.2f, 13}, kW, kH);
    std::vector<KxLight> lights(2);
    lights[0].position = {6, 2.5f, 6};
    lights[1].position = {9, 2, 4};
    KxDTracerLight tracer;
    tracer.SetCamera(&camera);
    tracer.SetInterleave(1, 2);
    tracer.SetLights(2, lights.data());
    Frame frame(kW, kH);
    std::string quiet;
    int result = 0;
    {
        ReportCapture capture(quiet);
        result = tracer.RenderFrame(frame.frame, trees.tree.get());
    }
    std::ofstream out(outcome, std::ios::binary);
    const auto put = [&](const void* data, size_t bytes) {
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    };
    put(&result, sizeof result);
    for (const KxVec3f* v : {&camera.position, &camera.direction, &camera.up, &camera.right, &camera.corner})
        put(v, sizeof *v);
    put(lights.data(), lights.size() * sizeof(KxLight));
    put(frame.pixels.get(), static_cast<size_t>(kW * kH) * 4);
    std::fflush(nullptr);
}

/// The outcome of a run in a child process; empty when the child did not end well.
std::string Outcome(const std::string& file, bool record, const std::vector<WindowMessage>& messages,
                    const std::vector<int>& keysDown, const Origins& origins = {})
{
    const std::string outcome = file + (record ? ".recorded" : ".replayed");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        RunInChild(file, record, messages, keysDown, origins, outcome);
        _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::string bytes;
    if (std::FILE* in = std::fopen(outcome.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
        std::fclose(in);
    }
    std::remove(outcome.c_str());
    return bytes;
}

TEST(Replay, RunsWithHeldKeysOrAMovedWindowReplayToTheBit)
{
    struct Case {
        const char* what;
        std::vector<WindowMessage> messages;
        int held;  ///< the key the keyboard holds while the recording is handled
        Origins origins = {};  ///< where the recorded run's window stands
    };
    const Case cases[] = {
        // A turn, stopped by the space bar, then a turn again to the end of the run.
        {"Space",
         {Key(kKeyDown, kVkRight, kNone), Key(kKeyDown, kVkSpace, kSpace), Key(kChar, ' ', kSpace),
          Key(kKeyUp, kVkSpace, kNone), Key(kKeyDown, kVkRight, kNone)},
         kVkSpace},
        // Backwards with a grown step; then the second light moves with a grown step.
        {"Shift",
         {Key(kKeyDown, kVkShift, kShift), Key(kKeyDown, kVkDown, kShift), Key(kKeyUp, kVkShift, kNone),
          Key(kKeyDown, kVkRight, kNone), Key(kChar, '2', kNone), Key(kKeyDown, kVkShift, kShift),
          Key(kKeyDown, kVkLeft, kShift), Key(kKeyUp, kVkShift, kNone)},
         kVkShift},
        // A turn with a shrunk step; then the first light moves with a shrunk step.
        {"Control",
         {Key(kKeyDown, kVkControl, kControl), Key(kKeyDown, kVkRight, kControl), Key(kKeyUp, kVkControl, kNone),
          Key(kKeyDown, kVkDown, kNone), Key(kChar, '1', kNone), Key(kKeyDown, kVkControl, kControl),
          Key(kKeyDown, kVkUp, kControl)},
         kVkControl},
        // The window is moved, the pointer leaves it and comes back: the start camera again,
        // and the pointer is centred on the window where it now stands, which the next move
        // (there, after a key that does nothing) steers from. The replay's own window stays
        // where it opened. Then a turn.
        {"a moved window",
         {{kNonClientMouseMove, 0, 0}, {kMouseMove, 0, 0}, Key(kKeyUp, 'Q', kNone), {kMouseMove, 0, 0},
          Key(kKeyDown, kVkRight, kNone)},
         0,
         {{100, 50}, {300, 150}}},
    };
    // What a run without input leaves: a recording that matches it shows nothing.
    const std::string stillFile = ::testing::TempDir() + "/replay-still.rec";
    const std::string still = Outcome(stillFile, true, {}, {});
    std::remove(stillFile.c_str());
    for (const Case& c : cases) {
        const std::string file = ::testing::TempDir() + "/replay-" + c.what + ".rec";
        const std::string recorded = Outcome(file, true, c.messages, {c.held}, c.origins);
        const std::string replayed = Outcome(file, false, {}, {});
        std::remove(file.c_str());
        ASSERT_FALSE(recorded.empty()) << c.what;
        ASSERT_EQ(recorded.size(), replayed.size()) << c.what;
        // The run's result, the camera, the lights, then the picture the host writes.
        const size_t camera = sizeof(int), lights = camera + 5 * sizeof(KxVec3f);
        const size_t picture = lights + 2 * sizeof(KxLight);
        EXPECT_EQ(recorded.compare(0, camera, replayed, 0, camera), 0) << c.what << ": the frame count";
        EXPECT_EQ(recorded.compare(camera, lights - camera, replayed, camera, lights - camera), 0)
            << c.what << ": the camera";
        EXPECT_EQ(recorded.compare(lights, picture - lights, replayed, lights, picture - lights), 0)
            << c.what << ": the lights";
        EXPECT_EQ(recorded.compare(picture, std::string::npos, replayed, picture, std::string::npos), 0)
            << c.what << ": the last picture";
        // The keys did move the camera, and the light keys a light.
        ASSERT_EQ(still.size(), recorded.size());
        EXPECT_NE(recorded.compare(camera, lights - camera, still, camera, lights - camera), 0) << c.what;
        if (c.held == kVkShift || c.held == kVkControl) {
            EXPECT_NE(recorded.compare(lights, picture - lights, still, lights, picture - lights), 0) << c.what;
        }
    }
}

TEST(Replay, ALightKeyTakesTheShiftHeldWhenItWasPressedNotWhenItIsHandled)
{
    // A slow viewer handles the Left key after Shift came up again: the key's message says
    // that Shift was held, and the keyboard no longer does.
    FakeDisplay::Install();
    const kxtest::Scene house = kxtest::House();
    Trees trees(house, "");
    std::vector<KxLight> lights(1);
    lights[0].position = {5, 2, 5};
    KxDTracerLight tracer;
    tracer.SetLights(1, lights.data());
    Frame frame(64, 64);
    std::string quiet;
    ReportCapture capture(quiet);
    auto send = [&](const WindowMessage& m) -> double {
        DisplayState d;
        d.message = m.message, d.wParam = m.wParam, d.lParam = m.lParam;
        tracer.HandleMessage(&d, frame.frame, trees.tree.get());
        return static_cast<double>(lights[0].position.x);
    };
    send(Key(kChar, '1', kNone));
    const double x0 = static_cast<double>(lights[0].position.x);
    const double x1 = send(Key(kKeyDown, kVkLeft, kNone));
    const double x2 = send(Key(kKeyDown, kVkLeft, kShift));
    const double x3 = send(Key(kKeyDown, kVkLeft, kNone));
    const double plain = x0 - x1;
    ASSERT_GT(plain, 0);
    EXPECT_NEAR(x1 - x2, 1.1 * plain, 1e-4 * plain);
    EXPECT_NEAR(x2 - x3, 1.1 * plain, 1e-4 * plain);  // the grown step stays
    send(Key(kChar, '0', kNone));
    FakeDisplay::Remove();
}

}  // namespace
