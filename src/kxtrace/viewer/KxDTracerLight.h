#pragma once
// "DShadowOnly": direct light with shadows from the host's point lights, each surface in its
// record colour through the tone curve. The digit keys select a light and the arrow keys
// move it while the viewer runs.
#include <optional>
#include <vector>

#include "kxtrace/viewer/DirectLight.h"
#include "kxtrace/viewer/KxDTracerEye.h"

class KX_API KxDTracerLight : public KxDTracerEye {
public:
    KxDTracerLight();

    const char* GetName() const override { return "KxDTracerLight"; }
    int GetType() const override { return 1; }
    /// Keeps the host's array, which must outlive the rendering: nothing is copied, and the
    /// light keys move its positions. Sizes the render threads' scratch for `count` lights.
    void SetLights(int count, const KxLight* lights) override;
    int GetLightsNum() const override { return lightCount; }
    void RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu) override;

protected:
    /// '1' .. '9' select a light, any other character deselects; with a light selected the
    /// arrow, Home and End keys (and the keypad's) move it by a step per repeat, which Shift
    /// grows and Control shrinks by 1.1. Nonzero when the message was used.
    int TracerTranslateMessage(void* display, FrameBuffer& frame, KxSceneObject* scene) override;

    /// Shades one packet whose nearest hits are in `block`: direct light with shadows from the
    /// lights at its hits (or from the eye, without lights), through the tone curve, times each
    /// surface's record colour, written as its 16 pixels at `pixels`, rows ctx.frame.width
    /// apart. `table` is the square's light entry table, or empty.
    static void ShadeDirectLightPacket(const kx::viewer::LightContext& ctx, KxSSEIBlock& block, uint32_t* pixels,
                                       kx::viewer::LightEntryTable table);

    /// What render thread `cpu` shades with: the scene's tree, the lights, its occluder cache
    /// and light entry table. Nothing for a scene that is no built tree, a tracer without a
    /// camera, or a thread number outside 0 .. 7.
    std::optional<kx::viewer::LightContext> ContextOf(FrameBuffer& frame, KxSceneObject* scene, int cpu);

    int lightCount = 0;
    KxLight* lights = nullptr;  ///< the host's; the light keys write their positions

private:
    size_t Slots() const { return static_cast<size_t>(lightCount > 0 ? lightCount : 1); }
    /// Each render thread's occluder cache and entry table, for the current light count.
    void SizeScratch();
    std::vector<KxOccluderEntry> cache_;
    std::vector<kx::viewer::LightEntry> table_;
};

/// A new "DShadowOnly" tracer without lights, or null when there is no memory for it; the
/// caller owns it.
KX_API KxTracer* CreateDTracerLight();
