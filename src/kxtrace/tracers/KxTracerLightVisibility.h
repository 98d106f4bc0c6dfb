#pragma once
#include "kxtrace/tracers/KxTracerReflecting.h"
#include "kxtrace/tracers/ShadeRecord.h"

struct KxSSEIntersection;

namespace kx {

/// The path state of one group in the full visibility pass: the shade record and what the
/// pass adds to it.
struct alignas(16) LightVisRecord {
    ShadeRecord shade;
    Float4 levelWeight;    ///< the weight the last material stage applied to the colour
    Float4 visibility;     ///< visibility accumulated over the levels so far
    Float4 visibilitySum;  ///< the visibility written to the record
    Float4 normalX, normalY, normalZ;  ///< the primary hit's normal written to the record
};

}  // namespace kx

/// The full pass of "KxTracerLVI" (not registered): per group of four pixels the Vis record
/// ("[Vis]xW/4xH", 32 bytes a pixel): surface colour times the area lights' light summed
/// over the reflection levels, the visibility of the world's area lights, the primary hit's
/// shading normal (0 for a miss or a self-lit surface) and a vector of 0. Where the reduced
/// pass in the frame's `aux` shows a neighbourhood entirely lit or entirely shadowed, a
/// block takes that visibility without shadow rays. Renders the blocks of instance i of n by
/// rows, without work counters.
class KX_API KxTracerLightVisibility : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerLightVisibility() = default;

    /// Renders the whole frame (its first row and row count are not read). The frame's `aux`,
    /// when set, must be the reduced pass's frame of the same RefOrder (4 RefOrder + 4 bytes a
    /// pixel; any other is not read). 0, reported, without a world, camera or scene, or for a
    /// frame of no whole 4x4 blocks.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerLightVisibility"; }
    int GetType() const override { return 7; }
    int GetBytesPerPixel() const override { return 32; }

    /// The material stage of this kind: materials by record index, texture coordinates from
    /// the default object, the nearest texel of the footprint's level; `levelWeight` keeps the
    /// weight applied to the colour.
    void ShadeMaterialBlock(kx::LightVisRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf) const;
};
