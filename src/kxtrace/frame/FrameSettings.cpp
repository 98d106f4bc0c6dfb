/*
 * Snapshots five world fields for one call, passing all but the frame count through unchecked.
 */
#include "kxtrace/frame/FrameSettings.h"

#include <cmath>

#include "kxworld/KxWorld.h"

namespace kx::frame {

FrameSettings FrameSettingsOf(const KxWorld& world)
{
    FrameSettings settings;
    settings.exposure = world.exposure;
    // The comparison already fails for NaN, 0 and negatives; isfinite adds infinity. So 16 stays
    // 16, while -2 gives 1.
    settings.frameCount = world.averageCount > 0 && std::isfinite(world.averageCount) ? world.averageCount : 1.0f;
    settings.noiseAmplitude = world.noiseAmplitude;
    settings.brightnessKey = world.brightnessKey;
    settings.whiteLevel = world.areaLightScale;
    return settings;
}

}  // namespace kx::frame
