#pragma once
#include <string>
#include <vector>

#include "kxrender/Engine.h"
#include "kxrender/HostScene.h"
#include "kxrender/Staging.h"

namespace kxrender {

/// The world of one scene: its materials with their textures, the default object with its
/// per-triangle materials and texture mapping, its lights and settings; and the point
/// lights again as the records that a tracer's SetLights takes (photon-emitting lights).
class SceneWorld {
public:
    /// Materials, textures and the default object; rays that hit nothing see black.
    explicit SceneWorld(const HostScene& scene);
    SceneWorld(const SceneWorld&) = delete;
    SceneWorld& operator=(const SceneWorld&) = delete;

    /// The world the kinds shade with; it lives as long as this object.
    KxWorld& World() { return world_; }

    /// Fills the five light lists and the tracers' light records, with the photon counts of
    /// `settings`. Throws HostError for an area light the world refuses (no area).
    void SetLights(const HostLights& lights, const KindSettings& settings);
    /// The world settings for the kind.
    void ApplySettings(const KindSettings& settings);
    /// The command line's --set entries, in order: each becomes a named parameter of the
    /// world and of the process, and a world setting of the same name takes its value.
    /// Throws HostError naming the entry when a world setting's value is unusable.
    void ApplyCommandSettings(const std::vector<std::string>& settings);

    /// The point lights as SetLights records, in the order of the world's point lights; empty
    /// until SetLights. A kind that keeps the array (the viewer's) needs its own copy.
    const std::vector<KxLight>& TracerLights() const { return tracerLights_; }

private:
    KxWorld world_;
    std::vector<KxLight> tracerLights_;
};

}  // namespace kxrender
