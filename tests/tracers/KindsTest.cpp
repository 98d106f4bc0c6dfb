// The kinds' constant answers, their places in the registry, and "EyeMat"'s hit record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kxtrace/traversal/KxSceneSolidDynamic.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/tracers/KxTracerColorMaterial.h"
#include "kxtrace/tracers/KxTracerHit.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/KxTracerLightColor.h"
#include "kxtrace/tracers/KxTracerLightColorMaterial.h"
#include "kxtrace/tracers/KxTracerLtSpecInst.h"
#include "TracerFixtures.h"
#include "frame/GuardedFrame.h"

namespace {

struct KindRow {
    const char* kind;
    const char* className;
    int type, bytesPerPixel;
    const char* format;
    UpdateFrameFunc update;
    bool ordered = false;  ///< the kind follows reflection levels
    bool hits = false;     ///< records of R, G, B, U, V and the int T
};

const KindRow kKinds[] = {
    {"ShadowOnly", "KxTracerLight", 1, 4, "[L]xW/4xH", UpdateFrameLight},
    {"ShadowColor", "KxTracerLightColor", 2, 12, "[RGB]xW/4xH", UpdateFrameLightColor},
    {"ShadowMat", "KxTracerLightColorMaterial", 3, 24, "[RGBUVT]xW/4xH", UpdateFrameLightColorMaterial, false, true},
    {"ShadowMatSpecInst", "KxTracerLtSpecInst", 7, 12, "[RGB]xW/4xH", UpdateFrameLtSpecInst, true},
    {"EyeMat", "KxTracerColorMaterial", 4, 24, "[FFFUVT]xW/4xH", UpdateFrameColorMaterial, false, true},
    {"ShadowMatSpec", "KxTracerLightSpecular", 5, 24, "[[RGBUVT]x<ref+1>]xW/4xH", UpdateFrameLightSpecular, true, true},
    {"ShadowMatSpecLt", "KxTracerLtSpecular", 8, 24, "[[RGBUVT]xW/4xH]x<ref+1>]", UpdateFrameLtSpecular, true, true},
    {"ShadowMatSpecInstTF", "KxTracerLtSpecInstTF", 7, 12, "[RGB]xW/4xH", UpdateFrameLtSpecInst, true},
    {"SpecComplete", "KxTracerSpecComplete", 7, 12, "[RGB]xW/4xH", UpdateFrameLtSpecInst, true},
    {"AmbientOcclusion", "KxTracerAmbientOcclusion", 7, 12, "[RGB]xW/4xH", UpdateFrameLtSpecInst, true},
    {"KxTracerLVI", "KxTracerLVI", 7, 32, "[Vis]xW/4xH", UpdateFrameLightVisibility, true},
};

/// The kinds with a world and lights, the ones that refuse a frame without a world.
bool ReadsWorld(const KindRow& row) { return std::strcmp(row.kind, "EyeMat") != 0; }

TEST(Kinds, NewInstancesAnswerTheirConstants)
{
    for (const KindRow& row : kKinds) {
        std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer(row.kind, 1));
        ASSERT_NE(tracer, nullptr) << row.kind;
        if (!ReadsWorld(row)) continue;
        EXPECT_STREQ(tracer->GetName(), row.className);
        EXPECT_EQ(tracer->GetType(), row.type);
        EXPECT_EQ(tracer->GetBytesPerPixel(), row.bytesPerPixel);
        EXPECT_EQ(tracer->GetReflections(), 0);
        EXPECT_EQ(tracer->GetLightsNum(), 0);
        EXPECT_STREQ(KxTracer::GetTracerFormat(row.kind), row.format);
        EXPECT_EQ(KxTracer::GetTracerUpdateFrame(row.kind), row.update);
        // The lighting kinds keep the SetLights array as given.
        const KxLight lights[3] = {};
        tracer->SetLights(3, lights);
        EXPECT_EQ(tracer->GetLightsNum(), 3);
        EXPECT_EQ(static_cast<KxTracerLight*>(tracer.get())->GetLights(), lights);
    }
}

// The mirror kinds' records grow with the order; every kind takes a negative order as 1.
TEST(Kinds, ReflectionOrders)
{
    for (const KindRow& row : kKinds) {
        if (!row.ordered) continue;
        std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer(row.kind, 1));
        tracer->SetRefOrder(-3, 7);
        EXPECT_EQ(tracer->GetReflections(), 1) << row.kind;
        const bool levels = std::strncmp(row.kind, "ShadowMatSpec", 13) == 0 && std::strlen(row.kind) <= 15;
        EXPECT_EQ(tracer->GetBytesPerPixel(), levels ? 48 : row.bytesPerPixel) << row.kind;
        tracer->SetRefOrder(4, 0);
        EXPECT_EQ(tracer->GetReflections(), 4) << row.kind;
    }
}

// An order too deep for a pixel's size to fit in an int is taken as the deepest that fits,
// so a caller that sizes frames by GetBytesPerPixel never sees it wrap.
TEST(Kinds, TooDeepAnOrderIsCapped)
{
    // The global-illumination kind and the viewer's mirror kind keep the order but do not
    // report it.
    std::vector<std::pair<std::string, bool>> kinds = {{"KxTracerRadiosity", true}, {"KxTracerGI", false},
                                                       {"DShadowMatSpecInst", false}};
    for (const KindRow& row : kKinds)
        if (row.ordered) kinds.emplace_back(row.kind, true);
    for (const auto& [kind, reports] : kinds) {
        std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer(kind.c_str(), 1));
        ASSERT_NE(tracer, nullptr) << kind;
        tracer->SetRefOrder(INT_MAX, 0);
        if (reports) {
            EXPECT_EQ(tracer->GetReflections(), kMaxReflectionOrder) << kind;
        }
        EXPECT_GT(tracer->GetBytesPerPixel(), 0) << kind;
    }
    EXPECT_LE(24.0 * kMaxReflectionOrder + 24, double{INT_MAX});
}

// The registry order is an interface: the light kinds follow "Hit" one after another, full
// shading after them.
TEST(Kinds, RegistryOrder)
{
    // Each kind in its place; kinds of other parts of the engine may stand in the gaps.
    const char* order[] = {"Eye", "AmbientOcclusion", "EyeMat", "Hit", "ShadowOnly", "ShadowColor", "ShadowMat",
                           "ShadowMatSpec", "ShadowMatSpecInst", "ShadowMatSpecInstTF", "ShadowMatSpecLt",
                           "KxTracerLVI", "SpecComplete"};
    for (std::size_t k = 1; k < std::size(order); ++k)
        EXPECT_LT(KxTracer::GetTracerIndex(order[k - 1]), KxTracer::GetTracerIndex(order[k])) << order[k];
    EXPECT_EQ(KxTracer::GetTracerIndex("ShadowMatSpecLt"), KxTracer::GetTracerIndex("ShadowMat") + 4);
    EXPECT_EQ(KxTracer::GetTracerIndex("KxTracerLVI"), KxTracer::GetTracerIndex("ShadowMat") + 5);

    const int hit = KxTracer::GetTracerIndex("Hit");
    ASSERT_GE(hit, 0);
    EXPECT_LT(KxTracer::GetTracerIndex("Eye"), hit);
    EXPECT_EQ(KxTracer::GetTracerIndex("ShadowOnly"), hit + 1);
    EXPECT_EQ(KxTracer::GetTracerIndex("ShadowColor"), hit + 2);
    EXPECT_EQ(KxTracer::GetTracerIndex("ShadowMat"), hit + 3);
    EXPECT_GT(KxTracer::GetTracerIndex("ShadowMatSpecInst"), hit + 3);
}

// A tracer refuses, and says so, a frame it cannot render: no world, or a band that is not
// whole blocks.
TEST(Kinds, RefuseFramesTheyCannotRender)
{
    kxtest::LitScene s;
    s.triangles = {{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}};
    s.Build({0, 0, 3}, {0, 0, -1});
    for (const KindRow& row : kKinds) {
        if (!ReadsWorld(row)) continue;
        kxtest::TracerFrame frame(8, 8, row.bytesPerPixel), odd(6, 8, row.bytesPerPixel);
        std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer(row.kind, 1));
        tracer->SetCamera(&s.camera);
        EXPECT_EQ(tracer->RenderFrame(frame.frame, s.tree.get()), 0) << row.kind;  // no world
        tracer->SetEnvironment(&s.world);
        EXPECT_EQ(tracer->RenderFrame(odd.frame, s.tree.get()), 0) << row.kind;
        EXPECT_EQ(tracer->RenderFrame(frame.frame, s.tree.get()), 1) << row.kind;
    }
}

// Memory that runs out while a kind renders is reported and refuses the frame, through the
// driver and alone: nothing is thrown at the host. The world claims far more shadow-casting
// lights than an address space of 256 MB more than the process holds can give occluder
// memory to (they are never read: the kinds make that memory first).
TEST(Kinds, MemoryThatRunsOutRefusesTheFrame)
{
    if (!kxtest::kFailedAllocationThrows) GTEST_SKIP() << "this build's allocator ends the process when memory runs out";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kxtest::LitScene s;
    s.triangles = {{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}};
    s.Build({0, 0, 3}, {0, 0, -1});
    const auto renderAll = [&s] {
        kxtest::LimitAddressSpace(std::size_t{256} << 20);
        s.world.pointLightCount = 1 << 28;
        const char* kinds[] = {"ShadowOnly",          "ShadowColor",  "ShadowMat",  "ShadowMatSpec",    "ShadowMatSpecLt",
                               "ShadowMatSpecInst", "ShadowMatSpecInstTF", "SpecComplete", "KxTracerGI", "KxTracerRadiosity"};
        int refused = 0, tried = 0;
        for (const char* kind : kinds) {
            const std::unique_ptr<KxTracer> probe(KxTracer::CreateTracer(kind, 1));
            if (!probe) continue;
            kxtest::TracerFrame frame(8, 8, probe->GetBytesPerPixel());
            for (int threads = 1; threads <= 2; ++threads, ++tried) refused += s.Render(kind, frame, threads) == 0;
        }
        return refused == tried ? 0 : 3;
    };
    EXPECT_EXIT(std::exit(renderAll()), ::testing::ExitedWithCode(0), "");
}

// "EyeMat": three zero vectors, then U, V, T, with U x corner 0 + V x corner 1 +
// (1 - U - V) x corner 2 on the pixel's ray; misses hold T = -1.
TEST(Kinds, EyeMatWritesBarycentricsOnThePixelsRay)
{
    kxtest::LitScene s;
    s.triangles = {{{-2, -1.5f, 0.2f}, {2, -1, -0.3f}, {0.3f, 1.8f, 0}}, {{-3, 1, -1}, {-1, 1, -1}, {-2, 2.5f, -1}}};
    s.Build({0, 0, 4}, {0, 0, -1});
    KxTracerColorMaterial eyeMat;
    eyeMat.SetCamera(&s.camera);
    kxtest::TracerFrame frame(16, 16, 24);
    ASSERT_EQ(eyeMat.RenderFrame(frame.frame, s.tree.get()), 1);
    const KxVec3d eye = s.camera.position.As<double>();
    int hits = 0, misses = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            for (int v = 0; v < 3; ++v) EXPECT_EQ(frame.At(x, y, v), 0.0f);
            const KxVec3d d = s.Direction(x, y, 16, 16);
            const kxtest::TrueHit truth = kxtest::TraceTruth(s.triangles, eye, d);
            if (truth.ambiguous) continue;
            const int t = frame.IntAt(x, y, 5);
            if (!truth.hit) {
                EXPECT_EQ(t, -1);
                ++misses;
                continue;
            }
            ASSERT_EQ(t, truth.triangle);
            const kxtest::Triangle& tri = s.triangles[static_cast<std::size_t>(t)];
            const double u = static_cast<double>(frame.At(x, y, 3)), v = static_cast<double>(frame.At(x, y, 4));
            const KxVec3d p = tri.a.As<double>() * u + tri.b.As<double>() * v + tri.c.As<double>() * (1 - u - v);
            // The point's distance from the ray, relative to its distance along it.
            const KxVec3d off = Cross(p - eye, d);
            EXPECT_LT(Length(off) / (Length(d) * Length(p - eye)), 1e-5) << x << "," << y;
            ++hits;
        }
    EXPECT_GT(hits, 30);
    EXPECT_GT(misses, 30);
}

// "Eye" and "Hit" against double-precision nearest hits: every pixel's record index, from 1,
// 3 and 20 instances and in a band that starts above the frame's first row; "Hit"'s distance,
// the point 0.999 of the way there and object 0; and its converter's grey, with the
// farthest hit white and misses pure red.
TEST(Kinds, EyeAndHitHoldTheNearestHitOfEveryPixel)
{
    kxtest::LitScene s;
    s.triangles = {{{-2, -1.5f, 0.2f}, {2, -1, -0.3f}, {0.3f, 1.8f, 0}},
                   {{-3, 1, -1}, {-1, 1, -1}, {-2, 2.5f, -1}},
                   {{0.5f, -2, -2}, {3, -2, -2.5f}, {2, 0.5f, -3}}};
    s.Build({0, 0, 4}, {0.1f, 0, -1});
    constexpr int W = 16, H = 16;
    const KxVec3d eye = s.camera.position.As<double>();
    std::vector<kxtest::TrueHit> truth;
    double farthest = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            truth.push_back(kxtest::TraceTruth(s.triangles, eye, s.Direction(x, y, W, H)));
            if (truth.back().hit) farthest = std::max(farthest, truth.back().t);
        }
    auto at = [&](int x, int y) -> const kxtest::TrueHit& { return truth[static_cast<std::size_t>(y * W + x)]; };
    // Every unambiguous pixel of `rows` rows of an "Eye" frame that starts at frame row `first`.
    auto expectIndices = [&](const kxtest::TracerFrame& rendered, int rows, int first) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < W; ++x) {
                const kxtest::TrueHit& t = at(x, y + first);
                if (t.ambiguous) continue;
                ASSERT_EQ(rendered.IntAt(x, y, 0), t.hit ? t.triangle : -1) << x << "," << y + first;
            }
    };

    for (int threads : {1, 3, 20}) {
        kxtest::TracerFrame frame(W, H, 4);
        ASSERT_EQ(s.Render("Eye", frame, threads), 1);
        expectIndices(frame, H, 0);
    }
    // Band rows 0 .. 7 of frame rows 4 .. 11.
    {
        kxtest::TracerFrame band(W, 8, 4);
        band.frame.height = H;
        band.frame.pixelCount = W * H;
        band.frame.firstRow = 4;
        std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer("Eye", 1));
        tracer->SetCamera(&s.camera);
        ASSERT_EQ(tracer->RenderFrame(band.frame, s.tree.get()), 1);
        expectIndices(band, 8, 4);
    }

    kxtest::TracerFrame frame(W, H, 24);
    ASSERT_EQ(s.Render("Hit", frame, 3), 1);
    kxtest::DisplayPixels display(W, H);
    UpdateFrameDepth(nullptr, frame.frame, display.frame, s.world);
    int hits = 0, misses = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const kxtest::TrueHit& t = at(x, y);
            if (t.ambiguous) continue;
            const uint32_t pixel = display.pixels[static_cast<std::size_t>(y * W + x)];
            if (!t.hit) {
                EXPECT_EQ(frame.At(x, y, 0), FLT_MAX);
                EXPECT_EQ(frame.IntAt(x, y, 4), -1);
                EXPECT_EQ(pixel, 0x00FF0000u) << "a miss shows pure red";
                ++misses;
                continue;
            }
            ++hits;
            EXPECT_TRUE(kxtest::Near(static_cast<double>(frame.At(x, y, 0)), t.t)) << x << "," << y;
            // The point's coordinates carry the rounding of the eye's, some 4 units away.
            EXPECT_NEAR(static_cast<double>(frame.At(x, y, 1)), t.point.x, 1e-5);
            EXPECT_NEAR(static_cast<double>(frame.At(x, y, 2)), t.point.y, 1e-5);
            EXPECT_NEAR(static_cast<double>(frame.At(x, y, 3)), t.point.z, 1e-5);
            EXPECT_EQ(frame.IntAt(x, y, 4), t.triangle);
            EXPECT_EQ(frame.IntAt(x, y, 5), 0) << "the object of a tree's hit";
            // Grey t / farthest x 255, truncated; one step either way for the float rounding.
            const double grey = std::floor(t.t / farthest * 255.0);
            EXPECT_EQ(pixel >> 24, 0u);
            EXPECT_EQ(pixel & 0xFF, pixel >> 8 & 0xFF);
            EXPECT_EQ(pixel & 0xFF, pixel >> 16 & 0xFF);
            EXPECT_NEAR(static_cast<double>(pixel & 0xFF), grey, 1.0) << x << "," << y;
        }
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 30);
}

// A floor under a mirror, a glass pane, a rough box and a textured wall, with a light of each
// kind the shading kinds read, or with none.
void MakeShowcase(kxtest::LitScene& s, bool lights)
{
    static const unsigned char texels[2][2][3] = {{{250, 20, 20}, {20, 250, 20}}, {{20, 20, 250}, {250, 250, 250}}};
    KxWTexture* texture = s.world.AddTexture(&texels[0][0][0], 2, 2, KxWPixelFormat::Rgb);
    const int floor = s.world.AddMaterial({.red = 0.7f, .green = 0.6f, .blue = 0.5f});
    const int mirror = s.world.AddMaterial({.red = 0.1f, .green = 0.1f, .blue = 0.1f, .reflectivity = 0.9f});
    const int glass = s.world.AddMaterial({.red = 0.8f, .green = 0.9f, .blue = 0.9f, .reflectivity = 0.1f,
                                           .transparency = 0.8f});
    const int rough = s.world.AddMaterial({.red = 0.5f, .green = 0.5f, .blue = 0.8f, .reflectivity = 0.4f,
                                           .roughness = 0.3f});
    const int tiles = s.world.AddMaterial({.reflectivity = 0.2f, .texture = texture});
    s.triangles = {{{-5, 0, -5}, {5, 0, 5}, {5, 0, -5}},     {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}},
                   {{-2, 0, -2}, {2, 0, -2}, {2, 3, -2}},    {{-2, 0, -2}, {2, 3, -2}, {-2, 3, -2}},
                   {{-1, 0, 0}, {0, 0, 0.3f}, {0, 2, 0.3f}}, {{-1, 0, 0}, {0, 2, 0.3f}, {-1, 2, 0}},
                   {{1, 0, 0}, {2, 0, 0}, {1.5f, 1, 0.5f}},  {{-5, 0, -4}, {-5, 4, -4}, {-5, 0, 4}}};
    const int materials[8] = {floor, floor, mirror, mirror, glass, glass, rough, tiles};
    const float coords[6] = {0, 0, 3, 0, 0, 3};
    const int corners[24] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    s.world.AddObject(materials, 8, coords, 3, corners);
    if (lights) {
        s.world.AddPointLight(KxWLight::Point({0, 4, 3}, {9, 9, 9}));
        s.world.AddCameraLight(KxWLight::Point({}, {1, 1, 1}));
        s.world.AddSpotLight(KxWLight::Spot({3, 4, 3}, {5, 5, 5}, {-0.5f, -0.7f, -0.5f}, 0.3f, 0.5f));
        s.world.AddAreaLight({-1, 3.9f, -1}, {1, 3.9f, -1}, {0, 3.9f, 1}, 0.3f, 300);
        s.world.areaLightScale = 1.5f;
    }
    s.world.lviReduction = 2;
    s.world.areaSampleStep = 4;
    s.Build({0.5f, 1.5f, 4.5f}, {-0.1f, -0.2f, -1});
}

/// True when every float of the frame is finite; in records of hits every sixth vector is
/// the int T, which is not read as a float.
bool AllFinite(const kxtest::TracerFrame& frame, bool hits)
{
    const auto* f = static_cast<const float*>(frame.frame.data);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frame.frame.pixelCount) * frame.frame.bytesPerPixel / 4; ++i)
        if (!(hits && i / 4 % 6 == 5) && !std::isfinite(f[i])) return false;
    return true;
}

// Every kind renders, and its converter shows, finite frames from 1, 3 and 20 instances,
// at reflection orders 0 and 5, in the smallest frame, without lights and in an instanced
// scene; the sanitizers watch the memory.
TEST(Kinds, EveryKindRendersCleanlyInEveryCondition)
{
    for (bool lights : {true, false}) {
        kxtest::LitScene s;
        MakeShowcase(s, lights);
        KxSceneSolidDynamic instances;
        const KxVec3f aside{0, 0, -6};
        instances.AddObject(s.tree.get());
        instances.AddObject(s.tree.get(), nullptr, &aside);
        instances.TransformBB();
        for (const KindRow& row : kKinds)
            for (KxSceneObject* scene : {static_cast<KxSceneObject*>(s.tree.get()), static_cast<KxSceneObject*>(&instances)})
                for (int threads : {1, 3, 20})
                    for (int order : {0, 5})
                        for (int size : {4, 16}) {
                            std::unique_ptr<KxTracer> probe(KxTracer::CreateTracer(row.kind, 1));
                            probe->SetRefOrder(order, 0);
                            kxtest::TracerFrame frame(size, size, probe->GetBytesPerPixel());
                            EXPECT_EQ(s.Render(row.kind, frame, threads, order, scene), 1) << row.kind;
                            // The converter may rewrite the frame; the kind's own output is checked first.
                            EXPECT_TRUE(AllFinite(frame, row.hits)) << row.kind << " " << threads << " " << order << " " << size;
                            kxtest::DisplayPixels display(size, size);
                            row.update(probe.get(), frame.frame, display.frame, s.world);
                        }
    }
}

/// Frame sizes a host may ask for: no whole block across or down or either, too small for
/// one group, one block, and an ordinary frame.
constexpr std::pair<int, int> kHostSizes[] = {{3, 7}, {7, 3}, {1, 1}, {5, 5}, {6, 2},
                                              {6, 8}, {8, 6}, {4, 4}, {32, 24}};

/// Whether another triangle lies at the hit's distance within a wider edge margin: a ray by
/// an edge that two triangles of one plane share may report either of them.
bool NearSharedEdge(const kxtest::Scene& scene, const KxVec3d& eye, const KxVec3d& d, const kxtest::TrueHit& truth)
{
    for (std::size_t k = 0; truth.hit && k < scene.size(); ++k)
        if (static_cast<int>(k) != truth.triangle && std::fabs(kxtest::RayTriangle(eye, d, scene[k], 1e-3) - truth.t) < 1e-6 * truth.t)
            return true;
    return false;
}

/// Who renders a host's frames: a driver of `threads` instances, or the kind's tracer alone.
struct Host {
    int threads;
    bool driver;
};

/// The bytes of `frame` that all equal `fill`.
bool AllBytes(const kx::frame::test::GuardedFrame& frame, unsigned char fill)
{
    const std::size_t bytes = static_cast<std::size_t>(frame.frame.pixelCount) * frame.frame.bytesPerPixel;
    return std::all_of(frame.Bytes(), frame.Bytes() + bytes, [fill](unsigned char b) { return b == fill; });
}

// A host's walk at every size, for every kind it renders: a driver of 1 or 3 instances, or
// the kind's tracer alone, at reflection order 2; RenderFrame; then the kind's update
// function into a display. Every frame (the stencil buffer too) is exactly as large as the
// kind's format says and ends at a page that faults. Whole 4x4 blocks render, and there
// "Eye" and "Hit" hold every pixel's double-precision nearest hit; any other size is
// refused with the frame left as it was, and converting it still stays inside both frames.
TEST(Kinds, HostWalkRendersWholeBlocksAndRefusesOtherSizes)
{
    using kx::frame::test::GuardedFrame;
    constexpr unsigned char kUnwritten = 0xAB;
    kxtest::LitScene s;
    MakeShowcase(s, true);
    const KxLight photons{{0, 3.5f, 1}, {1, 1, 1}, 4, 1, 0};
    const KxVec3d eye = s.camera.position.As<double>();
    for (int index = 0; index < KxTracer::GetTracerCount(); ++index) {
        const char* kind = KxTracer::GetTracerName(index);
        if (!KxTracer::GetTracerFormat(index)) continue;  // the viewer's kinds open a window instead
        const bool eyeKind = std::strcmp(kind, "Eye") == 0, hitKind = std::strcmp(kind, "Hit") == 0;
        for (const Host host : {Host{1, false}, Host{1, true}, Host{3, true}}) {
            // One tracer for every size: a refused frame leaves it ready for the next.
            KxDriver driver;
            std::unique_ptr<KxTracer> alone;
            KxTracer* tracer = &driver;
            if (host.driver) {
                driver.CreateContext(kind, host.threads, kAffinityNone);
            } else {
                alone.reset(KxTracer::CreateTracer(index));
                tracer = alone.get();
            }
            tracer->SetCamera(&s.camera);
            tracer->SetEnvironment(&s.world);
            tracer->SetLights(1, &photons);
            tracer->SetRefOrder(2, 0);
            for (const auto& [w, h] : kHostSizes) {
                SCOPED_TRACE(std::string(kind) + " " + std::to_string(w) + "x" + std::to_string(h) +
                             (host.driver ? " on " + std::to_string(host.threads) : " alone"));
                GuardedFrame frame(w, h, tracer->GetBytesPerPixel(), kUnwritten), stencil(w, h, 12, kUnwritten);
                if (std::strcmp(kind, "KxTracerRadiosity") == 0) frame.frame.aux = &stencil.frame;

                const bool whole = w % 4 == 0 && h % 4 == 0;
                ASSERT_EQ(tracer->RenderFrame(frame.frame, s.tree.get()), whole ? 1 : 0);
                if (!whole) {
                    EXPECT_TRUE(AllBytes(frame, kUnwritten));
                    EXPECT_TRUE(AllBytes(stencil, kUnwritten));
                }
                // Pixel p's vector v: lane p mod 4 of group p / 4.
                const int vectors = frame.frame.bytesPerPixel / 4;
                const auto at = [&](int p, int v) { return frame.Floats() + (p / 4) * 4 * vectors + 4 * v + p % 4; };
                const bool checked = whole && (eyeKind || hitKind);
                int compared = 0;
                for (int p = 0; checked && p < w * h; ++p) {
                    const KxVec3d d = s.Direction(p % w, p / w, w, h);
                    const kxtest::TrueHit truth = kxtest::TraceTruth(s.triangles, eye, d);
                    if (truth.ambiguous || NearSharedEdge(s.triangles, eye, d, truth)) continue;
                    int triangle;
                    std::memcpy(&triangle, eyeKind ? frame.Floats() + p : at(p, 4), 4);
                    ++compared;
                    EXPECT_EQ(triangle, truth.hit ? truth.triangle : -1) << "pixel " << p;
                    if (hitKind && truth.hit) {
                        EXPECT_TRUE(kxtest::Near(static_cast<double>(*at(p, 0)), truth.t)) << "pixel " << p;
                    }
                }
                if (checked) {
                    EXPECT_GT(compared, w * h * 3 / 4);
                }

                GuardedFrame display(w, h, 4, kUnwritten);
                KxTracer::GetTracerUpdateFrame(index)(host.driver ? driver.GetTracer(0) : tracer, frame.frame, display.frame,
                                                      s.world);
            }
        }
    }
}

}  // namespace
