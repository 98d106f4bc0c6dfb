/*
 * Shades pixels by how far their primary rays travelled. RenderFrame hands the whole run to
 * RunViewer, while RenderFrameOnCPU does one thread's share of a frame: it prepares a ray packet,
 * lets TileRenderer work through the tiles and has DepthShader turn hit distances into pixels. The
 * packet, the rays and the shader are locals of that call, so no thread sees another's.
 */
#include "kxtrace/viewer/KxDTracerEye.h"

#include <cfloat>
#include <new>

#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/viewer/TileScheduler.h"
#include "kxtrace/viewer/ViewerLoop.h"

using namespace kx;
using namespace kx::viewer;

namespace {

/// Grey-green shades of the hit distance: 255 at the eye, black from 255 / scale on.
class DepthShader {
public:
    DepthShader(float scale, int rowLength) : scale_(scale), rowLength_(rowLength) {}

    void BeginTile() {}
    void BeginSquare(KxSSEIBlock&, const SquareView&) {}
    void Shade(KxSSEIBlock& block, const SquareView&, uint32_t* pixels, bool)
    {
        Int4 shade[4];
        for (int g = 0; g < 4; ++g) {
            const Float4 t = Float4::Load(block.hit[g].t);
            // Rounded to nearest, ties to even; the value goes to the green and blue bytes.
            const Int4 v = RoundToInt(kSSE.byteMax - Min(t * scale_, kSSE.byteMax));
            // At scale 0.5 a distance of 100 gives 255 - 50 = 205, so the pixel is 0x00CDCD; from
            // 510 on it is black.
            shade[g] = (v << 8) | v;
        }
        StorePacketPixels(shade, pixels, rowLength_);
        // The frame's largest distance, from packets whose four corner rays all hit.
        const Float4 corners = Float4::Load(block.hit[0].t);
        // One missed corner rejects all four, because its FLT_MAX would otherwise become the
        // maximum.
        if (None(corners == kSSE.fltMax)) maximum_ = Max(maximum_, corners);
    }
    float Maximum() const { return HorizontalMax(maximum_)[0]; }

private:
    Float4 scale_;
    int rowLength_;
    Float4 maximum_ = Float4::Zero();
};

}  // namespace

KxTracer* CreateDTracerEye() { return new (std::nothrow) KxDTracerEye; }

KxDTracerEye::~KxDTracerEye() = default;

int KxDTracerEye::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) { return RunViewer(*this, frame, scene); }

void KxDTracerEye::RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu)
{
    const auto* tree = dynamic_cast<const KxSceneKDTree*>(scene);
    if (!tree || !camera || !tree->Root()) return;
    alignas(64) KxSSEIBlock block;
    PrepareEyePacket(block, *camera, frame.brightnessScale, cpu);
    const EyeRays rays(*camera, frame.height);
    DepthShader shader(frame.brightnessScale, frame.width);
    TileRenderer renderer(*tree, frame, rays, block, shader);
    const TileCounts counts = renderer.Run(cpu, ViewerThreads(*this));
    // Read only after Run, when this thread's tiles are shaded; it stays 0 if no packet had four
    // corner hits.
    frame.threadMaximum[cpu] = shader.Maximum();
    Shared().xpp.Add(counts.quadPackets, counts.leafItems);
}
