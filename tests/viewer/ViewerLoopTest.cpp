// The viewer loop on a window in memory: counting mode, failures that change nothing, the
// thread count and threads that cannot start, a key that moves the camera, a recording that
// replays to the same camera, and damaged playback files that end the run cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "kxworld/KxWParser.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/platform/DisplayModule.h"
#include "kxtrace/viewer/DisplayWindow.h"
#include "kxtrace/viewer/ViewerRecording.h"
#include "kxtrace/viewer/ViewerState.h"
#include "support/HouseScene.h"
#include "support/NoNewThreads.h"
#include "viewer/FakeDisplay.h"
#include "viewer/ViewerFixtures.h"

namespace {

using namespace viewertest;
using namespace kx::display;

/// "DEye" that counts its render calls and the threads that made them.
class CountingEye : public KxDTracerEye {
public:
    void RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu) override
    {
        if (cpu == GetInterleaveOrEight() - 1) ++frames;
        int seen = highestCpu.load();
        while (cpu > seen && !highestCpu.compare_exchange_weak(seen, cpu)) {}
        KxDTracerEye::RenderFrameOnCPU(frame, scene, cpu);
    }
    int GetInterleaveOrEight() const { return GetInterleave() == 0 ? 8 : std::min(GetInterleave(), 8); }
    std::atomic<int> frames{0}, highestCpu{-1};
};

class ViewerLoop : public ::testing::Test {
protected:
    static constexpr int kW = 128, kH = 128;
    static constexpr uint32_t kMarker = 0xDEADBEEF;

    void SetUp() override
    {
        FakeDisplay::Install();
        KxWParser::GetGlobalParser().Clear();
        kx::viewer::Process() = {};
        static const kxtest::Scene house = kxtest::House();
        trees = std::make_unique<Trees>(house, "quads");
        camera = Camera({3, 1.6f, 2}, {12, 1.2f, 13}, kW, kH);
        tracer.SetCamera(&camera);
        tracer.SetInterleave(1, 2);
    }
    void TearDown() override
    {
        FakeDisplay::Remove();
        KxWParser::GetGlobalParser().Clear();
    }
    static void Set(const char* setting) { KxWParser::GetGlobalParser().AddSetting(setting); }
    int Run(Frame& frame) { return tracer.RenderFrame(frame.frame, trees->tree.get()); }
    static std::string Scratch(const char* name)
    {
        return ::testing::TempDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + name;
    }

    std::unique_ptr<Trees> trees;
    KxCameraPerspective camera;
    CountingEye tracer;
};

TEST_F(ViewerLoop, StopRendersFramePlusOneFramesAndHandsTheLastBack)
{
    for (int frames : {-99, 2, 3}) {
        KxWParser::GetGlobalParser().Clear();
        Set("stop");
        if (frames != -99) Set(("frame=" + std::to_string(frames)).c_str());
        tracer.frames = 0;
        Frame frame(kW + 8, kH, kMarker);
        void* host = frame.frame.data;
        const int result = Run(frame);
        const int expected = frames == -99 ? 2 : frames + 1;  // "stop" alone renders 2
        EXPECT_EQ(tracer.frames.load(), expected);
        EXPECT_EQ(result, expected - 1);
        EXPECT_EQ(frame.frame.data, host);
        // The last frame is in the host's buffer, whichever buffer it was rendered into, and
        // the columns beyond the whole tiles keep the host's pixels.
        EXPECT_NE(frame.At(10, 10), kMarker);
        EXPECT_EQ(frame.At(kW + 4, 10), kMarker);
    }
}

TEST_F(ViewerLoop, TwoRunsInARowGiveTheSamePictureTheSameWayUp)
{
    Set("stop");
    const KxVec3f up = camera.up, direction = camera.direction, position = camera.position;
    Frame first(kW, kH), second(kW, kH);
    first.frame.brightnessScale = second.frame.brightnessScale = 9;
    Run(first);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(camera.up[a], up[a], 1e-5f);
        EXPECT_NEAR(camera.direction[a], direction[a], 1e-5f);
        EXPECT_NEAR(camera.position[a], position[a], 1e-4f);
    }
    Run(second);
    int differ = 0;
    for (int i = 0; i < kW * kH; ++i) differ += first.pixels[i] != second.pixels[i];
    EXPECT_EQ(differ, 0);
}

TEST_F(ViewerLoop, FailuresReturnMinusOneAndLeaveTheFrame)
{
    Set("stop");
    Frame frame(kW, kH, kMarker);
    void* host = frame.frame.data;
    FakeDisplay::Get().refuseWindow = true;
    EXPECT_EQ(Run(frame), -1);
    EXPECT_EQ(frame.frame.data, host);
    EXPECT_EQ(frame.At(5, 5), kMarker);
    EXPECT_EQ(tracer.frames.load(), 0);
    EXPECT_EQ(kx::platform::DisplayFailure(), "no screen in this test");  // the module's reason

    FakeDisplay::Get().refuseWindow = false;
    Frame odd(130, kH);
    EXPECT_EQ(Run(odd), -1);
    EXPECT_NE(kx::platform::DisplayFailure().find("multiple of 4"), std::string::npos);

    tracer.SetInterleave(2, 2);  // under a driver only instance 1 runs the viewer
    EXPECT_EQ(Run(frame), 0);
    EXPECT_FALSE(FakeDisplay::Get().open);
}

TEST_F(ViewerLoop, AFailedRecordWriteAndAMissingFontAreNamed)
{
    // The run goes on without its status line, and says why.
    FakeDisplay::Get().refuseFont = true;
    Set("record=/dev/full");  // every write fails: no space left
    Frame frame(kW, kH);
    std::string text;
    int result = 0;
    {
        ReportCapture capture(text);
        result = Run(frame);
    }
    EXPECT_NE(text.find("The status line is not shown: no font in this test"), std::string::npos) << text;
    EXPECT_EQ(result, -1);
    EXPECT_NE(text.find("Error writing commands"), std::string::npos);
    EXPECT_EQ(kx::platform::DisplayFailure(),
              std::string("the input record /dev/full cannot be written: ") + std::strerror(ENOSPC));
    EXPECT_FALSE(FakeDisplay::Get().open);
    // The host says the reason once; the viewer adds no line of its own on the error stream.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(frame), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Key frames that cannot be written: the run goes to its end, then says they are lost.
    Set("positions");
    FakeDisplay& d = FakeDisplay::Get();
    d.messages = {{kChar, 's', 1}};
    d.escapeAtQuery = 3;
    EXPECT_EQ(Run(frame), -1);
    EXPECT_EQ(kx::platform::DisplayFailure(),
              std::string("the key-frame record /dev/full cannot be written: ") + std::strerror(ENOSPC));
}

TEST_F(ViewerLoop, RecordAndPlayFilesThatCannotBeHadEndTheRunWithTheirReason)
{
    // Each refused before a frame is rendered, naming the file; a run that was not refused
    // would end at Escape with a frame count.
    const std::string missing = "/nonexistent/x.rec", written = Scratch(".rec");
    std::remove(written.c_str());
    struct Case {
        std::vector<std::string> settings;
        const char* reason;
    };
    const Case cases[] = {
        {{"record=" + missing}, "the input record /nonexistent/x.rec cannot be opened: "},
        {{"record=" + missing, "positions"}, "the key-frame record /nonexistent/x.rec cannot be opened: "},
        {{"play=" + missing}, "the input playback /nonexistent/x.rec cannot be opened: "},
        {{"play=" + missing, "positions"}, "the key-frame playback /nonexistent/x.rec cannot be opened: "},
        {{"stop", "record=" + written}, "is not written: with \"stop\""},
        {{"stop", "play=" + missing}, "is not played: with \"stop\""},
    };
    for (const Case& c : cases) {
        KxWParser::GetGlobalParser().Clear();
        for (const std::string& setting : c.settings) Set(setting.c_str());
        FakeDisplay::Install();
        FakeDisplay::Get().escapeAtQuery = 3;
        tracer.frames = 0;
        Frame frame(kW, kH, kMarker);
        EXPECT_EQ(Run(frame), -1) << c.settings[0];
        EXPECT_NE(kx::platform::DisplayFailure().find(c.reason), std::string::npos) << kx::platform::DisplayFailure();
        EXPECT_EQ(tracer.frames.load(), 0) << c.settings[0];
        EXPECT_FALSE(FakeDisplay::Get().open) << c.settings[0];
        EXPECT_EQ(frame.At(5, 5), kMarker);
    }
    EXPECT_NE(kx::platform::DisplayFailure().find(missing), std::string::npos);
    EXPECT_EQ(std::fopen(written.c_str(), "rb"), nullptr);  // "stop" made no file
}

TEST_F(ViewerLoop, PlayedInputWithAnUnusableFrameRateIsRefused)
{
    // The first record of every recording has the rate 0 of a first frame: a second a frame.
    const float damaged[] = {NAN, INFINITY, -30.0f, 1e-40f};
    for (const float fps : damaged) {
        const std::string input = Scratch(".rec");
        {
            std::FILE* f = std::fopen(input.c_str(), "wb");
            kx::viewer::WriteInputRecord(f, {kKeyDown, kVkUp, 1, 0, 0, 0});
            kx::viewer::WriteInputRecord(f, {0, 0, 0, 30, 0, 0});
            kx::viewer::WriteInputRecord(f, {0, 0, 0, fps, 0, 0});
            std::fclose(f);
        }
        KxWParser::GetGlobalParser().Clear();
        Set(("play=" + input).c_str());
        FakeDisplay::Install();
        const KxCameraPerspective start = camera;
        tracer.frames = 0;
        Frame frame(kW, kH);
        EXPECT_EQ(Run(frame), -1) << fps;
        EXPECT_EQ(tracer.frames.load(), 0) << fps;
        const std::string reason = "the input playback " + input + " is damaged: record 3";
        EXPECT_NE(kx::platform::DisplayFailure().find(reason), std::string::npos) << kx::platform::DisplayFailure();
        for (int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(camera.position[a])) << fps;
        camera = start;
        std::remove(input.c_str());
    }
    EXPECT_TRUE(kx::viewer::UsableFrameRate(0));
    EXPECT_TRUE(kx::viewer::UsableFrameRate(0.01f));
}

TEST_F(ViewerLoop, TheResultCountsTheFramesOfTheWholeRunAcrossResets)
{
    // Escape at the eighth frame: seven frames got past it, whatever reset the frame counter.
    FakeDisplay& d = FakeDisplay::Get();
    d.messages = {
        {kKeyDown, kVkUp, 1}, {kChar, ' ', 1}, {kKeyDown, kVkUp, 1}, {kMiddleButtonDown, 0, 0}, {kChar, 'r', 1}};
    d.escapeAtQuery = 8;
    Frame frame(kW, kH);
    EXPECT_EQ(Run(frame), 7);
}

TEST_F(ViewerLoop, AScreenshotThatCannotBeWrittenIsReportedOnce)
{
    // A file named "dump" where the screenshots' folder should be.
    const std::string folder = Scratch("-shots");
    mkdir(folder.c_str(), 0777);
    std::fclose(std::fopen((folder + "/dump").c_str(), "w"));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    FakeDisplay& d = FakeDisplay::Get();
    d.messages = {{kChar, 'p', 1}, {kChar, 'p', 1}, {kChar, 'p', 1}};
    d.escapeAtQuery = 6;
    Frame frame(kW, kH);
    std::string text;
    int result = 0;
    {
        ReportCapture capture(text);
        result = Run(frame);
    }
    EXPECT_EQ(chdir(previous), 0);
    EXPECT_EQ(result, 5);  // the run goes on without its screenshots
    size_t said = 0;
    const std::string words = "cannot be written";
    for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << text;
    EXPECT_NE(text.find("dump/f0000"), std::string::npos) << text;
    std::remove((folder + "/dump").c_str());
    rmdir(folder.c_str());
}

TEST_F(ViewerLoop, ThreadCountIsClampedToEight)
{
    Set("stop");
    for (int interleave : {0, 12}) {
        tracer.SetInterleave(1, interleave);
        tracer.highestCpu = -1;
        Frame frame(256, 256);
        Run(frame);
        EXPECT_EQ(tracer.highestCpu.load(), 7);
    }
    EXPECT_EQ(tracer.GetInterleave(), 12);
    tracer.SetInterleave(1, 0);
    Frame frame(kW, kH);
    Run(frame);
    EXPECT_EQ(tracer.GetInterleave(), 8);  // 0 is written back as 8
}

TEST_F(ViewerLoop, SharesOfThreadsThatCannotStartAreRenderedByTheCallingThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kxtest::ForbidNewThreads();  // neither frame nor display threads start
            Set("stop");
            tracer.SetInterleave(1, 4);
            Frame frame(kW, kH, kMarker);  // four tiles, each the first tile of one thread
            bool ok = Run(frame) == 1 && tracer.frames.load() == 2 && tracer.highestCpu.load() == 3;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) ok &= frame.At(x, y) != kMarker;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ViewerLoop, ArrowKeyStartsForwardMotionAndEscapeReturns)
{
    FakeDisplay& d = FakeDisplay::Get();
    d.messages.push_back({kKeyDown, kVkUp, 1});
    d.escapeAtQuery = 8;
    const KxVec3f start = camera.position;
    Frame frame(kW, kH);
    EXPECT_EQ(Run(frame), 7);
    EXPECT_GT(Dot(camera.position - start, camera.direction), 0);
    EXPECT_GT(d.wholePresents, 0);
    EXPECT_FALSE(d.open);
}

/// The position and direction of each camera report ("s") in `text`, six numbers a report.
std::vector<std::array<double, 6>> CameraReports(const std::string& text)
{
    std::vector<std::array<double, 6>> reports;
    for (size_t at = text.find("pos ="); at != std::string::npos; at = text.find("pos =", at + 1)) {
        std::array<double, 6> r{};
        const int read = std::sscanf(text.c_str() + at, "pos = %lf %lf %lf\n\tdir = %lf %lf %lf", &r[0], &r[1], &r[2], &r[3],
                                     &r[4], &r[5]);
        if (read == 6) reports.push_back(r);
    }
    return reports;
}

TEST_F(ViewerLoop, RestoreAndThePointersReturnGiveTheStartingCameraBack)
{
    // Two orbit steps move the camera; "r", or the pointer leaving the window and coming
    // back, puts it where the run began, and the next frames render from there.
    struct Case {
        const char* what;
        std::vector<WindowMessage> back;
    };
    const Case cases[] = {{"r", {{kChar, 'r', 1}}},
                          {"the pointer leaving and returning", {{kNonClientMouseMove, 0, 0}, {kMouseMove, 0, 0}}}};
    for (const Case& c : cases) {
        kx::viewer::Process() = {};
        FakeDisplay::Install();
        FakeDisplay& d = FakeDisplay::Get();
        d.messages = {{kChar, 's', 1}, {kKeyDown, kVkDelete, 1}, {kKeyDown, kVkDelete, 1}, {kChar, 's', 1}};
        d.messages.insert(d.messages.end(), c.back.begin(), c.back.end());
        d.messages.push_back({kChar, 's', 1});
        d.escapeAtQuery = static_cast<int>(d.messages.size()) + 3;
        const KxCameraPerspective start = camera;
        Frame frame(kW, kH);
        std::string text;
        {
            ReportCapture capture(text);
            Run(frame);
        }
        const auto reports = CameraReports(text);
        ASSERT_EQ(reports.size(), 3u) << c.what << "\n" << text;
        EXPECT_GT(std::fabs(reports[1][0] - reports[0][0]) + std::fabs(reports[1][2] - reports[0][2]), 0.1) << c.what;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(reports[2][i], reports[0][i], 1e-5 * std::fabs(reports[0][i]) + 1e-6) << c.what << " " << i;
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(reports[0][a], start.position[a], 1e-4) << c.what;
            EXPECT_NEAR(camera.position[a], start.position[a], 1e-4) << c.what;  // and the run hands it back
        }
        camera = start;
    }
}

TEST_F(ViewerLoop, RecordedInputReplaysToTheRecordedCamera)
{
    const std::string file = Scratch(".rec");
    Set(("record=" + file).c_str());
    FakeDisplay& d = FakeDisplay::Get();
    d.messages = {{kKeyDown, kVkUp, 3}, {kKeyDown, kVkRight, 1}, {kChar, '+', 1}, {kKeyDown, kVkEnd, 2}};
    d.escapeAtQuery = 12;
    // Large steps, so that the few fast frames of the test move and turn the camera visibly.
    const auto steps = [] { kx::viewer::Process().step[0] = kx::viewer::Process().step[1] = 20, kx::viewer::Process().step[3] = 200; };
    steps();
    const KxCameraPerspective start = camera;
    Frame frame(kW, kH);
    const int recorded = Run(frame);
    const KxVec3f position = camera.position, direction = camera.direction;
    EXPECT_EQ(recorded, 11);
    EXPECT_GT(Length(position - start.position), 0.1f);
    EXPECT_LT(Dot(direction, start.direction), 0.9999f);

    // The file holds one 24-byte record per frame that got past Escape.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<long>(in.tellg()), 11 * kx::viewer::InputRecord::kBytes);

    KxWParser::GetGlobalParser().Clear();
    Set(("play=" + file).c_str());
    kx::viewer::Process() = {};
    steps();
    camera = start;
    FakeDisplay::Install();
    EXPECT_EQ(Run(frame), 11);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(camera.position[a], position[a], 1e-3f);
        EXPECT_NEAR(camera.direction[a], direction[a], 1e-5f);
    }
    std::remove(file.c_str());
}

TEST_F(ViewerLoop, CutOffAndDamagedPlaybackFilesEndTheRunCleanly)
{
    // Two whole input records and half of a third.
    const std::string input = Scratch(".rec");
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        kx::viewer::WriteInputRecord(f, {kKeyDown, kVkLeft, 1, 30, 0, 0});
        kx::viewer::WriteInputRecord(f, {0, 0, 0, 30, 0, 0});
        std::fwrite("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 1, 12, f);
        std::fclose(f);
    }
    Set(("play=" + input).c_str());
    Frame frame(kW, kH);
    EXPECT_EQ(Run(frame), 2);

    // Key frames with a header, garbage, a number that is not finite, a cut-off line and a
    // negative frame count: the flight ends by itself.
    const std::string keys = Scratch(".keys");
    {
        std::ofstream out(keys);
        out << "[camera]\n# path\n3 1.6 2 0.6 0 0.8 0 -1 0 9\n-x\n4 1.6 3 nan 0 0.8 0 -1 0 9\n5 1.6 4 0.6 0 0.8 0 -1 0 9\n"
            << "6 1.6 5 0.6 0 0.8 0 -1 0 9\n7 1.6 6 0.6 0";
    }
    KxWParser::GetGlobalParser().Clear();
    Set(("play=" + keys).c_str());
    Set("positions");
    Set("frame=-5");
    FakeDisplay::Install();
    const int played = Run(frame);
    EXPECT_GE(played, 0);
    EXPECT_LT(played, 10);
    std::remove(input.c_str());
    std::remove(keys.c_str());
}

TEST(InputRecord, TwentyFourLittleEndianBytes)
{
    const kx::viewer::InputRecord r{0x200, 0x1, static_cast<int32_t>(0x00C80140), 1.0f, 0.0f, -2.0f};
    unsigned char bytes[24];
    r.Encode(bytes);
    const unsigned char expected[24] = {0x00, 0x02, 0, 0, 0x01, 0, 0, 0, 0x40, 0x01, 0xC8, 0x00,
                                        0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    const kx::viewer::InputRecord back = kx::viewer::InputRecord::Decode(bytes);
    EXPECT_EQ(back.lParam, r.lParam);
    EXPECT_EQ(back.xpp, -2.0f);
}

}  // namespace
