#include "kxtrace/tracers/KxTracerLVI.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/framework/HostedScene.h"

namespace {

/// n rounded up to a whole number of 4-pixel groups, at least one.
int WholeGroups(int n) { return std::max((n + 3) / 4 * 4, 4); }

/// A fresh 64-byte-aligned block for a frame of `bytes` bytes, zeroed; null, reported, when
/// memory runs out.
kx::AlignedPtr<float> FrameMemory(std::size_t bytes, const char* kind)
{
    kx::AlignedPtr<float> data = kx::MakeAligned<float>(bytes / 4 + 16, 64);
    if (data)
        std::fill(data.get(), data.get() + bytes / 4 + 16, 0.0f);
    else
        report("%s: no memory for a frame of %zu bytes\n", kind, bytes);
    return data;
}

}  // namespace

KxTracer* KxTracerLVI::Create() { return new (std::nothrow) KxTracerLVI; }

int KxTracerLVI::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    const char* kind = "KxTracerLVI";
    // Each pass renders the whole frame: a second instance would only race on it.
    if (instance != 1) return 1;
    if (!HasWorld(kind) || (scene && RefusesQuadOccluders(*scene, kind))) return 0;
    if (frame.firstRow != 0 || frame.rowCount < frame.height) {
        report("%s: renders whole frames only, not a band of rows %d .. %d of %d\n", kind, frame.firstRow,
               frame.firstRow + frame.rowCount - 1, frame.height);
        return 0;
    }

    // The reduced frame: the sizes divided by the reduction and rounded up to whole groups,
    // its memory sized by its own record.
    const int s = std::max(world->lviReduction, 1);
    const int width = WholeGroups(frame.width / s), height = WholeGroups(frame.height / s);
    const int bytesPerPixel = 4 * RefOrder + 4;
    reducedData = FrameMemory(kx::frame::PixelCount(width, height) * static_cast<std::size_t>(bytesPerPixel), kind);
    if (!reducedData) return 0;
    DescribeWholeFrame(reduced, width, height, bytesPerPixel, reducedData.get());
    reduced.aux = nullptr;

    // Both passes at this object's order, world and camera.
    for (KxTracer* pass : {static_cast<KxTracer*>(&areaVisibility), static_cast<KxTracer*>(&lightVisibility)}) {
        pass->SetRefOrder(RefOrder, 0);
        pass->SetEnvironment(world);
        pass->SetCamera(camera);
    }
    if (!areaVisibility.RenderFrame(reduced, scene)) return 0;
    const_cast<FrameBuffer&>(frame).aux = &reduced;
    return lightVisibility.RenderFrame(frame, scene);
}

int KxTracerLightingMixer::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    const char* kind = "KxTracerLightingMixer";
    for (KxTracer* member : {static_cast<KxTracer*>(&lvi), static_cast<KxTracer*>(&ltSpecInst)}) {
        member->SetRefOrder(RefOrder, 0);
        member->SetEnvironment(world);
        member->SetCamera(camera);
    }
    // The visibility pass into a Vis frame of its own, then its colour x visibility into
    // the frame that the converter adds.
    const std::size_t pixels = kx::frame::PixelCount(frame.width, frame.height);
    visibilityData = FrameMemory(pixels * 32, kind);
    mixedData = FrameMemory(pixels * 12, kind);
    if (!visibilityData || !mixedData) return 0;
    DescribeWholeFrame(visibility, frame.width, frame.height, 32, visibilityData.get());
    visibility.aux = nullptr;
    DescribeWholeFrame(mixed, frame.width, frame.height, 12, mixedData.get());
    mixed.aux = nullptr;
    if (!lvi.RenderFrame(visibility, scene)) return 0;
    auto* vis = reinterpret_cast<const kx::Float4*>(visibilityData.get());
    auto* out = reinterpret_cast<kx::frame::ColourGroup*>(mixedData.get());
    for (std::size_t k = 0; k < pixels / 4; ++k) {
        const kx::Float4* group = vis + 8 * k;  // R, G, B, visibility, normal, unused
        out[k] = group[3] * kx::frame::ColourGroup{group[0], group[1], group[2]};
    }

    if (!ltSpecInst.RenderFrame(frame, scene)) return 0;
    const_cast<FrameBuffer&>(frame).aux = &mixed;
    return 1;
}
