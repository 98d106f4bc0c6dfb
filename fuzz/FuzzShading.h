#pragma once
// What a tracer does with a tree beyond tracing it: the hits of eye and bounce packets are
// shaded (normals and texture differentials), the material flags are set from the world, and
// a small frame of a lit kind is rendered through the driver and converted to display
// pixels. Nothing is checked but that every step returns.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "FuzzRays.h"

namespace kdf_fuzz {

/// A world as a host gives it: one material for every triangle of the tree, one point light
/// above the tree's box.
struct LitWorld {
    KxWorld world;

    explicit LitWorld(const KxSceneKDTree& tree)
    {
        KxWMaterial m;
        m.red = 0.7f, m.green = 0.5f, m.blue = 0.2f;
        m.reflectivity = 0.3f;
        world.AddMaterial(m);
        const int triangles = tree.triangleCount > 0 ? tree.triangleCount : 0;
        const std::vector<int> materialOfTriangle(static_cast<std::size_t>(triangles), 0);
        world.AddObject(materialOfTriangle.data(), triangles);
        const TKxBox<float>& b = tree.box;
        world.AddPointLight(KxWLight::Point({0.5f * (b.min.x + b.max.x), b.max.y + 1, 0.5f * (b.min.z + b.max.z)},
                                            {1, 1, 1}));
    }
};

/// Normals and texture differentials of a traced packet's hits, as the shading kinds ask
/// for them: with the hit-point differentials that a pixel step gives.
inline void ShadeHits(const KxSceneKDTree& tree, const KxSSEIBlock& packet)
{
    alignas(16) KxSurfBlock surface;
    std::memset(static_cast<void*>(&surface), 0, sizeof surface);
    for (KxSurfDifferentials& d : surface.diff) {
        d.dPdx = {kx::Float4(1e-3f), kx::Float4(0.0f), kx::Float4(-0.0f)};
        d.dPdy = {kx::Float4(0.0f), kx::Float4(1e-3f), kx::Float4(1e-30f)};
    }
    tree.NormalsBlock(surface, packet.hit);
    tree.DiffUV(surface, packet.hit);
}

/// Traces eye and bounce packets from the middle and corners of the box and shades their
/// hits, sets the material flags, and renders a 16 x 16 frame of the full shading kind with
/// one mirror bounce, looking at the box from outside.
inline void ShadeLikeATracer(KxSceneKDTree& tree)
{
    LitWorld lit(tree);
    KxWorld* const loadedWith = tree.world;
    tree.world = &lit.world;

    const TKxBox<float>& box = tree.box;
    const float points[2][3] = {{0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y),
                                 0.5f * (box.min.z + box.max.z)},
                                {box.min.x, box.min.y, box.min.z}};
    for (const auto& o : points)
        for (int style = 0; style < 3; ++style) {
            alignas(64) KxSSEIBlock b;
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            tree.IntersectEyeBlock(b);
            ShadeHits(tree, b);
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            tree.IntersectBlock(b);
            ShadeHits(tree, b);
        }

    tree.GetMaterialPointers();
    tree.UpdateAttributes();

    KxCameraPerspective camera;
    const KxVec3f centre{points[0][0], points[0][1], points[0][2]};
    const KxVec3f reach = box.max - box.min;
    const KxVec3f eye = centre + KxVec3f{0.3f, 0.4f, 1.0f} * (reach.x + reach.y + reach.z + 1);
    camera.LookAt(eye, centre - eye, {0, 1, 0});
    camera.SetFrustum(-0.5f, 0.5f, -0.5f, 0.5f, 1, 1000);
    camera.Update();

    KxDriver driver;
    driver.CreateContext("ShadowMatSpecInst", 1, 0);
    if (driver.GetTracerCount() > 0) {
        driver.SetEnvironment(&lit.world);
        driver.SetCamera(&camera);
        driver.SetRefOrder(1, 0);
        constexpr int kSide = 16;
        const int bytesPerPixel = driver.GetBytesPerPixel();
        kx::AlignedPtr<unsigned char> pixels =
            kx::MakeAligned<unsigned char>(static_cast<std::size_t>(kSide * kSide * bytesPerPixel), 64);
        FrameBuffer frame;
        DescribeWholeFrame(frame, kSide, kSide, bytesPerPixel, pixels.get());
        if (driver.RenderFrame(frame, &tree)) {
            std::vector<uint32_t> display(static_cast<std::size_t>(kSide * kSide));
            FrameBuffer shown;
            DescribeWholeFrame(shown, kSide, kSide, 4, display.data());
            if (UpdateFrameFunc update = KxTracer::GetTracerUpdateFrame("ShadowMatSpecInst"))
                update(driver.GetTracer(0), frame, shown, lit.world);
        }
    }
    tree.world = loadedWith;
}

}  // namespace kdf_fuzz
