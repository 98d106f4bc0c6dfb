#pragma once
// Camera paths through key frames: a text file of camera lines, flown along a uniform
// Catmull-Rom spline at constant arc-length speed.
#include <cstdio>
#include <string>
#include <vector>

#include "kxtrace/common/Export.h"
#include "kxtrace/common/KxVec3.h"

namespace kx::viewer {

/// One camera line: position, direction, up vector (as the viewer holds it) and the frame's
/// brightness scale.
struct KeyFrame {
    float value[10] = {};

    KxVec3f Position() const { return {value[0], value[1], value[2]}; }
    KxVec3f Direction() const { return {value[3], value[4], value[5]}; }
    KxVec3f Up() const { return {value[6], value[7], value[8]}; }
    float Brightness() const { return value[9]; }
};

/// The line "%f %f %f %f %f %f %f %f %f %f\n" of a key frame.
std::string KeyFrameLine(const KxVec3f& position, const KxVec3f& direction, const KxVec3f& up, float brightness);

/// The key frames of a file's text: every line whose first character is a digit, '-' or
/// '+', read whole, its numbers separated by spaces. A number that does not parse, or is
/// missing, reads as 0, and reading goes on after the next space. Lines with a number that
/// is not finite are skipped, as are all other lines.
KX_API std::vector<KeyFrame> ParseKeyFrames(const std::string& text);
/// ParseKeyFrames of a whole open file, read from its start.
std::vector<KeyFrame> ReadKeyFrames(std::FILE* file);

/// The arc length between two key frames: the Euclidean lengths of the differences of the
/// positions, the directions and the up vectors, added.
KX_API float ArcLength(const KeyFrame& a, const KeyFrame& b);

/// A flight along key frames. The path runs from the first key frame to the last but one;
/// the first is doubled as the leading control point, and the last serves as the trailing one.
class KX_API KeyFramePath {
public:
    /// Where the camera is after a step.
    struct Pose {
        KxVec3f position, direction, up;  ///< direction and up not yet normalised
    };
    enum class Step { kMoved, kHeld, kEnded };

    /// Prepares the flight over `frames` in `framesParam` frames (at least 1). `brightness`
    /// becomes the smallest brightness of all key frames (unchanged without key frames).
    KeyFramePath(std::vector<KeyFrame> frames, int framesParam, float& brightness);

    /// The next frame's pose. kHeld: the path has no length, the camera stays; kEnded: the
    /// flight is over (for a path without length, once frameCounter passes framesParam).
    Step Advance(int frameCounter, Pose& pose);

    float StepLength() const { return step_; }

private:
    bool NextSegment();

    std::vector<KeyFrame> frames_;
    size_t next_ = 0;  ///< the key frame that becomes P3 next
    KeyFrame p_[4];
    float s_ = 0, s0_ = 0, s1_ = -1, step_ = 0;
    int framesParam_;
};

}  // namespace kx::viewer
