#pragma once
// What the host supplies around a scene so that every kind gives a good picture without
// options: the camera, the lights scaled to the scene, and the settings each kind needs.
#include <string>
#include <vector>

#include "kxrender/HostScene.h"
#include "kxrender/Options.h"

namespace kxrender {

/// The camera: the command line's eye, target and angle where given, else the scene's own
/// view, else one that frames the whole mesh from the front, a little from above and right.
/// `scale` is the factor the tree multiplies the mesh by: the default view frames the mesh
/// as the tree holds it.
View ChooseView(const HostScene& scene, const RenderOptions& options, float scale = 1);

/// The lights: one white shadow-casting point light per --light, bright enough to light
/// the scene's centre at about 1 and reaching all of it; else the scene's own lights; else a
/// key light above and left of the scene, a faint light at the camera and a square area
/// light above the scene, each scaled to the scene's size (the mesh times `scale`, as the
/// tree holds it). Default lights stand more than one unit away, beyond the distance under
/// which the light model stops falling off, but no more than 100 radii of the scene from it,
/// so that the shadows of a scene smaller than about a hundredth of a unit stay sharp.
HostLights ChooseLights(const HostScene& scene, const RenderOptions& options, const View& view, float scale = 1);

/// The factor by which the tree multiplies the mesh: the value of `scale` among the
/// command line's --set entries, read as the tree's build reads it; 1 when it is unset.
float TreeScale(const std::vector<std::string>& settings);

/// The world settings that the kinds and their converters read, with the host's defaults.
struct KindSettings {
    float brightnessKey = 0.4f;   ///< mean level, or bend of the tone curve
    float areaLightScale = 1.5f;  ///< switches area lights on; the white point of the tone curve
    int areaLightSamples = 3;     ///< strata per side of an area light's samples
    int areaSampleStep = 2;       ///< step through an area light's samples for visibility
    int lviReduction = 4;         ///< size reduction of the first visibility pass
    /// Sample points spread over each area light at least (0: as the scene has them): the
    /// visibility passes test windows of 16 points a step apart, so a light needs many more
    /// than 16 step to be seen at all.
    int areaLightPoints = 0;
    int filterRadius = 1;         ///< smoothing of visibility and indirect light
    int gatherSamples = 8;          ///< final-gather strata per side
    int gatherSamplesCoherent = 4;  ///< the same where a block's normals agree
    float exposure = 1;
    float indirectWeight = 1;
    int globalPhotons = 64;   ///< photons asked of each point light: n = min(4p, 2000) strata a side
    int causticPhotons = 64;
};

/// The settings for a kind, before the command line's --set entries.
KindSettings SettingsForKind(const std::string& kind);

}  // namespace kxrender
