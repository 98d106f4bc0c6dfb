#pragma once
#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/tracers/KxTracerAreaVisibility.h"
#include "kxtrace/tracers/KxTracerLightVisibility.h"
#include "kxtrace/tracers/KxTracerLtSpecInst.h"
#include "kxtrace/tracers/KxTracerReflecting.h"

/// "KxTracerLVI": the visibility of the world's area lights in two passes. A reduced pass
/// renders a frame smaller by the world's `lviReduction` into a buffer of this object; the
/// caller's frame then points at it through `aux`, and the full pass writes the Vis record
/// ("[Vis]xW/4xH", 32 bytes a pixel), taking a block's visibility from the reduced frame
/// where that is uniformly lit or shadowed. Complete with one instance: under the driver
/// only instance 1 renders, the others return at once.
class KX_API KxTracerLVI : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0, no reduced buffer yet.
    KxTracerLVI() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders the whole frame and points frame.aux at the reduced buffer, which stays valid
    /// until the next call or the object's end; the frame descriptor is changed although it
    /// is passed as const. 0, reported, without a world, camera or scene, for a band smaller
    /// than the frame, a frame of no whole 4x4 blocks, or when the reduced buffer cannot be
    /// allocated.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLVI"; }
    int GetType() const override { return 7; }
    int GetBytesPerPixel() const override { return 32; }

    /// The reduced pass's frame of the last RenderFrame call.
    const FrameBuffer& Reduced() const { return reduced; }

private:
    KxTracerAreaVisibility areaVisibility;
    KxTracerLightVisibility lightVisibility;
    FrameBuffer reduced;                  ///< its data is reducedData
    kx::AlignedPtr<float> reducedData;
};

/// The composite of "KxTracerLVI" and "ShadowMatSpecInst" (not registered): the full
/// shading in the caller's frame ("[RGB]xW/4xH"), and in a buffer of this object, linked as
/// the frame's `aux`, the area-light visibility pass's colour times its visibility, in the
/// same layout, for UpdateFrameLightingMixer to add. Renders whole frames, as one instance.
class KX_API KxTracerLightingMixer : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0, no buffers yet.
    KxTracerLightingMixer() = default;

    /// Renders the frame and points frame.aux at the visibility colours, valid until the
    /// next call or the object's end. 0, reported, when a pass refuses the frame or a buffer
    /// cannot be allocated.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLightingMixer"; }
    int GetType() const override { return 7; }
    int GetBytesPerPixel() const override { return 12; }

private:
    KxTracerLVI lvi;
    KxTracerLtSpecInst ltSpecInst;
    FrameBuffer visibility;               ///< the Vis record of `lvi`; its data is visibilityData
    kx::AlignedPtr<float> visibilityData;
    FrameBuffer mixed;                    ///< colour x visibility, "[RGB]"; its data is mixedData
    kx::AlignedPtr<float> mixedData;
};
