// Colour pictures scaled by the frame's mean luminance, with or without the materials.
#include <span>

#include "kxworld/KxWorld.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameSettings.h"
#include "kxtrace/frame/MeanDisplay.h"
#include "kxtrace/frame/TextureCoordinates.h"

namespace kx::frame {
namespace {

/// The grey of a hit whose triangle has no material.
constexpr float kMissingMaterialGrey = 0.5f;

/// The colour that multiplies the light of a hit on `triangle` at barycentric (u, v): its
/// material's texture there, else its material's colour, else grey.
KxWSpectrum SurfaceColour(KxWorld& world, int triangle, float u, float v)
{
    const KxWMaterial* material = world.GetMaterial(triangle);
    if (!material) return {kMissingMaterialGrey, kMissingMaterialGrey, kMissingMaterialGrey};
    if (!material->texture || !material->texture->IsValid()) return {material->red, material->green, material->blue};
    return TextureColourAt(world, *material, triangle, u, v);
}

/// Multiplies the light of every lane by its hit's surface colour.
void ApplyMaterials(std::span<LitHitGroup> frame, KxWorld& world)
{
    for (LitHitGroup& group : frame) {
        alignas(16) float red[4], green[4], blue[4];
        for (int lane = 0; lane < 4; ++lane) {
            const KxWSpectrum c = SurfaceColour(world, group.t[lane], group.u[lane], group.v[lane]);
            red[lane] = c.r, green[lane] = c.g, blue[lane] = c.b;
        }
        group.r *= Float4::Load(red);
        group.g *= Float4::Load(green);
        group.b *= Float4::Load(blue);
    }
}

}  // namespace
}  // namespace kx::frame

void UpdateFrameLightColor(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    ShowByMeanLuminance(GroupsOf<ColourGroup>(source), source.width, source.height,
                        FrameSettingsOf(world).brightnessKey, destination, KeepNormalised::Yes);
}

void UpdateFrameLightColorMaterial(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    std::span<LitHitGroup> frame = GroupsOf<LitHitGroup>(source);
    ApplyMaterials(frame, world);
    ShowByMeanLuminance(frame, source.width, source.height, FrameSettingsOf(world).brightnessKey, destination,
                        KeepNormalised::Yes);
}
