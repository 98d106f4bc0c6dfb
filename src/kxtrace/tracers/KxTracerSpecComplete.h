#pragma once
#include <cstdint>
#include <deque>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "kxtrace/tracers/KxTracerReflecting.h"

struct KxWMaterial;

namespace kx {

struct DirectLighting;

/// The path state of one group of four rays in "SpecComplete", lane l being pixel l.
struct alignas(16) SpecShadeRecord {
    Float4 sumR, sumG, sumB;           ///< colour gathered for the pixel so far
    Float4 weightR, weightG, weightB;  ///< path weight of the current ray per channel
    Float4 fresnel;       ///< the hit's reflectivity, then its Fresnel factor F
    Float4 transparency;  ///< the hit's transparency, then times 1 - F
    Float4 roughness;     ///< the hit's roughness
    Float4 lightR, lightG, lightB;  ///< direct light at the current hit
    Float4 colorR, colorG, colorB;  ///< plain material or texture colour of the current hit
    Float4 diffuse;       ///< share of the lit colour: 1 - transparency, then times 1 - F
    Mask4 mask;           ///< set while the lane's path is alive
    Float4 texS, texT;    ///< texture coordinates of the hit
    Float4 footprint;     ///< the mip level of the hit, as an int bit pattern
    const KxWMaterial* materials[4];
};

/// The shading state of one level of a block: its hits' surface and ray differentials, the
/// hit distances, and the tangent frames about which glossy directions are sampled.
struct alignas(16) SpecSurface {
    KxSurfBlock surf;
    Float4 t[4];                ///< hit distances, 0 on missed lanes
    KxSSEVec3f keptNormal[4];   ///< the shading normal before glossy sampling replaced it
    Float4 keptNdotD[4];
    KxSSEVec3f tangent1[4], tangent2[4];
    int level = 0;              ///< 0 for the primary hits
};

/// One depth of transmission of a block's paths: the surface of its current level, and what
/// that level keeps while the rays it sent through the surface are followed behind it: the
/// record fields it restores afterwards and the lanes that then go on to reflect.
struct alignas(16) SpecDepth {
    struct Kept {
        Float4 weightR, weightG, weightB, fresnel;
        Mask4 mask;
    };
    SpecSurface surface;
    Kept kept[4];
    Mask4 alive[4];       ///< the lanes of the level's pass that send secondary rays
    bool anyAlive = false;
};

}  // namespace kx

/// "SpecComplete": the final colour of every pixel along a tree of secondary rays. At each
/// hit the direct light of the point, camera and spot lights, then the path weight split
/// three ways: (1 - T)(1 - F) lit colour, T (1 - F) through the surface (unbent, tinted by
/// the surface colour) and F reflected (a mirror, or about a sampled micro-normal for a
/// rough material), T being the material's transparency and F = r + (1 - r)(1 - cos)^5 with
/// r its reflectivity. RefOrder bounds the secondary rays along a path; a material of
/// roughness 1 or more sends none. Per group of four pixels R, G, B ("[RGB]xW/4xH"), 0 where
/// the primary ray missed.
class KX_API KxTracerSpecComplete : public KxTracerReflecting {
public:
    /// No world, no lights, RefOrder 0.
    KxTracerSpecComplete() = default;
    /// A new tracer; null when memory runs out.
    static KxTracer* Create();

    /// Renders this instance's blocks; 0 (reported) without a world, camera or scene.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "KxTracerSpecComplete"; }
    int GetType() const override { return 7; }
    /// Keeps the world in `environment` only; the lighting base's world stays unset.
    void SetEnvironment(KxWorld* newWorld) override { environment = newWorld; }
    int GetBytesPerPixel() const override { return 12; }

    /// Four micro-normals about `normal` (tangents t1, t2), spread by `roughness` per lane:
    /// cos theta = 1 / sqrt(1 + g (1 - a) / a), phi = 2 pi u', from eight scalar draws of
    /// `state` (lane l takes a from draw 4 - l and u' from draw 8 - l). g = 0 gives `normal`.
    static void SampleSecondaryDirections(KxSSEVec3f& out, const KxSSEVec3f& normal, const KxSSEVec3f& t1,
                                          const KxSSEVec3f& t2, uint32_t& state, kx::Float4 roughness);
    /// The material stage of this kind: each lane's material (looked up by triangle and
    /// object, misses included), plain colour, reflectivity, transparency and roughness; mask
    /// and light 0 for missed lanes.
    void ShadeMaterialBlock(kx::SpecShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf) const;

    /// The generator state of this instance: its instance number until the first draw, then
    /// running on from frame to frame.
    uint32_t RandomState() const { return seed; }

private:
    /// Shades the primary level held in depths[0] and the whole tree of secondary rays behind
    /// it into the records; `packet` carries every shadow and secondary ray. The tree is
    /// walked depth first in a loop, each depth of transmission waiting in depths[], so the
    /// stack stays the same however deep a path goes.
    void ShadeSpecCompleteBlock(const KxSceneObject& scene, KxSSEIBlock& packet, kx::SpecShadeRecord* records);
    /// Shades passes of the level at `depth`, reflection after reflection, until one sends rays
    /// through its surface (true: their hits are shaded at depth + 1, which the caller walks
    /// next) or the level's paths end (false).
    bool ShadeUntilTransmission(const KxSceneObject& scene, KxSSEIBlock& packet, int depth,
                                kx::SpecShadeRecord* records);
    /// Starts the transmitted share of the lanes set in `through`, whose rays the packet
    /// holds: the records' weights, Fresnel factors and masks kept at `depth`, the weights
    /// tinted, and the hits behind the surface made the level at depth + 1 with their material.
    void BeginTransmission(const KxSceneObject& scene, KxSSEIBlock& packet, int depth, kx::SpecShadeRecord* records,
                           const kx::Mask4 (&through)[4]);
    /// Ends the transmission started at `depth` once everything behind it is shaded: the
    /// records take back the weights, Fresnel factors and masks kept there.
    void EndTransmission(int depth, kx::SpecShadeRecord* records) const;
    /// The reflected share of the pass at `depth`: false when no lane of it was alive (the
    /// level's paths end), else the reflected hits become the level's next, with their material.
    bool Reflect(const KxSceneObject& scene, KxSSEIBlock& packet, int depth, kx::SpecShadeRecord* records);

    KxWorld* environment = nullptr;  ///< the world; not owned
    uint32_t seed = 1;               ///< the generator state
    int seededInstance = 1;          ///< the instance number `seed` was started for
    /// One record per depth of transmission that a path has reached, kept off the stack and
    /// added when a path first goes deeper than any before: memory follows the depth the
    /// scene's paths reach, not RefOrder, and a frame allocates nothing once it is there.
    /// The deque leaves the outer depths in place while a deeper one is added.
    std::deque<kx::SpecDepth> depths;
    const kx::DirectLighting* lighting = nullptr;  ///< the frame's light model, during RenderFrame only
};
