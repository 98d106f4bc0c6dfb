#include "kxrender/Host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "kxrender/Engine.h"
#include "kxrender/TestFiles.h"
#include "kxworld/KxWParser.h"
#include "viewer/FakeDisplay.h"

namespace kxrender {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::ScratchFolder;

struct Outcome {
    int status;
    std::string out, err;
};

Outcome RunHost(std::vector<std::string> arguments)
{
    std::vector<const char*> argv{"kxrender"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    std::ostringstream out, err;
    int status = RunKxRender(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

/// Skips the test in a build whose registry lacks the kind it renders with.
#define REQUIRE_KIND(kind)                                                                           \
    do {                                                                                             \
        if (KxTracer::GetTracerIndex(kind) < 0) GTEST_SKIP() << "the kind " kind " is not registered"; \
    } while (false)

bool NamesKind(const std::vector<std::string>& arguments, const std::string& kind)
{
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--tracer" && arguments[i + 1] == kind) return true;
    return false;
}

/// A quad of two triangles in the plane z = `z`, spanning x and y in [-s, s].
std::string Quad(float s, float z)
{
    std::ostringstream obj;
    obj << "v " << -s << ' ' << -s << ' ' << z << "\nv " << s << ' ' << -s << ' ' << z << "\nv " << s << ' ' << s << ' ' << z
        << "\nv " << -s << ' ' << s << ' ' << z << "\nf 1 2 3 4\n";
    return obj.str();
}

// Every refusal: one line on standard error, status 1, and the files that were there keep
// their bytes (the picture, the raw frame and the tree file all exist beforehand).
struct Refusal {
    const char* what;
    std::vector<std::string> arguments;  ///< SCENE, OUT, RAW and TREE stand for the prepared files
    const char* named;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.what; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayOneLineAndLeaveFilesAlone)
{
    if (NamesKind(GetParam().arguments, "Hit")) REQUIRE_KIND("Hit");
    if (NamesKind(GetParam().arguments, "DEye")) {
        // The viewer is refused only where there is no screen to open its window on.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
    }
    ScratchFolder folder;
    folder.Write("good.obj", Quad(1, 0));
    folder.Write("other.obj", Quad(1, 0) + "v 0 0 1\nf 1 2 5\n");
    folder.Write("hole.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n");
    folder.Write("huge.obj", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n");
    folder.Write("word.obj", "v 0 0 0\nv abc 1 0\nv 0 1 0\nf 1 2 3\n");
    folder.Write("comma.obj", "v 0 0 0\n# a decimal comma\nv 1,5 1 0\nv 0 1 0\nf 1 2 3\n");
    folder.Write("short.obj", "v 0 0 0\nv 1 0\nv 0 1 0\nf 1 2 3\n");
    folder.Write("empty.obj", "");
    folder.Write("damaged.kdf", std::string(4096, '\x5a'));
    if (KxTracer::GetTracerIndex("Hit") >= 0) {
        ASSERT_EQ(RunHost({folder / "other.obj", "--tracer", "Hit", "--tree", folder / "other.kdf", "--frames", "0"}).status, 0);
    } else {
        folder.Write("other.kdf", "stands in for the tree, which takes a kind to make");
    }
    const std::string out = folder.Write("render.png", "old picture"), raw = folder.Write("frame.raw", "old frame");
    const std::string otherTree = ScratchFolder::Read(folder / "other.kdf");

    std::vector<std::string> arguments;
    for (const std::string& a : GetParam().arguments) {
        if (a.starts_with("@")) arguments.push_back(folder / a.substr(1));
        else arguments.push_back(a);
    }
    for (const char* always : {"--out", "@render.png", "--raw", "@frame.raw"})
        arguments.push_back(std::string(always).starts_with("@") ? folder / (always + 1) : always);
    Outcome outcome = RunHost(arguments);

    EXPECT_EQ(outcome.status, 1) << GetParam().what;
    EXPECT_THAT(outcome.err, MatchesRegex("kxrender: [^\n]*\n")) << GetParam().what;
    EXPECT_THAT(outcome.err, HasSubstr(GetParam().named)) << GetParam().what;
    EXPECT_EQ(ScratchFolder::Read(out), "old picture") << GetParam().what;
    EXPECT_EQ(ScratchFolder::Read(raw), "old frame") << GetParam().what;
    EXPECT_EQ(ScratchFolder::Read(folder / "other.kdf"), otherTree) << GetParam().what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), 12) << "no file left behind: " << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Host, Refusals,
    ::testing::Values(Refusal{"an unknown option", {"--shade", "smooth"}, "--shade"},
                      Refusal{"a missing scene", {"@absent.obj", "--tracer", "Hit"}, "does not exist"},
                      Refusal{"an empty scene", {"@empty.obj", "--tracer", "Hit"}, "no triangle"},
                      Refusal{"an index out of range", {"@hole.obj", "--tracer", "Hit"}, "index 4 of 3"},
                      Refusal{"a vertex that is not finite", {"@huge.obj", "--tracer", "Hit"}, "not a finite"},
                      Refusal{"a vertex that is a word", {"@word.obj", "--tracer", "Hit"}, "word.obj: vertex 2 on line 2 has a coordinate that is not a number: \"abc\""},
                      Refusal{"a vertex with a decimal comma", {"@comma.obj", "--tracer", "Hit"}, "vertex 2 on line 3 has a coordinate that is not a number: \"1,5\""},
                      Refusal{"a vertex short of a coordinate", {"@short.obj", "--tracer", "Hit"}, "vertex 2 on line 2 has fewer than three coordinates"},
                      Refusal{"a damaged tree file", {"@good.obj", "--tree", "@damaged.kdf", "--tracer", "Hit"}, "damaged.kdf"},
                      Refusal{"a tree of another triangle count", {"@good.obj", "--tree", "@other.kdf", "--tracer", "Hit"}, "3 triangles"},
                      Refusal{"an unknown kind", {"--tracer", "Shiny"}, "unknown tracer kind Shiny"},
                      Refusal{"a kind of the viewer without a screen", {"--tracer", "DEye"}, "viewer"},
                      Refusal{"an impossible size", {"--size", "10x10"}, "multiples of 4"},
                      Refusal{"an impossible angle", {"--fov", "-10"}, "--fov"},
                      Refusal{"an impossible camera", {"--eye=1,1,1", "--at=1,1,1"}, "same point"},
                      Refusal{"an impossible thread count", {"--threads", "-3"}, "--threads"},
                      Refusal{"an unusable world setting", {"@good.obj", "--tracer", "Hit", "--set", "brightnessKey=bright"}, "brightnessKey"}));

TEST(Host, AnUnwritablePictureIsAFailureThatLeavesNoFile)
{
    REQUIRE_KIND("Hit");
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "render.png");
    Outcome outcome = RunHost({folder.Write("good.obj", Quad(1, 0)), "--tracer", "Hit", "--size", "8x8", "--out", folder / "render.png"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, MatchesRegex("kxrender: cannot write [^\n]*render.png[^\n]*\n"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "render.png"));
    Outcome missingFolder = RunHost({folder / "good.obj", "--tracer", "Hit", "--size", "8x8", "--out", folder / "no/such.bmp"});
    EXPECT_EQ(missingFolder.status, 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), 2);
}

// The tree is built and saved once, then loaded; the closing line says which, and with no
// frame no picture is written.
TEST(Host, AViewerThatFailsOnTheWaySaysWhat)
{
    REQUIRE_KIND("DEye");
    viewertest::FakeDisplay::Install();  // a window in memory
    ScratchFolder folder;
    const std::string out = folder.Write("render.png", "old picture");
    Outcome outcome = RunHost({"--tracer", "DEye", "--size", "64x64", "--set", "record=/dev/full", "--out", out});
    viewertest::FakeDisplay::Remove();
    KxWParser::GetGlobalParser().Clear();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err,
                MatchesRegex("kxrender: the viewer failed: the input record /dev/full cannot be written: [^\n]+\n"));
    EXPECT_EQ(ScratchFolder::Read(out), "old picture");
}

TEST(Host, TreeFilesAreBuiltOnceAndThenLoaded)
{
    REQUIRE_KIND("Hit");
    ScratchFolder folder;
    std::string scene = folder.Write("quad.obj", Quad(1, 0)), tree = folder / "quad.kdf", out = folder / "none.png";
    Outcome first = RunHost({scene, "--tracer", "Hit", "--tree", tree, "--frames", "0", "--out", out});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_THAT(first.out, MatchesRegex("(.*\n)?kxrender: built the tree in [0-9.]+ s, no frame rendered\n"));
    ASSERT_TRUE(std::filesystem::exists(tree));
    Outcome second = RunHost({scene, "--tracer", "Hit", "--tree", tree, "--frames", "0", "--out", out});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_THAT(second.out, HasSubstr("kxrender: loaded the tree in "));
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A scene too large for single precision is refused in one line that says so: by the host
// when the lights it sizes to the scene would not be finite, else by the build, whose records
// would not be; no tree file is left behind.
TEST(Host, AScenePastTheFloatRangeIsRefusedForWhatItIs)
{
    ScratchFolder folder;
    struct Case {
        float size;
        std::vector<std::string> lights;
        const char* says;
    } cases[] = {{1e21f, {}, "the scene is too large for single precision: the lights sized to it would not be finite"},
                 {5e18f, {"--light=0,0,1"}, "the kd-tree of [^\n]* cannot be built and saved to [^\n]*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::string> arguments{folder.Write("far.obj", Quad(c.size, 0)), "--tree", folder / "far.kdf",
                                           "--frames", "0"};
        arguments.insert(arguments.end(), c.lights.begin(), c.lights.end());
        Outcome outcome = RunHost(arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_THAT(outcome.err, MatchesRegex(std::string("kxrender: ") + c.says + "\n"));
        EXPECT_FALSE(std::filesystem::exists(folder / "far.kdf"));
    }
}

// Row 0 of a hosted frame is the bottom of the picture. Triangle 1 fills the upper half of
// the view and triangle 0 the lower; "Eye" shows the larger index brighter, so the top row
// of the written picture is the brighter one.
TEST(Host, PicturesAreWrittenRightWayUp)
{
    REQUIRE_KIND("Eye");
    ScratchFolder folder;
    std::string scene = folder.Write("halves.obj",
                                     "v -9 -9 -5\nv 9 -9 -5\nv 9 0 -5\nv -9 0 -5\nv 9 9 -5\nv -9 9 -5\n"
                                     "f 1 2 3 4\nf 4 3 5 6\n");
    for (const char* name : {"eye.png", "eye.bmp"}) {
        std::string out = folder / name;
        Outcome outcome = RunHost({scene, "--tracer", "Eye", "--size", "16x16", "--eye=0,0,0", "--at=0,0,-1", "--fov", "60", "--out", out});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_THAT(outcome.out, MatchesRegex("(.*\n)?kxrender: built the tree in [0-9.]+ s, [0-9.]+ ms a frame \\(1 frame\\), wrote .*\n"));
        int w = 0, h = 0, channels = 0;
        stbi_uc* picture = stbi_load(out.c_str(), &w, &h, &channels, 1);
        ASSERT_NE(picture, nullptr) << name;
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 16);
        EXPECT_GT(picture[0], picture[15 * 16]) << name << ": the top row shows the upper triangles";
        stbi_image_free(picture);
    }
}

// The camera convention that the cross-check assumes: the ray of pixel (x, y), y counted
// from the bottom, runs along corner + right (x + 0.5) + up y, with corner, right and up from
// the eye, the target and the vertical angle. "Hit" writes the hit point of every pixel, so
// on the plane z = -4 its X and Y must be where that ray meets the plane.
TEST(Host, TheCameraHasHalfPixelColumnsAndWholePixelRows)
{
    REQUIRE_KIND("Hit");
    ScratchFolder folder;
    std::string scene = folder.Write("wall.obj", Quad(100, -4)), raw = folder / "hit.raw";
    constexpr int kWidth = 16, kHeight = 8;
    const double fov = 50, eye[3] = {0.5, -0.25, 0};
    Outcome outcome = RunHost({scene, "--tracer", "Hit", "--size", "16x8", "--eye=0.5,-0.25,0", "--at=0.5,-0.25,-1", "--fov", "50", "--raw",
                           raw, "--out", folder / "hit.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::string bytes = ScratchFolder::Read(raw);
    ASSERT_EQ(bytes.size(), size_t(kWidth) * kHeight * 24);
    const float* data = reinterpret_cast<const float*>(bytes.data());
    const double half = std::tan(fov * M_PI / 360);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Looking along -z with up +y, "right" is +x. The spans cover the whole frame.
            double dx = -half * kWidth / kHeight + 2 * half * kWidth / kHeight * (x + 0.5) / kWidth;
            double dy = -half + 2 * half * y / kHeight;
            double t = 4;  // the plane is 4 away along a direction whose z is -1
            const float* group = data + (size_t(y) * kWidth / 4 + x / 4) * 24;
            EXPECT_NEAR(group[4 + x % 4], eye[0] + 0.999 * t * dx, 1e-3) << x << ", " << y;
            EXPECT_NEAR(group[8 + x % 4], eye[1] + 0.999 * t * dy, 1e-3) << x << ", " << y;
        }
}

// A convex face of n corners is n - 2 triangles, whatever n: a disc of n corners and, after
// it, a separate triangle, seen by "Eye", which writes each pixel's triangle index. Every
// pixel well inside the disc shows one of the disc's triangles 0 .. n - 3, and every pixel
// well inside the triangle shows index n - 2, so exactly n - 2 came before it. The disc is
// tilted out of the plane z = -3 of the triangle: a fan of slivers flat in one plane is
// slow to build a tree for, and the test would wait on that.
TEST(Host, FacesOfAnyNumberOfCornersAreReadWhole)
{
    REQUIRE_KIND("Eye");
    constexpr int kWidth = 64, kHeight = 32;
    constexpr double kDepth = 3, kDiscX = -1.2, kDiscRadius = 1;
    const auto discZ = [](double x, double y) { return -kDepth + 0.3 * x + 0.2 * y; };
    // The triangle (0.3, -1), (2.3, 0), (0.3, 1) holds the circle of radius 0.3 about (0.9, 0).
    constexpr double kTriangleX = 0.9, kTriangleRadius = 0.3;
    for (int n : {255, 256, 502, 2000}) {
        SCOPED_TRACE(std::to_string(n) + " corners");
        ScratchFolder folder;
        std::ostringstream obj;
        obj.precision(9);
        for (int k = 0; k < n; ++k) {
            const double x = kDiscX + kDiscRadius * std::cos(2 * M_PI * k / n), y = kDiscRadius * std::sin(2 * M_PI * k / n);
            obj << "v " << x << ' ' << y << ' ' << discZ(x, y) << '\n';
        }
        obj << "f";
        for (int k = 1; k <= n; ++k) obj << ' ' << k;
        obj << "\nv 0.3 -1 -3\nv 2.3 0 -3\nv 0.3 1 -3\nf -3 -2 -1\n";
        const std::string raw = folder / "eye.raw";
        Outcome outcome = RunHost({folder.Write("disc.obj", obj.str()), "--tracer", "Eye", "--size", "64x32", "--eye=0,0,0",
                                   "--at=0,0,-1", "--fov", "60", "--raw", raw, "--out", folder / "eye.png"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string bytes = ScratchFolder::Read(raw);
        ASSERT_EQ(bytes.size(), size_t(kWidth) * kHeight * 4);
        const int* index = reinterpret_cast<const int*>(bytes.data());
        const double half = std::tan(M_PI / 6);
        int discPixels = 0, trianglePixels = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The pixel's ray (dx, dy, -1) by the camera convention above, where it meets
                // the disc's plane and the triangle's.
                const double dx = -half * kWidth / kHeight + 2 * half * kWidth / kHeight * (x + 0.5) / kWidth;
                const double dy = -half + 2 * half * y / kHeight;
                const double t = kDepth / (1 + 0.3 * dx + 0.2 * dy);
                const int shown = index[y * kWidth + x];
                if (std::hypot(t * dx - kDiscX, t * dy) < 0.85 * kDiscRadius) {
                    ++discPixels;
                    EXPECT_TRUE(shown >= 0 && shown <= n - 3) << x << ", " << y << " shows " << shown;
                } else if (std::hypot(kDepth * dx - kTriangleX, kDepth * dy) < 0.8 * kTriangleRadius) {
                    ++trianglePixels;
                    EXPECT_EQ(shown, n - 2) << x << ", " << y;
                }
            }
        EXPECT_GT(discPixels, 100);
        EXPECT_GT(trianglePixels, 4);
    }
}

}  // namespace
}  // namespace kxrender

namespace kxrender {
namespace {

/// A ball of radius 1 (16 rings of 32 segments) above a floor 6 units square, every
/// coordinate times `scale`, worked out in double precision and written to 9 digits.
std::string BallOverFloor(double scale)
{
    constexpr int kRings = 16, kSegments = 32;
    std::ostringstream obj;
    obj.precision(9);
    auto vertex = [&](double x, double y, double z) { obj << "v " << x * scale << ' ' << y * scale << ' ' << z * scale << '\n'; };
    for (int ring = 0; ring <= kRings; ++ring)
        for (int s = 0; s < kSegments; ++s) {
            const double theta = M_PI * ring / kRings, phi = 2 * M_PI * s / kSegments;
            vertex(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        }
    for (int ring = 0; ring < kRings; ++ring)
        for (int s = 0; s < kSegments; ++s) {
            const int a = ring * kSegments + s + 1, b = ring * kSegments + (s + 1) % kSegments + 1;
            if (ring > 0) obj << "f " << a << ' ' << b << ' ' << b + kSegments << '\n';
            if (ring < kRings - 1) obj << "f " << a << ' ' << b + kSegments << ' ' << a + kSegments << '\n';
        }
    const int floor = (kRings + 1) * kSegments + 1;
    vertex(-3, -1.2, -3), vertex(3, -1.2, -3), vertex(3, -1.2, 3), vertex(-3, -1.2, 3);
    obj << "f " << floor << ' ' << floor + 3 << ' ' << floor + 2 << ' ' << floor + 1 << '\n';
    return obj.str();
}

// A scene of any size the tree takes renders with the default camera and lights as it does at
// a size of its kind: the same pixels show it, and the same are in shadow, also when the mesh
// is scaled by the build's `scale`. The light sums of two sizes differ by the light model's falloff,
// which is smooth over the picture; a pixel lit in one and shadowed in the other stands out
// of that by the light's share against the camera's faint fill, many times over.
TEST(Host, EverySizeRendersAsASizeOfItsKind)
{
    REQUIRE_KIND("ShadowOnly");
    ScratchFolder folder;
    constexpr int kWidth = 96, kHeight = 72;
    auto render = [&](double scale, std::vector<std::string> extra) {
        std::vector<std::string> arguments{folder.Write("ball.obj", BallOverFloor(scale)), "--tracer", "ShadowOnly",
                                           "--size", "96x72", "--raw", folder / "ball.raw", "--out", folder / "ball.png"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        Outcome outcome = RunHost(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::string bytes = ScratchFolder::Read(folder / "ball.raw");
        std::vector<float> light(kWidth * kHeight, -1.0f);
        if (bytes.size() == light.size() * sizeof(float)) std::memcpy(light.data(), bytes.data(), bytes.size());
        return light;
    };
    // Scenes of a hundredth of a unit and less have their lights a hundred radii away, larger
    // ones at three radii: each size is held against its own kind.
    const std::vector<float> unitSize = render(1, {}), smallSize = render(1e-3, {});
    int shown = 0;
    for (float l : unitSize) shown += l > 0;
    ASSERT_GT(shown, kWidth * kHeight / 10);

    struct Case {
        double scale;
        std::vector<std::string> extra;
        const std::vector<float>& reference;
    } cases[] = {{1e-5, {}, smallSize},
                 {1, {"--set", "scale=1e-3"}, smallSize},
                 {1e12, {}, unitSize},
                 {1e17, {}, unitSize},
                 {1, {"--set", "scale=1e17"}, unitSize}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SCOPED_TRACE(c.extra.empty() ? "" : c.extra[1]);
        const std::vector<float>& unit = c.reference;
        const std::vector<float> light = render(c.scale, c.extra);
        // Each pixel's ratio of light sums against the median ratio of its neighbours.
        auto ratio = [&](int x, int y) {
            const size_t i = static_cast<size_t>(y * kWidth + x);
            return unit[i] > 0 && light[i] > 0 ? static_cast<double>(light[i]) / static_cast<double>(unit[i]) : 0.0;
        };
        int differ = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = static_cast<size_t>(y * kWidth + x);
                if ((unit[i] > 0) != (light[i] > 0)) {
                    ++differ;
                    continue;
                }
                if (!(unit[i] > 0)) continue;
                std::vector<double> around;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx)
                        if (x + dx >= 0 && x + dx < kWidth && y + dy >= 0 && y + dy < kHeight && ratio(x + dx, y + dy) > 0)
                            around.push_back(ratio(x + dx, y + dy));
                std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
                const double relative = ratio(x, y) / around[around.size() / 2];
                differ += relative > 2 || relative < 0.5;
            }
        EXPECT_LE(differ, shown / 200) << "of " << shown << " pixels that show the scene";
    }
}

// The area-light kind sees a scene of 1e17 units as the same scene at unit size: the
// directions from its lights to the points far out keep their way.
TEST(Host, AreaLightsSeeAVeryLargeSceneAsAUnitOne)
{
    REQUIRE_KIND("KxTracerLVI");
    ScratchFolder folder;
    auto picture = [&](double scale) {
        const std::string out = folder / "lvi.png";
        Outcome outcome = RunHost({folder.Write("ball.obj", BallOverFloor(scale)), "--tracer", "KxTracerLVI", "--size", "64x48",
                                   "--threads", "1", "--out", out});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load(out.c_str(), &w, &h, &channels, 1);
        std::vector<int> grey(64 * 48, -1000);
        if (pixels && w == 64 && h == 48) std::copy(pixels, pixels + grey.size(), grey.begin());
        stbi_image_free(pixels);
        return grey;
    };
    const std::vector<int> unit = picture(1), large = picture(1e17);
    long lit = 0, differ = 0;
    for (size_t i = 0; i < unit.size(); ++i) {
        lit += unit[i] > 0;
        differ += std::abs(unit[i] - large[i]) > 8;
    }
    ASSERT_GT(lit, 200);
    EXPECT_LE(differ, lit / 100) << "of " << lit << " lit pixels";
}

// A material that the MTL file makes mostly transparent lets shadow rays through, once the
// host has readied the tree for shading; an opaque one in its place casts a shadow. The
// light stands straight above a small pane over the floor, and the camera, between the
// pane and the floor, looks straight down into the pane's shadow.
TEST(Host, ShadowsPassThroughGlassFromTheMaterialFile)
{
    REQUIRE_KIND("ShadowOnly");
    ScratchFolder folder;
    folder.Write("panes.mtl", "newmtl glass\nKd 1 1 1\nd 0.2\nnewmtl opaque\nKd 1 1 1\n");
    auto lightUnderPane = [&](const char* material) {
        std::string scene = folder.Write(std::string(material) + ".obj", "mtllib panes.mtl\n" + Quad(10, 0) + "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n" +
                                                                              "usemtl " + material + "\nf 5 6 7 8\n");
        std::string raw = folder / "light.raw";
        Outcome outcome = RunHost({scene, "--tracer", "ShadowOnly", "--size", "16x16", "--eye=0,0,0.5", "--at=0,0,0", "--light=0,0,5",
                                   "--raw", raw, "--out", folder / "light.png"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::string bytes = ScratchFolder::Read(raw);
        if (bytes.size() != 16 * 16 * sizeof(float)) return -1.0f;
        return reinterpret_cast<const float*>(bytes.data())[8 * 16 + 8];
    };
    EXPECT_GT(lightUnderPane("glass"), 0);
    EXPECT_EQ(lightUnderPane("opaque"), 0);
}

}  // namespace
}  // namespace kxrender
