#pragma once
#include <cstdint>

#include "kxtrace/tracers/KxTracerLight.h"

/// "KxTracerRadiosity": direct light plus the light one random bounce away. A pass
/// (RenderFrameEx) follows each pixel's primary ray and `startLevel` random bounces; every
/// hit gets the world's line lights (and area lights when areaLightScale > 0), and hits of
/// levels below `lightingLevel` also the point, camera and spot lights, each weighted by the
/// colours of the surfaces before it. Per group of four pixels the linear R, G, B sums, 12
/// bytes a pixel (registered as "[Vis]xW/4xH"). One bounce ray per pixel is noisy: the bounce
/// pass is box-filtered and mixed with a direct pass, by RenderFrame or by the driver.
class KX_API KxTracerRadiosity : public KxTracerLight {
public:
    /// No world, no lights; startLevel 0, lightingLevel 1.
    KxTracerRadiosity() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// For one instance over a whole frame (firstRow 0, rowCount = height): with a stencil
    /// buffer of the frame's size (12 bytes a pixel) a bounce pass, filtered, then a direct
    /// pass, leaving the direct pass in the frame and 0.5 x filtered bounce + direct in the
    /// stencil buffer; without one the direct pass alone. Returns 0 (reported) for an
    /// interleave count above 1, a band or stencil buffer of another size, or no world.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerRadiosity"; }
    int GetType() const override { return 7; }
    /// startLevel = order, or 1 for a negative order; the second argument is ignored.
    void SetRefOrder(int order, int) override { startLevel = KeptReflectionOrder(order); }
    int GetReflections() const override { return startLevel; }
    int GetBytesPerPixel() const override { return 12; }

    /// One pass of this instance's share of `frame`'s band from startLevel down to level 0,
    /// the operation the driver's passes call on every instance. The caller sets both levels
    /// and has the block counters at zero. Returns 1, or 0 (reported) without world, camera
    /// or scene, or when memory runs out.
    virtual int RenderFrameEx(const FrameBuffer& frame, KxSceneObject* scene);

    /// The bounce generator's state as it stands.
    std::uint32_t BounceSeed() const { return bounceSeed; }

    int startLevel = 0;     ///< levels of a pass: the number of bounces
    int lightingLevel = 1;  ///< hits of levels below this get the point, camera and spot lights

private:
    /// The bounce generator of this instance: its instance number until first used.
    std::uint32_t& BounceSeedOfInstance();

    std::uint32_t bounceSeed = 1;  ///< the bounce generator
    int seededInstance = 1;        ///< the instance number bounceSeed was started for
};

/// True when `frame` and its stencil buffer suit the two-pass mix: one whole band of 12
/// bytes a pixel and a stencil buffer of the same size and layout. Otherwise reports why,
/// naming `who`, and returns false.
bool IsRadiosityFrame(const FrameBuffer& frame, const char* who);
