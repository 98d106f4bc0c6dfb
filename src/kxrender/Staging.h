#pragma once
// What the host supplies around a scene so that every kind gives a good picture without
// options: the camera, the lights scaled to the scene, and the settings each kind needs.
#include <string>

#include "kxrender/HostScene.h"
#include "kxrender/Options.h"

namespace kxrender {

/// The camera: the command line's eye, target and angle where given, else the scene's own
/// view, else one that frames the whole mesh from the front, a little from above and right.
View ChooseView(const HostScene& scene, const RenderOptions& options);

/// The lights: one white shadow-casting point light per --light, bright enough to light
/// the scene's centre at about 1 and reaching all of it; else the scene's own lights; else a
/// key light above and left of the scene, a faint light at the camera and a square area
/// light above the scene, each scaled to the scene's size. Default lights stand more than
/// one unit away, beyond the distance under which the light model stops falling off.
HostLights ChooseLights(const HostScene& scene, const RenderOptions& options, const View& view);

/// The world settings that the kinds and their converters read, with the host's defaults.
struct KindSettings {
    float brightnessKey = 0.4f;   ///< mean level, or bend of the tone curve
    float areaLightScale = 1.5f;  ///< switches area lights on; the white point of the tone curve
    int areaLightSamples = 3;     ///< strata per side of an area light's samples
    int areaSampleStep = 2;       ///< step through an area light's samples for visibility
    int lviReduction = 4;         ///< size reduction of the first visibility pass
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
