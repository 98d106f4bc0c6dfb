#pragma once
// The world settings that the frame output reads, in one place.
class KxWorld;

namespace kx::frame {

/// The world settings of the frame output, read once per call.
struct FrameSettings {
    float exposure = 1;        ///< the exposure factor's divisor; the noise amplitude's factor
    float frameCount = 1;      ///< frames accumulated in the buffer: the world's `averageCount`
    float noiseAmplitude = 0;  ///< factor of the noise amplitude
    float brightnessKey = 0;   ///< level of the frame's mean, or the bend of the tone curve
    float whiteLevel = 0;      ///< when above 0, the luminance shown as white by the tone curve
};

/// The world's settings. An `averageCount` that is not a positive finite number reads as 1,
/// since dividing by it would show every lit pixel white or every pixel black.
FrameSettings FrameSettingsOf(const KxWorld& world);

}  // namespace kx::frame
