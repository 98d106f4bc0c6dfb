#pragma once
// The occluder memory of the shadow rays: for every shadow-casting light (point lights, then
// spot lights) and every hit level of a path, the record that last blocked one of its rays.
// The occlusion kernel tests that record first for the light's next packet, so a shadow that
// covers many blocks is confirmed with one record test. It lives with the tracer instance on
// the heap (its size grows with the reflection order and the lights) and starts empty for
// every frame.
#include <algorithm>
#include <vector>

namespace kx {

/// One instance's occluder memory: a pair of ints per light and level, -1 while nothing has
/// blocked that light's rays at that level. Reset it before every frame.
class ShadowCache {
public:
    /// Levels beyond this share the last level's entries: occluder memory only speeds the
    /// shadow rays up, so a deep path need not take memory per level.
    static constexpr int kMaxLevels = 64;

    /// Empties the cache and sizes it for `levels` hit levels of `pointLights` point and
    /// `spotLights` spot lights: each entry a pair of ints, all -1 (no occluder).
    void Reset(int levels, int pointLights, int spotLights)
    {
        points = std::max(pointLights, 0);
        lightsPerLevel = points + std::max(spotLights, 0);
        levelCount = std::clamp(levels, 1, kMaxLevels);
        pairs.assign(static_cast<size_t>(2) * levelCount * lightsPerLevel, -1);
    }

    /// The occluder slot of point light k at hit level `level` (0 the primary hits).
    int* Point(int level, int k) { return Slot(level, k); }
    /// The occluder slot of spot light j at hit level `level`.
    int* Spot(int level, int j) { return Slot(level, points + j); }

private:
    int* Slot(int level, int light) { return &pairs[2 * (static_cast<size_t>(std::min(level, levelCount - 1)) * lightsPerLevel + light)]; }

    std::vector<int> pairs;
    int points = 0;
    int lightsPerLevel = 0;
    int levelCount = 1;
};

}  // namespace kx
