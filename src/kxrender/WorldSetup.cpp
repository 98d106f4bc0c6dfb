/*
 * Carries a host scene, its lights and its settings over into one KxWorld. Construction goes in
 * order of dependence: textures, then the materials that point at them, then the single default
 * object with its per-triangle materials. Lights can be set repeatedly, because both the world's
 * lists and the tracer records are emptied first and the point lights are refilled in one loop,
 * which keeps the two in the same order. Where a result of the world is tested here, a refusal
 * becomes a HostError.
 */
#include "kxrender/WorldSetup.h"

#include <algorithm>
#include <cmath>

#include "kxrender/HostError.h"

namespace kxrender {
namespace {

/// The distance from which a light fades out, as a share of its range: a soft edge
/// instead of a cut.
constexpr float kFadeShare = 0.8f;

KxWVec3f WorldPoint(const Point& p) { return {p.x, p.y, p.z}; }
KxWSpectrum WorldColour(const Colour& c) { return {c.r, c.g, c.b}; }

KxWMaterial WorldMaterial(const HostMaterial& m, KxWTexture* texture)
{
    KxWMaterial out;
    out.red = m.colour.r, out.green = m.colour.g, out.blue = m.colour.b;
    out.emission = m.emission;
    out.reflectivity = m.reflectivity;
    out.transparency = m.transparency;
    out.roughness = m.roughness;
    out.texture = texture;
    out.flags = m.shadowTransparent ? KxWMaterial::kShadowTransparent : 0;
    return out;
}

/// The world takes texture rows from t = 0 up, while the image's rows run from the top
/// of the picture, where an OBJ file's t is 1.
std::vector<std::uint8_t> RowsFromBottom(const HostImage& image)
{
    // Rows are packed, three bytes a pixel. For a 2 by 3 image a row is 6 bytes, and output row 0
    // is copied from offset 12, the last row.
    const size_t row = static_cast<size_t>(image.width) * 3;
    std::vector<std::uint8_t> flipped(image.rgb.size());
    for (int y = 0; y < image.height; ++y)
        std::copy_n(&image.rgb[(image.height - 1 - y) * row], row, &flipped[y * row]);
    return flipped;
}

// Works on its own copy of the light, so calls can be nested in the Add calls. A range of 10
// starts the fade at 8.
KxWLight WithRange(KxWLight light, float range, bool castsShadow)
{
    light.range = range;
    light.fadeStart = kFadeShare * range;
    light.castsShadow = castsShadow;
    return light;
}

}  // namespace

SceneWorld::SceneWorld(const HostScene& scene)
{
    std::vector<KxWTexture*> textures;
    for (const HostImage& image : scene.textures) {
        std::vector<std::uint8_t> rows = RowsFromBottom(image);
        textures.push_back(world_.AddTexture(rows.data(), image.width, image.height, KxWPixelFormat::Rgb));
    }
    // The texture pointers stand in scene order, so a material's index selects its own; a negative
    // index means untextured, and any other must be below the texture count.
    for (const HostMaterial& m : scene.materials)
        world_.AddMaterial(WorldMaterial(m, m.texture >= 0 ? textures[m.texture] : nullptr));

    const HostMesh& mesh = scene.mesh;
    // Without texture corners the object gets no mapping at all. Coordinates come as pairs, so 12
    // floats are passed as 6 points.
    int object = mesh.texCorners.empty()
                     ? world_.AddObject(mesh.materials.data(), mesh.TriangleCount())
                     : world_.AddObject(mesh.materials.data(), mesh.TriangleCount(), mesh.texCoords.data(),
                                        static_cast<int>(mesh.texCoords.size() / 2), mesh.texCorners.data());
    if (object < 0) throw HostError("the world refused the mesh of " + scene.name);
    world_.defaultObject = object;
}

void SceneWorld::SetLights(const HostLights& lights, const KindSettings& settings)
{
    world_.ClearLights();
    tracerLights_.clear();
    for (const PointLight& l : lights.points) {
        world_.AddPointLight(WithRange(KxWLight::Point(WorldPoint(l.position), WorldColour(l.colour)), l.range, l.castsShadow));
        tracerLights_.push_back({WorldPoint(l.position), WorldColour(l.colour), settings.globalPhotons, settings.causticPhotons, 0});
    }
    // Camera lights get no position here, and their shadows are always off.
    for (const CameraLight& l : lights.cameras) {
        KxWLight light;
        light.colour = WorldColour(l.colour);
        world_.AddCameraLight(WithRange(light, l.range, false));
    }
    // The host keeps the cone as cosines while the light is built from angles: a cosine of 0.5
    // becomes about 1.047 radians.
    for (const SpotLight& l : lights.spots)
        world_.AddSpotLight(WithRange(KxWLight::Spot(WorldPoint(l.position), WorldColour(l.colour), WorldPoint(l.direction),
                                                     std::acos(l.cosInner), std::acos(l.cosOuter)),
                                      l.range, l.castsShadow));
    // A negative result is a refusal. The throw leaves the lights added so far in the world, and
    // no line light has been added yet.
    for (const AreaLight& l : lights.areas)
        if (world_.AddAreaLight(WorldPoint(l.corners[0]), WorldPoint(l.corners[1]), WorldPoint(l.corners[2]), l.intensity, l.samples,
                                l.refinementThreshold) < 0)
            throw HostError("an area light has no area");
    for (const LineLight& l : lights.lines) {
        KxWLineLight line;
        line.colour = WorldColour(l.colour);
        line.endA = WorldPoint(l.a);
        line.endB = WorldPoint(l.b);
        line.angleStep = l.angleStep;
        line.changeRate = l.changeRate;
        line.samples = l.samples;
        world_.AddLineLight(line);
    }
}

// Overwrites these fields unconditionally, so a command-line value for one of them lasts only if
// ApplyCommandSettings runs afterwards.
void SceneWorld::ApplySettings(const KindSettings& s)
{
    world_.brightnessKey = s.brightnessKey;
    world_.areaLightScale = s.areaLightScale;
    world_.areaLightSamples = s.areaLightSamples;
    world_.areaSampleStep = s.areaSampleStep;
    world_.lviReduction = s.lviReduction;
    world_.filterRadius = s.filterRadius;
    world_.gatherSamples = s.gatherSamples;
    world_.gatherSamplesCoherent = s.gatherSamplesCoherent;
    world_.exposure = s.exposure;
    world_.indirectWeight = s.indirectWeight;
}

void SceneWorld::ApplyCommandSettings(const std::vector<std::string>& settings)
{
    for (const std::string& s : settings) {
        world_.parser.AddSetting(s);
        KxWParser::GetGlobalParser().AddSetting(s);
    }
    // Applied once, after every entry is registered; on failure the entries stay in both parsers.
    std::string error;
    if (!world_.ApplySettings(&error)) throw HostError("--set: " + error);
}

}  // namespace kxrender
