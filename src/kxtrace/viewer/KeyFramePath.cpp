#include "kxtrace/viewer/KeyFramePath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kxtrace/common/Lanes.h"

namespace kx::viewer {

namespace {

/// |v| as x r with r the refined reciprocal square root of x = |v|^2; a zero vector gives 0.
float Length(const KxVec3f& v)
{
    const float x = Dot(v, v);
    if (x == 0) return 0;
    return x * RSqrt(Float4(x))[0];
}

bool IsDataLine(const std::string& line)
{
    return !line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-' || line[0] == '+');
}

/// The uniform Catmull-Rom spline through b (t = 0) and c (t = 1).
float CatmullRom(float a, float b, float c, float d, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
}

}  // namespace

std::string KeyFrameLine(const KxVec3f& p, const KxVec3f& d, const KxVec3f& u, float brightness)
{
    char line[512];
    std::snprintf(line, sizeof line, "%f %f %f %f %f %f %f %f %f %f\n", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                  static_cast<double>(d.x), static_cast<double>(d.y), static_cast<double>(d.z), static_cast<double>(u.x), static_cast<double>(u.y), static_cast<double>(u.z), static_cast<double>(brightness));
    return line;
}

std::vector<KeyFrame> ParseKeyFrames(const std::string& text)
{
    std::vector<KeyFrame> frames;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!IsDataLine(line)) continue;
        KeyFrame k;
        const char* p = line.c_str();
        bool finite = true;
        for (float& v : k.value) {
            char* end = nullptr;
            v = std::strtof(p, &end);
            if (end == p) v = 0;  // a number that does not parse reads as 0
            finite = finite && std::isfinite(v);
            // Reading goes on after the next space, so one bad number costs only itself.
            const char* space = std::strchr(end, ' ');
            p = space ? space + 1 : end + std::strlen(end);
        }
        if (finite) frames.push_back(k);
    }
    return frames;
}

std::vector<KeyFrame> ReadKeyFrames(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return ParseKeyFrames(text);
}

float ArcLength(const KeyFrame& a, const KeyFrame& b)
{
    return Length(b.Position() - a.Position()) + Length(b.Direction() - a.Direction()) + Length(b.Up() - a.Up());
}

KeyFramePath::KeyFramePath(std::vector<KeyFrame> frames, int framesParam, float& brightness)
    : frames_(std::move(frames)), framesParam_(framesParam)
{
    if (frames_.empty()) return;
    brightness = frames_[0].Brightness();
    float length = 0;
    for (size_t i = 1; i < frames_.size(); ++i) {
        brightness = std::min(brightness, frames_[i].Brightness());
        length += ArcLength(frames_[i - 1], frames_[i]);
        if (s1_ < 0) s1_ = length;  // the first segment's length
    }
    // At least one frame, so that a negative count cannot fly backwards for ever.
    step_ = length / static_cast<float>(std::max(framesParam, 1));
    if (!std::isfinite(step_)) step_ = 0;
    // The first key frame doubled as the leading control point; with only two key frames the
    // trailing one repeats the last.
    p_[0] = p_[1] = frames_[0];
    p_[2] = frames_.size() > 1 ? frames_[1] : frames_[0];
    p_[3] = frames_.size() > 2 ? frames_[2] : p_[2];
    next_ = 3;
}

bool KeyFramePath::NextSegment()
{
    s0_ = s1_;
    p_[0] = p_[1], p_[1] = p_[2], p_[2] = p_[3];
    s1_ += ArcLength(p_[1], p_[2]);
    if (next_ >= frames_.size()) return false;
    p_[3] = frames_[next_++];
    return true;
}

KeyFramePath::Step KeyFramePath::Advance(int frameCounter, Pose& pose)
{
    if (step_ == 0) return framesParam_ < frameCounter ? Step::kEnded : Step::kHeld;
    s_ += step_;
    while (s_ >= s1_)
        if (!NextSegment()) return Step::kEnded;
    const float t = (s_ - s0_) / (s1_ - s0_);
    float q[9];
    for (int i = 0; i < 9; ++i) q[i] = CatmullRom(p_[0].value[i], p_[1].value[i], p_[2].value[i], p_[3].value[i], t);
    pose = {{q[0], q[1], q[2]}, {q[3], q[4], q[5]}, {q[6], q[7], q[8]}};
    return Step::kMoved;
}

}  // namespace kx::viewer
