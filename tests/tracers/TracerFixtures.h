#pragma once
// Small lit scenes for the shading kinds, rendered through the driver, and the outside truth
// they are held against: primary rays, nearest hits and shadow segments traced in double
// precision, and the light model's formula evaluated in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/framework/MTWorker.h"
#include "support/AddressSpace.h"
#include "support/Sanitizers.h"
#include "support/TestScenes.h"

namespace kxtest {

/// A tracer frame of whole 4x4 blocks, zeroed, in owned 64-byte-aligned memory.
class TracerFrame {
public:
    TracerFrame(int width, int height, int bytesPerPixel)
    {
        const std::size_t bytes = static_cast<std::size_t>(width) * height * bytesPerPixel;
        data_ = kx::MakeAligned<float>(bytes / 4 + 16, 64);
        std::memset(data_.get(), 0, bytes + 64);
        DescribeWholeFrame(frame, width, height, bytesPerPixel, data_.get());
    }

    /// Vector v of pixel (x, y): groups of four pixels, bytesPerPixel / 4 vectors each.
    float At(int x, int y, int v) const
    {
        const int vectors = frame.bytesPerPixel / 4;
        return data_[static_cast<std::size_t>(y) * frame.width * vectors + (x / 4) * 4 * vectors + 4 * v + x % 4];
    }
    int IntAt(int x, int y, int v) const
    {
        const float f = At(x, y, v);
        int i;
        std::memcpy(&i, &f, 4);
        return i;
    }
    bool SameBytes(const TracerFrame& other) const
    {
        return frame.width == other.frame.width && frame.height == other.frame.height &&
               std::memcmp(data_.get(), other.data_.get(),
                           static_cast<std::size_t>(frame.width) * frame.height * frame.bytesPerPixel) == 0;
    }

    FrameBuffer frame;

private:
    kx::AlignedPtr<float> data_;
};

/// 32-bit display pixels of a width x height frame, for an update function to write.
struct DisplayPixels {
    std::vector<uint32_t> pixels;
    FrameBuffer frame;

    DisplayPixels(int width, int height) : pixels(static_cast<std::size_t>(width) * height)
    {
        frame.width = width;
        frame.height = height;
        frame.pixelCount = width * height;
        frame.bytesPerPixel = 4;
        frame.stride = 4 * width;
        frame.rowCount = height;
        frame.data = pixels.data();
    }
};

/// A scene object that passes every query on to another and counts the packet queries the
/// shading kinds make, from any number of threads.
class CountingScene : public KxSceneObject {
public:
    explicit CountingScene(const KxSceneObject& scene) : inner(scene) { box = scene.box; }

    mutable std::atomic<int> eyePackets{0}, bouncePackets{0}, shadowPackets{0}, ownOriginPackets{0};

    int IntersectEyeBlock(KxSSEIBlock& b) const override { return ++eyePackets, inner.IntersectEyeBlock(b); }
    int IntersectEye4x4(KxSSEIBlock& b) const override { return inner.IntersectEye4x4(b); }
    int IntersectEye4x1(KxSSEIBlock& b, int s) const override { return inner.IntersectEye4x1(b, s); }
    int IntersectTransparency4x4(KxSSEIBlock& b) const override { return inner.IntersectTransparency4x4(b); }
    int IntersectTransparency4x1(KxSSEIBlock& b, int s) const override { return inner.IntersectTransparency4x1(b, s); }
    int IntersectAnyBlock(KxSSEIBlock& b) const override { return ++shadowPackets, inner.IntersectAnyBlock(b); }
    int IntersectAny4x4(KxSSEIBlock& b) const override { return inner.IntersectAny4x4(b); }
    int IntersectAny4x1(KxSSEIBlock& b, int s) const override { return inner.IntersectAny4x1(b, s); }
    int IntersectBlock(KxSSEIBlock& b) const override { return ++bouncePackets, inner.IntersectBlock(b); }
    int Intersect4x4(KxSSEIBlock& b) const override { return inner.Intersect4x4(b); }
    int Intersect4x1(KxSSEIBlock& b, int s) const override { return inner.Intersect4x1(b, s); }
    int UpdateAttributes() override { return 0; }
    void NormalsBlock(KxSurfBlock& s, const KxSSEIntersection* h) const override { inner.NormalsBlock(s, h); }
    void DiffUV(KxSurfBlock& s, const KxSSEIntersection* h) const override { inner.DiffUV(s, h); }
    int IntersectAnyDiffOriginBlock(KxSSEIBlock& b) const override
    {
        return ++ownOriginPackets, inner.IntersectAnyDiffOriginBlock(b);
    }

private:
    const KxSceneObject& inner;
};

/// A scene with its tree, a world and a camera, rendered by any kind through the driver.
struct LitScene {
    Scene triangles;
    KxWorld world;
    std::unique_ptr<KxSceneKDTree> tree;
    KxCameraPerspective camera;

    /// Builds the tree and aims the camera from `eye` along `towards`, up +y (-z when looking
    /// straight down or up).
    void Build(const KxVec3f& eye, const KxVec3f& towards)
    {
        tree = BuildTree(triangles, world);
        ASSERT_NE(tree, nullptr);
        const bool vertical = towards.x == 0 && towards.z == 0;
        camera.LookAt(eye, towards, vertical ? KxVec3f{0, 0, -1} : KxVec3f{0, 1, 0});
        camera.Update();
    }

    /// Renders `frame` with `threads` instances of `kind`; returns RenderFrame's result.
    int Render(const char* kind, TracerFrame& frame, int threads = 1, int refOrder = 0, KxSceneObject* scene = nullptr)
    {
        KxDriver driver;
        driver.CreateContext(kind, threads, kAffinityNone);
        driver.SetCamera(&camera);
        driver.SetEnvironment(&world);
        driver.SetRefOrder(refOrder, 0);
        const int result = driver.RenderFrame(frame.frame, scene ? scene : tree.get());
        SavePicture(kind, frame, driver);
        return result;
    }

    /// The primary ray of pixel (x, y) of a frame of the given size, in double precision:
    /// columns at their centres, rows at their lower edges.
    KxVec3d Direction(int x, int y, int width, int height) const
    {
        const KxVec3d c = camera.corner.As<double>(), h = camera.horizontalSpan.As<double>(),
                      v = camera.verticalSpan.As<double>();
        return c + h * ((x + 0.5) / width) + v * (static_cast<double>(y) / height);
    }

    /// When KXTEST_PICTURES names a folder, the frame converted by the kind's update
    /// function, as a BMP file named after the test and the kind, for a person to look at.
    void SavePicture(const char* kind, TracerFrame& frame, const KxDriver& driver)
    {
        const char* folder = std::getenv("KXTEST_PICTURES");
        UpdateFrameFunc update = KxTracer::GetTracerUpdateFrame(kind);
        if (!folder || !update) return;
        std::vector<uint32_t> pixels(static_cast<std::size_t>(frame.frame.pixelCount) + 4);
        FrameBuffer display;
        display.width = frame.frame.width;
        display.height = frame.frame.height;
        display.pixelCount = frame.frame.pixelCount;
        display.bytesPerPixel = 4;
        display.stride = display.width * 4;
        display.rowCount = display.height;
        display.data = pixels.data();
        // Converters may rewrite their source: convert a copy.
        TracerFrame copy(frame.frame.width, frame.frame.height, frame.frame.bytesPerPixel);
        std::memcpy(copy.frame.data, frame.frame.data,
                    static_cast<std::size_t>(frame.frame.pixelCount) * frame.frame.bytesPerPixel);
        update(driver.GetTracer(0), copy.frame, display, world);
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(folder) + "/" + test->test_suite_name() + "." + test->name() + "." + kind + ".bmp";
        for (char& c : name)
            if (c == '/' && &c > name.data() + std::strlen(folder)) c = '_';
        KxWorld::SaveImageAsBMP(display, name.c_str(), false);
    }
};

/// The outside truth of one pixel: what a ray sees, traced in double precision. Pixels whose
/// answer depends on rounding (rays that graze an edge) are `ambiguous` and not compared.
struct TrueHit {
    bool hit = false, ambiguous = false;
    int triangle = -1;
    KxVec3d point;   ///< 0.999 of the way to the hit, where the shading kinds light it
    KxVec3d normal;  ///< unit face normal
    double t = 0;
};

inline TrueHit TraceTruth(const Scene& scene, const KxVec3d& origin, const KxVec3d& dir)
{
    TrueHit truth;
    double wide = HUGE_VAL, narrow = HUGE_VAL;
    for (std::size_t i = 0; i < scene.size(); ++i) {
        const double t = RayTriangle(origin, dir, scene[i], 1e-4);
        const double s = RayTriangle(origin, dir, scene[i], -1e-4);
        if (t < wide) wide = t;
        if (s < narrow) narrow = s, truth.triangle = static_cast<int>(i);
    }
    truth.hit = std::isfinite(narrow);
    truth.ambiguous = std::isfinite(wide) != truth.hit || (truth.hit && std::fabs(wide - narrow) > 1e-6 * narrow);
    if (!truth.hit) return truth;
    const Triangle& tri = scene[truth.triangle];
    const KxVec3d n = Cross(tri.b.As<double>() - tri.a.As<double>(), tri.c.As<double>() - tri.a.As<double>());
    truth.normal = n * (1 / Length(n));
    truth.t = narrow;
    truth.point = origin + dir * (0.999 * narrow);
    return truth;
}

/// Whether the segment from `from` to `to` (parameters 0 .. 1) is blocked: 1 blocked, 0
/// free, -1 when rounding could decide either way.
inline int SegmentBlocked(const Scene& scene, const KxVec3d& from, const KxVec3d& to)
{
    const KxVec3d d = to - from;
    bool wide = false, narrow = false;
    for (const Triangle& tri : scene) {
        const double t = RayTriangle(from, d, tri, 1e-4), s = RayTriangle(from, d, tri, -1e-4);
        wide |= t < 1 - 1e-6;
        narrow |= s < 1 + 1e-6;
        if (s < 1 - 1e-6) return 1;
    }
    if (wide) return -1;
    return narrow ? -1 : 0;
}

inline KxVec3d ToDouble(const KxWVec3f& v) { return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)}; }

/// The light model in double precision: the colour factor of one light at a point with unit
/// normal n seen along d. `position` is the light's (the camera's for camera lights);
/// `shadows` tells whether the light's segments are tested. Returns -1 when a shadow test
/// is ambiguous.
inline double LightFactor(const Scene& scene, const KxWLight& light, const KxVec3d& position, bool spot, bool shadows,
                          const KxVec3d& p, const KxVec3d& n, const KxVec3d& d)
{
    const double range = static_cast<double>(light.range), fadeStart = static_cast<double>(light.fadeStart), cosInner = static_cast<double>(light.cosInner),
                 cosOuter = static_cast<double>(light.cosOuter);
    const KxVec3d v = p - position;
    const double dist = std::sqrt(std::max(Dot(v, v), 1.0));
    if (!(dist < range)) return 0;
    double cone = 1;
    if (spot) {
        const double c = Dot(ToDouble(light.spotDirection), v) / dist;
        if (!(c > cosOuter)) return 0;
        if (cosInner != cosOuter) {
            const double s = std::clamp((c - cosOuter) / (cosInner - cosOuter), 0.0, 1.0);
            cone = s * s;
        }
    }
    if (Dot(v, n) * Dot(d, n) < 0) return 0;
    if (shadows && light.castsShadow) {
        const int blocked = SegmentBlocked(scene, position, p);
        if (blocked) return blocked < 0 ? -1 : 0;
    }
    const double a = static_cast<double>(light.attenuation.quadratic), b = static_cast<double>(light.attenuation.linear), c = static_cast<double>(light.attenuation.constant);
    double f = std::fabs(Dot(v, n)) / dist * cone / ((a * dist + b) * dist + c);
    if (range != fadeStart) f *= std::min((range - dist) / (range - fadeStart), 1.0);
    return f;
}

/// The summed light of the world's point, camera and spot lights at a true hit, seen from
/// `eye` along d: R, G, B, or ambiguous.
struct TrueLight {
    double r = 0, g = 0, b = 0;
    bool ambiguous = false;
};

inline TrueLight DirectLightTruth(const Scene& scene, const KxWorld& world, const KxVec3d& eye, const TrueHit& hit,
                                  const KxVec3d& d)
{
    TrueLight sum;
    if (!hit.hit) return sum;
    auto add = [&](const KxWLight& light, const KxVec3d& at, bool spot, bool shadows) {
        const double f = LightFactor(scene, light, at, spot, shadows, hit.point, hit.normal, d);
        if (f < 0) sum.ambiguous = true;
        sum.r += static_cast<double>(light.colour.r) * f;
        sum.g += static_cast<double>(light.colour.g) * f;
        sum.b += static_cast<double>(light.colour.b) * f;
    };
    for (int k = 0; k < world.pointLightCount; ++k)
        add(world.pointLights[k], ToDouble(world.pointLights[k].position), false, true);
    for (int k = 0; k < world.cameraLightCount; ++k) add(world.cameraLights[k], eye, false, false);
    for (int k = 0; k < world.spotLightCount; ++k)
        add(world.spotLights[k], ToDouble(world.spotLights[k].position), true, true);
    return sum;
}

inline constexpr float kMirrorColour[3] = {0.2f, 0.25f, 0.3f}, kWallColour[3] = {0.9f, 0.1f, 0.15f};
inline constexpr float kMirrorReflectivity = 0.6f;

/// A mirror in the plane z = 0 facing the camera at z = 5, and a red wall behind the camera
/// at z = 8 that only the mirror shows; one white point light in between.
inline void MakeMirrorScene(LitScene& s, float mirrorReflectivity = kMirrorReflectivity)
{
    const int mirror = s.world.AddMaterial({.red = kMirrorColour[0], .green = kMirrorColour[1], .blue = kMirrorColour[2],
                                            .reflectivity = mirrorReflectivity});
    const int wall = s.world.AddMaterial({.red = kWallColour[0], .green = kWallColour[1], .blue = kWallColour[2]});
    const int materials[4] = {mirror, mirror, wall, wall};
    s.world.AddObject(materials, 4);
    s.world.AddPointLight(KxWLight::Point({1, 2, 3}, {1, 1, 1}));
    s.triangles = {{{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}},
                   {{-3, -3, 0}, {3, 3, 0}, {-3, 3, 0}},
                   {{-20, -20, 8}, {20, 20, 8}, {20, -20, 8}},
                   {{-20, -20, 8}, {-20, 20, 8}, {20, 20, 8}}};
    s.Build({0, 0, 5}, {0, 0, -1});
}

/// One level of a path in double precision: the hit along d from `from`, its normal turned
/// towards the ray, and the light of the point, camera and spot lights there.
struct TrueLevel {
    TrueHit hit;
    KxVec3d normal;  ///< turned towards the ray
    TrueLight light;
};

inline TrueLevel TraceLevel(const LitScene& s, const KxVec3d& from, const KxVec3d& d)
{
    TrueLevel level;
    level.hit = TraceTruth(s.triangles, from, d);
    if (!level.hit.hit) return level;
    level.normal = Dot(d, level.hit.normal) > 0 ? level.hit.normal * -1.0 : level.hit.normal;
    level.hit.normal = level.normal;
    level.light = DirectLightTruth(s.triangles, s.world, s.camera.position.As<double>(), level.hit, d);
    return level;
}

/// What a pixel of the mirror scene shows along d with `order` mirror levels, in double
/// precision: the first hit's colour x its light plus, from order 1 on and where that hit is
/// the mirror, the mirror's reflectivity x the wall's colour x the light at the mirrored point.
struct MirrorPixel {
    bool ambiguous = false;  ///< rounding could decide a hit or a shadow either way
    bool mirrored = false;   ///< a second level was added
    double colour[3] = {0, 0, 0};  ///< the first hit's surface colour; 0 for a miss
    double shown[3] = {0, 0, 0};
};

inline MirrorPixel MirrorPixelTruth(const LitScene& s, const KxVec3d& d, int order)
{
    MirrorPixel pixel;
    const TrueLevel first = TraceLevel(s, s.camera.position.As<double>(), d);
    pixel.ambiguous = first.hit.ambiguous || first.light.ambiguous;
    if (pixel.ambiguous || !first.hit.hit) return pixel;
    const bool mirror = first.hit.triangle < 2;
    const double light[3] = {first.light.r, first.light.g, first.light.b};
    for (int c = 0; c < 3; ++c) {
        pixel.colour[c] = static_cast<double>(mirror ? kMirrorColour[c] : kWallColour[c]);
        pixel.shown[c] = pixel.colour[c] * light[c];
    }
    if (!mirror || order == 0) return pixel;
    const KxVec3d r = d - first.normal * (2 * Dot(d, first.normal));
    const TrueLevel second = TraceLevel(s, first.hit.point, r);
    pixel.ambiguous = second.hit.ambiguous || second.light.ambiguous;
    if (pixel.ambiguous || !second.hit.hit) return pixel;
    pixel.mirrored = true;
    const double mirrored[3] = {second.light.r, second.light.g, second.light.b};
    for (int c = 0; c < 3; ++c) pixel.shown[c] += static_cast<double>(kMirrorReflectivity * kWallColour[c]) * mirrored[c];
    return pixel;
}

/// |got - want| within a relative 2e-4 of the larger, or 1e-7 absolute.
inline bool Near(double got, double want) { return std::fabs(got - want) <= 2e-4 * std::max(std::fabs(want), std::fabs(got)) + 1e-7; }

}  // namespace kxtest
