#pragma once
// What the tests of the viewer's kinds share: trees of a scene in the three forms, a camera,
// frames, rendering with n threads as the viewer does, and a brute-force tracer in double
// precision over the tree's own triangles.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/viewer/KxDTracerEye.h"
#include "kxtrace/viewer/TileScheduler.h"
#include "kxtrace/viewer/ViewerShared.h"
#include "support/TestScenes.h"

namespace viewertest {

using kxtest::Scene;
using kxtest::Triangle;

/// A tree of `scene` built plain, with rectangle occluders or with plane occluders.
struct Trees {
    KxWorld world;
    std::unique_ptr<KxSceneKDTree> tree;

    Trees(const Scene& scene, const char* setting)
    {
        if (*setting) world.parser.AddSetting(setting);
        tree = kxtest::BuildTree(scene, world);
    }
};

/// A frame of 32-bit pixels, 64-byte aligned, filled with `fill`.
struct Frame {
    kx::AlignedPtr<uint32_t> pixels;
    FrameBuffer frame;

    Frame(int w, int h, uint32_t fill = 0)
        : pixels(kx::MakeAligned<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h), kx::kCacheAlignment))
    {
        for (int i = 0; i < w * h; ++i) pixels[i] = fill;
        frame.width = w, frame.height = h, frame.pixelCount = w * h, frame.stride = 4 * w, frame.bytesPerPixel = 4;
        frame.rowCount = h;
        frame.data = pixels.get();
    }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)]; }
};

/// A camera at `eye` looking at `at`, with the frustum that centres a w x h picture whose
/// spans are both divided by h (as the viewer's kinds divide them).
inline KxCameraPerspective Camera(KxVec3f eye, KxVec3f at, int w, int h, KxVec3f up = {0, 1, 0})
{
    KxCameraPerspective c;
    c.LookAt(eye, at - eye, up);
    const float top = 0.6f, left = -top * static_cast<float>(w) / static_cast<float>(h);
    c.SetFrustum(left, left + 2 * top, -top, top, 1, 1000);
    c.Update();
    return c;
}

/// Renders one frame of `tracer` with n threads, as the viewer's frame step does.
inline void RenderWithThreads(KxDTracerEye& tracer, FrameBuffer& frame, KxSceneKDTree& tree, int n)
{
    tracer.SetInterleave(1, n);
    kx::viewer::Shared().tiles.Reset(kx::viewer::TileCount(frame.width, frame.height));
    std::vector<std::thread> threads;
    for (int i = 0; i + 1 < n; ++i) threads.emplace_back([&, i] { tracer.RenderFrameOnCPU(frame, &tree, i); });
    tracer.RenderFrameOnCPU(frame, &tree, n - 1);
    for (std::thread& t : threads) t.join();
}

/// The tree's own triangles (snapping may have moved vertices) in double precision.
struct Geometry {
    std::vector<Triangle> triangles;

    explicit Geometry(const KxSceneKDTree& t)
    {
        for (int i = 0; i < t.triangleCount; ++i) {
            const int* v = t.triIndices + 4 * i;
            triangles.push_back({t.vertices[v[0]], t.vertices[v[1]], t.vertices[v[2]]});
        }
    }

    /// The nearest hit beyond `after` with edges moved out by `margin`: index and distance.
    struct Hit {
        int id = -1;
        double t = HUGE_VAL;
    };
    Hit Nearest(const KxVec3d& o, const KxVec3d& d, double margin, double after = 0) const
    {
        Hit best;
        for (size_t i = 0; i < triangles.size(); ++i) {
            const double t = kxtest::RayTriangle(o, d, triangles[i], margin);
            if (t > after && t < best.t) best = {static_cast<int>(i), t};
        }
        return best;
    }
    /// Any triangle on the segment o + s d, s in (lo, hi), with the margin.
    bool Blocked(const KxVec3d& o, const KxVec3d& d, double lo, double hi, double margin) const
    {
        for (const Triangle& tri : triangles) {
            const double t = kxtest::RayTriangle(o, d, tri, margin);
            if (t > lo && t < hi) return true;
        }
        return false;
    }
    KxVec3d Normal(int id) const
    {
        const Triangle& tri = triangles[static_cast<size_t>(id)];
        const KxVec3d n = Cross(tri.b.As<double>() - tri.a.As<double>(), tri.c.As<double>() - tri.a.As<double>());
        return n * (1 / std::sqrt(Dot(n, n)));
    }
};

/// The direction of pixel (px, py) as the kinds aim it.
inline KxVec3f PixelDirection(const KxCameraPerspective& c, int h, int px, int py)
{
    return kx::viewer::EyeRays(c, h).Direction(px, py);
}

}  // namespace viewertest
