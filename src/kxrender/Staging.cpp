#include "kxrender/Staging.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kxrender/HostError.h"
#include "kxworld/KxWParser.h"

namespace kxrender {
namespace {

/// The distance under which the light model stops falling off, and a margin past it.
constexpr float kMinimumLightDistance = 1.5f;

/// How many scene radii a default light stands away at most. A shadow segment from farther
/// away meets the surface with a rounding of its distance that grows with the segment's
/// length, until it exceeds the gap between the shaded point and its surface and the surface
/// shadows itself in speckles; this far the rounding stays well inside that gap.
constexpr float kFarthestLightRadii = 100;

/// The radius of a sphere around the scene's box; 1 for a scene without extent.
float Radius(const Bounds& box)
{
    float r = box.Diagonal() / 2;
    return r > 0 ? r : 1;
}

/// A white point light at `position` that lights `centre` at about 1 with inverse-square
/// falloff and reaches well past the far side of the scene.
PointLight WhiteLight(Point position, const Bounds& box)
{
    float d = std::max(Length(position - box.Centre()), 1.0f);
    return {position, {d * d, d * d, d * d}, 2 * (d + Radius(box)) + 1, true};
}

/// The least distance of a default light from the scene: clear of the light model's
/// falloff floor, unless the scene is so small that this would set it too far off.
float LeastLightDistance(float radius)
{
    return std::min(kMinimumLightDistance, kFarthestLightRadii * radius);
}

/// The box of the mesh as the tree holds it, with every vertex multiplied by `scale`.
Bounds ScaledBounds(const HostMesh& mesh, float scale)
{
    Bounds box = MeshBounds(mesh);
    if (scale == 1) return box;
    box = {box.min * scale, box.max * scale};
    for (int axis = 0; axis < 3; ++axis)
        if (box.min[axis] > box.max[axis]) std::swap(box.min[axis], box.max[axis]);
    return box;
}

bool Finite(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/// The lights that the host sizes to the scene: their places grow with its size and their
/// strengths with its square, so a scene near the end of the float range cannot have them.
HostLights SizedToTheScene(HostLights lights)
{
    bool finite = true;
    for (const PointLight& l : lights.points)
        finite = finite && Finite(l.position) && Finite({l.colour.r, l.colour.g, l.colour.b}) && std::isfinite(l.range);
    for (const CameraLight& l : lights.cameras)
        finite = finite && Finite({l.colour.r, l.colour.g, l.colour.b}) && std::isfinite(l.range);
    for (const AreaLight& l : lights.areas)
        for (const Point& corner : l.corners) finite = finite && Finite(corner);
    if (!finite)
        throw HostError("the scene is too large for single precision: the lights sized to it would not be finite");
    return lights;
}

}  // namespace

View ChooseView(const HostScene& scene, const RenderOptions& options, float scale)
{
    Bounds box = ScaledBounds(scene.mesh, scale);
    View view;
    if (scene.hasView) view = scene.view;
    if (options.fovDegrees) view.fovDegrees = *options.fovDegrees;
    if (!scene.hasView) {
        // Far enough that the bounding sphere fits the vertical angle, with a small margin.
        float halfAngle = view.fovDegrees * std::numbers::pi_v<float> / 360;
        float distance = 1.05f * Radius(box) / std::sin(halfAngle);
        view.at = box.Centre();
        view.eye = view.at + Unit({0.35f, 0.3f, 1}) * distance;
    }
    if (options.at) view.at = *options.at;
    if (options.eye) view.eye = *options.eye;
    // A command line that names the target on the default eye, or the reverse, could make
    // them meet: step back from the target along the default direction.
    if (view.eye == view.at) view.eye = view.at + Unit({0.35f, 0.3f, 1}) * Radius(box) * 3;
    return view;
}

HostLights ChooseLights(const HostScene& scene, const RenderOptions& options, const View& view, float scale)
{
    Bounds box = ScaledBounds(scene.mesh, scale);
    HostLights lights;
    if (!options.lights.empty()) {
        for (const Point& p : options.lights) lights.points.push_back(WhiteLight(p, box));
        return SizedToTheScene(lights);
    }
    if (!scene.lights.Empty()) return scene.lights;

    float r = Radius(box), away = std::max(3 * r, LeastLightDistance(r));
    Point centre = box.Centre();
    lights.points.push_back(WhiteLight(centre + Unit({-1, 2, 1.5f}) * away, box));

    // A faint fill from the camera, so that the sides the key light misses are not black.
    float toCamera = std::max(Length(view.eye - centre), 1.0f), fill = 0.1f * toCamera * toCamera;
    lights.cameras.push_back({{fill, fill, fill}, 2 * (toCamera + r) + 1});

    // A square area light above the scene, as wide as the scene, facing down.
    float y = box.max.y + std::max(r, LeastLightDistance(r)), s = r;
    Point a{centre.x - s, y, centre.z - s}, b{centre.x + s, y, centre.z - s}, c{centre.x + s, y, centre.z + s},
        d{centre.x - s, y, centre.z + s};
    lights.areas.push_back({{a, b, c}, 0.25f, 0.05f, 16});
    lights.areas.push_back({{a, c, d}, 0.25f, 0.05f, 16});
    return SizedToTheScene(lights);
}

float TreeScale(const std::vector<std::string>& settings)
{
    KxWParser parser;
    for (const std::string& setting : settings) parser.AddSetting(setting);
    // As the build reads it: unset, 1 or not a number leave the mesh as it is.
    float s = 1;
    if (!parser.GetFloat(nullptr, "scale", &s, 1) || !(s < 1 || s > 1)) return 1;
    return s;
}

KindSettings SettingsForKind(const std::string& kind)
{
    KindSettings s;
    // The mean-based converters show the frame's mean at this level; the tone curve of the
    // shading kinds bends with it.
    const bool toneCurve = kind == "ShadowMatSpecInst" || kind == "ShadowMatSpecInstTF" || kind == "SpecComplete" ||
                           kind == "AmbientOcclusion";
    s.brightnessKey = toneCurve ? 2.5f : 0.4f;
    if (kind == "KxTracerLVI") {
        // Windows of 16 points 8 apart in the full pass; the smoothing leaves a black border
        // of its radius.
        s.areaSampleStep = 8;
        s.filterRadius = 2;
        s.areaLightPoints = 256;
    }
    if (kind == "KxTracerGI") {
        // Photons from every point light, a smoothed and weighted indirect term, and the
        // exposure of the global-illumination converter (a larger value brightens).
        s.globalPhotons = 100;
        s.gatherSamples = 6;
        s.gatherSamplesCoherent = 4;
        s.filterRadius = 2;
        s.indirectWeight = 0.3f;
        s.exposure = 0.5f;
        s.brightnessKey = 0.4f;
    }
    if (kind == "KxTracerRadiosity") {
        // The radiosity converter's exposure darkens as it grows.
        s.exposure = 3;
    }
    return s;
}

}  // namespace kxrender
