// Line and area lights in "ShadowMatSpecInst", against the irradiance integrated numerically
// in double precision, and the random states they draw from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/SeedTable.h"
#include "TracerFixtures.h"

namespace {

using kxtest::CountingScene;
using kxtest::LitScene;
using kxtest::TracerFrame;

/// A white floor y = 0 seen straight down through a narrow frustum around the origin, so that
/// every pixel's point lies within 0.3 of it.
void MakeFloor(LitScene& s, kxtest::Scene extra = {})
{
    const int white = s.world.AddMaterial({.red = 1, .green = 1, .blue = 1});
    s.triangles = {{{-20, 0, -20}, {20, 0, 20}, {20, 0, -20}}, {{-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}}};
    s.triangles.insert(s.triangles.end(), extra.begin(), extra.end());
    std::vector<int> materials(s.triangles.size(), white);
    s.world.AddObject(materials.data(), static_cast<int>(materials.size()));
    s.camera.SetFrustum(-0.05f, 0.05f, -0.05f, 0.05f, 1, 100);
    s.Build({0.013f, 6, 0.007f}, {0, -1, 0});
}

/// The point each pixel shades: 0.999 of the way to the floor.
KxVec3d FloorPoint(const LitScene& s, int x, int y, int size)
{
    const KxVec3d eye = s.camera.position.As<double>(), d = s.Direction(x, y, size, size);
    return eye + d * (0.999 * (-eye.y / d.y));
}

/// The distance from p to the line A..B times the integral of N.(Q - p) / |Q - p|^4 over the
/// part of the segment above p's plane (N = +y), by Simpson's rule.
double LineIrradiance(const KxVec3d& p, const KxVec3d& a, const KxVec3d& b)
{
    const KxVec3d ab = b - a;
    const int steps = 4000;
    double sum = 0;
    for (int i = 0; i <= steps; ++i) {
        const KxVec3d q = a + ab * (static_cast<double>(i) / steps) - p;
        const double r2 = Dot(q, q), w = i == 0 || i == steps ? 1 : (i % 2 ? 4 : 2);
        sum += w * std::max(q.y, 0.0) / (r2 * r2);
    }
    const double integral = sum / (3.0 * steps) * Length(ab);
    const KxVec3d ap = p - a;
    return Length(Cross(ab, ap)) / Length(ab) * integral;
}

void AddLineLight(KxWorld& world, KxWVec3f a, KxWVec3f b, float angleStep = 0.1f, int samples = 64,
                  float changeRate = 0.1f)
{
    world.AddLineLight({.colour = {1, 1, 1}, .endA = a, .endB = b, .angleStep = angleStep, .changeRate = changeRate,
                        .samples = samples});
}

// Under its middle a line of half-length l at height h gives l / (h^2 + l^2) + atan(l / h) / h;
// every pixel holds the integral at its own point, within the closed form's 1 %.
TEST(LineLights, UnoccludedSegmentGivesTheLambertianIntegral)
{
    LitScene s;
    AddLineLight(s.world, {-1, 2, 0}, {1, 2, 0});
    MakeFloor(s);
    TracerFrame frame(16, 16, 12);
    ASSERT_EQ(s.Render("ShadowMatSpecInst", frame), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double want = LineIrradiance(FloorPoint(s, x, y, 16), {-1, 2, 0}, {1, 2, 0});
            EXPECT_NEAR(frame.At(x, y, 0), want, 0.01 * want) << x << "," << y;
            EXPECT_EQ(frame.At(x, y, 1), frame.At(x, y, 0));
        }
    const double h = 2 - FloorPoint(s, 8, 8, 16).y, l = 1;
    EXPECT_NEAR(frame.At(8, 8, 0), l / (h * h + l * l) + std::atan(l / h) / h, 0.01);
}

// The same segment, floor and camera at 1e-5 and 1e17 times their size: the irradiance, the
// inverse of a length, is the unit scene's divided by the scale. The closed form's terms
// grow with the seventh power of the lengths, and directions from far away have a
// reciprocal length below 2^-52 that must still count as a direction.
TEST(LineLights, ASceneOfAnySizeGetsTheIntegralOfItsSize)
{
    for (const float scale : {1e-5f, 1e17f}) {
        LitScene s;
        const int white = s.world.AddMaterial({.red = 1, .green = 1, .blue = 1});
        const float f = 20 * scale;
        s.triangles = {{{-f, 0, -f}, {f, 0, f}, {f, 0, -f}}, {{-f, 0, -f}, {-f, 0, f}, {f, 0, f}}};
        std::vector<int> materials(s.triangles.size(), white);
        s.world.AddObject(materials.data(), static_cast<int>(materials.size()));
        AddLineLight(s.world, {-scale, 2 * scale, 0}, {scale, 2 * scale, 0});
        s.camera.SetFrustum(-0.05f, 0.05f, -0.05f, 0.05f, 1, 100);
        s.Build({0.013f * scale, 6 * scale, 0.007f * scale}, {0, -1, 0});
        TracerFrame frame(16, 16, 12);
        ASSERT_EQ(s.Render("ShadowMatSpecInst", frame), 1);
        const double size = static_cast<double>(scale);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const KxVec3d p = FloorPoint(s, x, y, 16) * (1.0 / size);
                const double want = LineIrradiance(p, {-1, 2, 0}, {1, 2, 0}) / size;
                EXPECT_NEAR(frame.At(x, y, 0), want, 0.01 * want) << scale << ": " << x << "," << y;
            }
    }
}

// Degenerate sampling parameters change how visibility is sampled, never the unoccluded
// result: one range for a step of 0 or less, one sample per range for no samples, and no
// light at all for a negative count, whose ranges get no sample. The segment is tilted, where
// the closed form's arc tangent is good to 2 %.
TEST(LineLights, DegenerateSamplingParametersStillGiveTheIntegral)
{
    const struct {
        float angleStep;
        int samples;
    } table[] = {{0, 64}, {-1, 64}, {1e-30f, 8}, {0.1f, 0}, {0.1f, -5}, {0.1f, 1 << 30}, {5, 64}};
    for (const auto& row : table) {
        LitScene s;
        AddLineLight(s.world, {-1, 2, 0.5f}, {1, 2.5f, -0.5f}, row.angleStep, row.samples);
        MakeFloor(s);
        TracerFrame frame(4, 4, 12);
        ASSERT_EQ(s.Render("ShadowMatSpecInst", frame), 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const double integral = LineIrradiance(FloorPoint(s, x, y, 4), {-1, 2, 0.5}, {1, 2.5, -0.5});
                const double want = row.samples < 0 ? 0 : integral;
                EXPECT_NEAR(frame.At(x, y, 0), want, 0.02 * want + 1e-7) << row.angleStep << " " << row.samples;
            }
    }
}

// A light below every tangent plane adds nothing and shoots no ray.
TEST(LineLights, LightBelowThePlanesShootsNothing)
{
    LitScene s;
    AddLineLight(s.world, {-1, -1, 0}, {1, -1, 0});
    MakeFloor(s);
    CountingScene counting(*s.tree);
    TracerFrame frame(8, 8, 12);
    ASSERT_EQ(s.Render("ShadowMatSpecInst", frame, 1, 0, &counting), 1);
    EXPECT_EQ(counting.ownOriginPackets, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(frame.At(x, y, 0), 0.0f);
}

// A low wall at x = 0.15 hides the light from the points before it, across the middle of the
// right-hand blocks: their lanes disagree completely, so the refinement splits the segment
// until the test on the pieces stops it. The blocks' border pixels show either the full
// integral or nothing; the inner ones blend their neighbours.
TEST(LineLights, RefinementAcrossAShadowEdgeEnds)
{
    LitScene s;
    AddLineLight(s.world, {0.65f, 2, -1}, {0.65f, 2, 1}, 2.0f, 64, 0.0f);
    MakeFloor(s, {{{0.15f, 0, -5}, {0.15f, 1, -5}, {0.15f, 1, 5}}, {{0.15f, 0, -5}, {0.15f, 1, 5}, {0.15f, 0, 5}}});
    CountingScene counting(*s.tree);
    TracerFrame frame(8, 8, 12);
    ASSERT_EQ(s.Render("ShadowMatSpecInst", frame, 1, 0, &counting), 1);
    int dark = 0, lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int lane = 4 * (y % 4) + x % 4;
            if (lane == 5 || lane == 6 || lane == 9 || lane == 10) continue;
            // Some rays meet the wall's dark side first.
            const kxtest::TrueHit hit = kxtest::TraceTruth(s.triangles, s.camera.position.As<double>(), s.Direction(x, y, 8, 8));
            const KxVec3d p = hit.point;
            if (hit.ambiguous || std::fabs(p.x - 0.15) < 0.05) continue;
            const double want = p.x < 0.15 || hit.triangle >= 2 ? 0 : LineIrradiance(p, {0.65, 2, -1}, {0.65, 2, 1});
            EXPECT_NEAR(frame.At(x, y, 0), want, 0.01 * want + 1e-6) << x << "," << y;
            (p.x < 0.15 ? dark : lit)++;
        }
    EXPECT_GT(dark, 4);
    EXPECT_GT(lit, 4);
    // One range of 65 samples per block, and more where the blocks across the edge refine it.
    EXPECT_GT(counting.ownOriginPackets, 4 * 65);
}

/// A small triangular light of side 0.2 centred above the origin at height h, wound
/// either way.
void AddSmallAreaLight(KxWorld& world, float h, bool reversed, float threshold = 0.05f, float intensity = 0.7f)
{
    const KxWVec3f a{-0.1f, h, -0.06f}, b{0.1f, h, -0.06f}, c{0, h, 0.12f};
    EXPECT_GE(reversed ? world.AddAreaLight(a, c, b, intensity, 16, threshold)
                       : world.AddAreaLight(a, b, c, intensity, 16, threshold),
              0);
}

/// A small light gives its intensity x the cosine towards it, without falling off.
double SmallLightTruth(const KxVec3d& p, double h, double intensity)
{
    const KxVec3d toLight = KxVec3d{0, h, 0.0} - p;
    return intensity * toLight.y / Length(toLight);
}

// Grey, two-sided, no fall-off with distance; refinement passes (16 at most, also for a
// threshold that never ends them) only average more samples.
TEST(AreaLights, SmallLightGivesIntensityTimesCosine)
{
    const struct {
        float height;
        bool reversed;
        float threshold;
        int samples;
    } table[] = {{2, false, 0.05f, 3}, {4, true, 0.05f, 3}, {2, false, -1, 2}, {2, true, 1e9f, 1}};
    for (const auto& row : table) {
        LitScene s;
        s.world.areaLightScale = 1.5f;
        s.world.areaLightSamples = row.samples;
        AddSmallAreaLight(s.world, row.height, row.reversed, row.threshold);
        MakeFloor(s);
        CountingScene counting(*s.tree);
        TracerFrame frame(4, 4, 12);
        ASSERT_EQ(s.Render("ShadowMatSpecInst", frame, 1, 0, &counting), 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const double want = SmallLightTruth(FloorPoint(s, x, y, 4), static_cast<double>(row.height), 0.7);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.At(x, y, c), want, 0.01 * want) << row.height;
            }
        const int passes = counting.ownOriginPackets / (row.samples * row.samples);
        if (row.threshold < 0) {
            EXPECT_EQ(passes, 16);
        }
        if (row.threshold > 1) {
            EXPECT_EQ(passes, 1);
        }
    }
}

// Without samples, or with areaLightScale 0, area lights add nothing.
TEST(AreaLights, NoSamplesOrNoScaleAddNothing)
{
    for (const auto& [samples, scale] : {std::pair{0, 1.5f}, std::pair{-2, 1.5f}, std::pair{3, 0.0f}}) {
        LitScene s;
        s.world.areaLightScale = scale;
        s.world.areaLightSamples = samples;
        AddSmallAreaLight(s.world, 2, false);
        MakeFloor(s);
        TracerFrame frame(4, 4, 12);
        ASSERT_EQ(s.Render("ShadowMatSpecInst", frame), 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(frame.At(x, y, 0), 0.0f) << samples << " " << scale;
    }
}

/// The generator written out: s' = (s x 1103515245 + 12345) mod 2^31, and the number whose
/// mantissa is bits 8..30 of s', less 1.
float ScalarDraw(uint32_t& s)
{
    s = static_cast<uint32_t>((static_cast<uint64_t>(s) * 1103515245u + 12345u) % (1u << 31));
    const uint32_t bits = (s >> 8) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, 4);
    return f - 1.0f;
}

// Instance i starts from 4i + 2 .. 4i + 5, for any number of instances, and each lane runs
// the generator on its own.
TEST(SeedTable, InstancesStartFromTheirOwnStatesAndDrawTheGenerator)
{
    for (int instance : {1, 2, 14, 15, 100}) {
        kx::SeedTable seeds;
        seeds.Seed(instance);
        uint32_t s[4];
        for (int l = 0; l < 4; ++l) {
            s[l] = static_cast<uint32_t>(4 * instance + 2 + l);
            EXPECT_EQ(seeds.States()[l], static_cast<int>(s[l]));
        }
        for (int draw = 0; draw < 50; ++draw) {
            const kx::Float4 u = seeds.Draw();
            for (int l = 0; l < 4; ++l) EXPECT_EQ(u[l], ScalarDraw(s[l])) << instance << " " << draw;
        }
    }
    kx::SeedTable fresh;  // instance 1 before the driver numbers it
    EXPECT_EQ(fresh.States()[0], 6);
}

// The driver numbers the instances after making them: each seeds itself for its number when
// it renders, and instances that sample draw different numbers.
TEST(SeedTable, DriverInstancesSeedForTheirNumbers)
{
    LitScene s;
    MakeFloor(s);
    KxDriver driver;
    driver.CreateContext("ShadowMatSpecInst", 20, kAffinityNone);
    driver.SetCamera(&s.camera);
    driver.SetEnvironment(&s.world);
    TracerFrame frame(8, 8, 12);
    ASSERT_EQ(driver.RenderFrame(frame.frame, s.tree.get()), 1);
    for (int i = 0; i < 20; ++i) {
        auto* tracer = static_cast<KxTracerLight*>(driver.GetTracer(i));
        for (int l = 0; l < 4; ++l) EXPECT_EQ(tracer->Seeds().States()[l], 4 * (i + 1) + 2 + l);
    }
}

}  // namespace
