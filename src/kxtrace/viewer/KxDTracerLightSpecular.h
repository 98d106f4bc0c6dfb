#pragma once
// "DShadowMatSpecInst": the light kind with every surface a mirror. A pixel averages the
// shaded colours of its primary hit and of the hits after each mirror bounce, up to the
// reflection order.
#include "kxtrace/viewer/KxDTracerLight.h"

class KX_API KxDTracerLightSpecular : public KxDTracerLight {
public:
    const char* GetName() const override { return "KxDTracerLightSpecular"; }
    int GetType() const override { return 5; }
    /// The number of levels shaded per pixel, the primary hit included: `order`, or 1 for a
    /// negative one. The second argument is not read.
    void SetRefOrder(int order, int second) override;
    /// The order as set; shading takes one below 1 as 1.
    int ReflectionOrder() const { return reflectionOrder; }
    void RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu) override;

private:
    /// Shades one packet over its reflection levels: the primary hits and the hits after each
    /// mirror bounce, up to the order, each level as ShadeDirectLightPacket shades it; the
    /// pixels get the levels' colours summed and divided by the order.
    void ShadeSpecularPacket(const kx::viewer::LightContext& ctx, KxSSEIBlock& block, uint32_t* pixels,
                             kx::viewer::LightEntryTable table) const;

    int reflectionOrder = 0;
};

/// A new "DShadowMatSpecInst" tracer of order 0 (shaded as 1), or null when there is no memory
/// for it; the caller owns it.
KX_API KxTracer* CreateDTracerLightSpecular();
