// The two light kinds against a brute-force shader in double precision: each level's
// record colour times the tone of min(s x sum |cos| / d, 1) over the unshadowed lights (the
// eye itself without lights), mirror bounces averaged over the order. Pixels whose rays or
// shadow segments graze an edge, where rounding may decide, are left out. Also the keys that
// select and move the lights.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <tuple>

#include "kxworld/KxWLight.h"
#include "kxtrace/viewer/DisplayWindow.h"
#include "kxtrace/viewer/KxDTracerLight.h"
#include "kxtrace/viewer/KxDTracerLightSpecular.h"
#include "support/HouseScene.h"
#include "viewer/FakeDisplay.h"
#include "viewer/ViewerFixtures.h"

namespace {

using namespace viewertest;

constexpr double kMargin = 5e-4;

/// The tone curve with exact arithmetic.
double Tone(double v)
{
    const double k = 1 / std::log(3.3), c1 = k * 0.398144782, c2 = 0.043385856, c3 = 1.245407104;
    return v * (k + c1 * v) / (c2 + c3 * v);
}

struct Colour {
    double r = 0, g = 0, b = 0;
};

/// The brute-force shader: false when the pixel is too close to an edge to decide.
struct BruteShader {
    const Geometry& geometry;
    const KxSceneKDTree& tree;
    std::vector<KxVec3d> lights;
    double scale;
    int order;

    bool Level(KxVec3d& o, KxVec3d& d, double after, Colour& colour, bool& hit) const
    {
        const Geometry::Hit wide = geometry.Nearest(o, d, kMargin, after), narrow = geometry.Nearest(o, d, -kMargin, after);
        if (wide.id != narrow.id) return false;
        hit = wide.id >= 0;
        if (!hit) return true;
        if (wide.t < 1e-3) return false;  // a bounce that grazes its own corner
        const KxVec3d p = o + d * wide.t, n = geometry.Normal(wide.id);
        double acc = 0;
        const double nd = Dot(n, d);
        if (std::fabs(nd) < 1e-3 * std::sqrt(Dot(d, d))) return false;
        if (lights.empty()) acc = std::fabs(nd) / (wide.t * Dot(d, d));
        for (const KxVec3d& l : lights) {
            const KxVec3d s = p - l;
            const double nl = Dot(n, s), length2 = Dot(s, s);
            if (std::fabs(nl) < 1e-3 * std::sqrt(length2)) return false;
            if (nd * nl <= 0) continue;  // the light is on the other side from the eye
            const bool blocked = geometry.Blocked(l, s, 1e-9, 0.995, kMargin);
            if (blocked != geometry.Blocked(l, s, 1e-9, 0.995, -kMargin)) return false;
            if (geometry.Blocked(l, s, 0.98, 1.0, kMargin) != geometry.Blocked(l, s, 0.98, 0.995, kMargin)) return false;
            if (!blocked) acc += std::fabs(nl) / length2;
        }
        const double v = std::min(acc * scale, 1.0), y = Tone(v);
        const uint32_t c = static_cast<uint32_t>(tree.records[wide.id].tri.colour);
        colour.r += ((c >> 16) & 0xFF) * y, colour.g += ((c >> 8) & 0xFF) * y, colour.b += (c & 0xFF) * y;
        o = p;
        d = d - n * (2 * nd);
        return true;
    }

    bool Pixel(KxVec3d o, KxVec3d d, uint32_t& pixel) const
    {
        Colour sum;
        double after = 0;
        for (int level = 0; level < order; ++level) {
            bool hit = false;
            if (!Level(o, d, after, sum, hit)) return false;
            if (!hit) break;
            after = 1e-5;
        }
        auto byte = [&](double c) { return static_cast<uint32_t>(std::lround(c / order)); };
        pixel = (byte(sum.r) << 16) | (byte(sum.g) << 8) | byte(sum.b);
        return true;
    }
};

bool Near(uint32_t a, uint32_t b, int steps)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > steps) return false;
    return true;
}

std::vector<KxLight> Lights(std::initializer_list<KxVec3f> positions)
{
    std::vector<KxLight> lights;
    for (const KxVec3f& p : positions) {
        KxLight l{};
        l.position = {p.x, p.y, p.z};
        lights.push_back(l);
    }
    return lights;
}

/// Renders `tracer` and counts the decidable pixels that differ from the brute force.
int Mismatches(KxDTracerEye& tracer, KxSceneKDTree& tree, const std::vector<KxLight>& lights, int order, int threads,
               KxVec3f eye, KxVec3f at, int& checked)
{
    constexpr int w = 128, h = 128;
    KxCameraPerspective camera = Camera(eye, at, w, h);
    Frame frame(w, h);
    frame.frame.brightnessScale = 0.8f;
    tracer.SetCamera(&camera);
    RenderWithThreads(tracer, frame.frame, tree, threads);

    const Geometry geometry(tree);
    BruteShader brute{geometry, tree, {}, static_cast<double>(frame.frame.brightnessScale), std::max(order, 1)};
    for (const KxLight& l : lights)
        brute.lights.push_back(
            {static_cast<double>(l.position.x), static_cast<double>(l.position.y), static_cast<double>(l.position.z)});
    int wrong = 0;
    checked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t expected = 0;
            if (!brute.Pixel(camera.position.As<double>(), PixelDirection(camera, h, x, y).As<double>(), expected)) continue;
            ++checked;
            if (!Near(frame.At(x, y), expected, 2) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " = " << std::hex << frame.At(x, y) << ", expected " << expected;
        }
    return wrong;
}

/// "DShadowOnly" that counts the calls of SetLights.
class SetLightsCounter : public KxDTracerLight {
public:
    void SetLights(int count, const KxLight* newLights) override
    {
        ++calls;
        KxDTracerLight::SetLights(count, newLights);
    }
    std::atomic<int> calls{0};
};

class LightKinds : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(LightKinds, ShadowsAndMirrorsMatchBruteForce)
{
    const auto [setting, threads] = GetParam();
    static const Scene house = kxtest::House();
    Trees trees(house, setting);
    ASSERT_TRUE(trees.tree);
    const std::vector<KxLight> lights = Lights({{5, 2.6f, 4}, {15, 2.2f, 12}});
    int checked = 0;
    {
        KxDTracerLight shadow;
        shadow.SetLights(2, lights.data());
        EXPECT_EQ(Mismatches(shadow, *trees.tree, lights, 1, threads, {2, 1.7f, 1.5f}, {12, 0.5f, 13}, checked), 0);
        EXPECT_GT(checked, 128 * 128 / 2);
    }
    {
        KxDTracerLightSpecular mirror;
        mirror.SetLights(2, lights.data());
        mirror.SetRefOrder(2, 0);
        EXPECT_EQ(Mismatches(mirror, *trees.tree, lights, 2, threads, {2, 1.7f, 1.5f}, {12, 0.5f, 13}, checked), 0);
        EXPECT_GT(checked, 128 * 128 / 3);
    }
    {
        // Without lights the light is at the eye. The render threads share the tracer and
        // only read it: none of them sets its (default) lights.
        SetLightsCounter eyeLight;
        EXPECT_EQ(Mismatches(eyeLight, *trees.tree, {}, 1, threads, {3, 4.5f, 2}, {16, 3.5f, 14}, checked), 0);
        EXPECT_GT(checked, 128 * 128 / 2);
        EXPECT_EQ(eyeLight.calls.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(TreesAndThreads, LightKinds,
                         ::testing::Combine(::testing::Values("", "quads", "meta"), ::testing::Values(1, 3)));

TEST(LightKinds, OrderZeroAndOneShadeAsTheShadowKind)
{
    static const Scene house = kxtest::House();
    Trees trees(house, "quads");
    const std::vector<KxLight> lights = Lights({{5, 2.6f, 4}});
    KxCameraPerspective camera = Camera({2, 1.7f, 1.5f}, {12, 0.5f, 13}, 128, 128);
    auto render = [&](KxDTracerEye& tracer) {
        auto frame = std::make_unique<Frame>(128, 128);
        frame->frame.brightnessScale = 0.8f;
        tracer.SetCamera(&camera);
        tracer.SetLights(1, lights.data());
        RenderWithThreads(tracer, frame->frame, *trees.tree, 2);
        return frame;
    };
    KxDTracerLight shadow;
    const auto reference = render(shadow);
    for (int order : {0, 1, -3}) {
        KxDTracerLightSpecular mirror;
        mirror.SetRefOrder(order, 0);
        const auto frame = render(mirror);
        int differ = 0;
        for (int i = 0; i < 128 * 128; ++i) differ += frame->pixels[i] != reference->pixels[i];
        EXPECT_EQ(differ, 0) << "order " << order;
    }
    KxDTracerLightSpecular mirror;
    mirror.SetRefOrder(-3, 0);
    EXPECT_EQ(mirror.ReflectionOrder(), 1);
    mirror.SetRefOrder(0, 0);
    EXPECT_EQ(mirror.ReflectionOrder(), 0);
}

TEST(LightKinds, DigitsSelectALightAndArrowsMoveItByAHundredthOfTheSceneBox)
{
    // Nothing else in this program sends messages to a light kind, so the steps are set from
    // this scene's box by the first message below: 0.01 of its extent on each axis.
    using namespace kx::display;
    DisplayState record;
    ASSERT_TRUE(OpenFakeWindow(record, 64, 64));
    static const Scene house = kxtest::House();
    Trees trees(house, "");
    const TKxBox<float> box = trees.tree->box;
    std::vector<KxLight> lights = Lights({{1, 2, 3}, {4, 5, 6}});
    KxDTracerLight tracer;
    tracer.SetLights(2, lights.data());
    Frame frame(64, 64);
    auto send = [&](uint32_t message, uint32_t wParam, int32_t repeat = 1) {
        DisplayState d;
        d.message = message, d.wParam = wParam, d.lParam = repeat;
        return tracer.HandleMessage(&d, frame.frame, trees.tree.get());
    };
    double step[3];
    for (int a = 0; a < 3; ++a) step[a] = 0.01 * static_cast<double>(box.max[a] - box.min[a]);
    auto expectLight = [&](int i, double x, double y, double z) {
        EXPECT_NEAR(lights[i].position.x, x, 1e-5) << "light " << i;
        EXPECT_NEAR(lights[i].position.y, y, 1e-5) << "light " << i;
        EXPECT_NEAR(lights[i].position.z, z, 1e-5) << "light " << i;
    };

    EXPECT_EQ(send(kNoMessage, 0), 0);
    EXPECT_EQ(send(kKeyDown, kVkLeft), 0);  // nothing selected: left to the viewer
    EXPECT_EQ(send(kChar, '3'), 0);         // past the light count: deselects
    EXPECT_EQ(send(kKeyDown, kVkLeft), 0);
    EXPECT_EQ(send(kChar, '2'), 1);         // light index 1
    double x = 4, y = 5, z = 6;
    struct Move {
        int key, repeat, axis, sign;
    } const moves[] = {{kVkLeft, 3, 0, -1},    {kVkNumpad6, 2, 0, 1}, {kVkHome, 1, 1, -1}, {kVkNumpad1, 4, 1, 1},
                       {kVkUp, 2, 2, 1},       {kVkNumpad2, 1, 2, -1}, {kVkRight, 17, 0, 1}};
    for (const Move& m : moves) {
        EXPECT_EQ(send(kKeyDown, static_cast<uint32_t>(m.key), m.repeat), 1) << "key " << m.key;
        double* p[3] = {&x, &y, &z};
        *p[m.axis] += m.sign * (m.repeat & 15) * step[m.axis];  // the repeat count's low 4 bits
        expectLight(1, x, y, z);
    }
    EXPECT_EQ(send(kKeyDown, 'A'), 1);  // any key is taken while a light is selected
    expectLight(1, x, y, z);

    // Shift grows the step of the axis moved, for good; Shift with Control leaves it.
    FakeDisplay::Get().keysDown = {kVkShift};
    EXPECT_EQ(send(kKeyDown, kVkRight), 1);
    x += 1.1 * step[0];
    FakeDisplay::Get().keysDown = {kVkShift, kVkControl};
    EXPECT_EQ(send(kKeyDown, kVkRight), 1);
    x += 1.1 * step[0];
    FakeDisplay::Get().keysDown.clear();
    EXPECT_EQ(send(kKeyDown, kVkRight), 1);
    x += 1.1 * step[0];
    EXPECT_EQ(send(kKeyDown, kVkUp), 1);
    z += step[2];
    expectLight(1, x, y, z);

    EXPECT_EQ(send(kChar, '0'), 0);  // deselects
    EXPECT_EQ(send(kKeyDown, kVkLeft), 0);
    expectLight(1, x, y, z);
    expectLight(0, 1, 2, 3);
    DestroyDisplay();
    FakeDisplay::Remove();
}

}  // namespace
