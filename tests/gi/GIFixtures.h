#pragma once
// Scenes whose indirect light has a closed form, and the frames the two kinds render of them
// through the driver or alone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/gi/KxTracerGI.h"
#include "kxtrace/gi/KxTracerRadiosity.h"
#include "tracers/TracerFixtures.h"

namespace kxtest {

/// A closed box of side 10 (two triangles a wall) of grey `a`, seen from its centre.
inline void GreyBox(LitScene& s, float a, float emission = 0)
{
    s.triangles = Room(1, 0, 1);
    const int grey = s.world.AddMaterial({.red = a, .green = a, .blue = a, .emission = emission});
    std::vector<int> materials(s.triangles.size(), grey);
    s.world.AddObject(materials.data(), static_cast<int>(materials.size()));
    s.Build({5, 5, 5}, {0.3f, -0.2f, 1});
}

/// A sphere of radius `r` about the origin of `rings` x 2 `rings` quads, of grey `a`, seen
/// from its centre.
inline void GreySphere(LitScene& s, float a, double r, int rings)
{
    const double pi = 3.14159265358979;
    auto at = [&](int i, int j) {
        const double theta = pi * i / rings, phi = pi * j / rings;
        return KxVec3f{static_cast<float>(r * std::sin(theta) * std::cos(phi)), static_cast<float>(r * std::cos(theta)),
                       static_cast<float>(r * std::sin(theta) * std::sin(phi))};
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < 2 * rings; ++j) {
            const KxVec3f p00 = at(i, j), p01 = at(i, j + 1), p10 = at(i + 1, j), p11 = at(i + 1, j + 1);
            if (i > 0) s.triangles.push_back({p00, p01, p11});
            if (i + 1 < rings) s.triangles.push_back({p00, p11, p10});
        }
    const int grey = s.world.AddMaterial({.red = a, .green = a, .blue = a});
    std::vector<int> materials(s.triangles.size(), grey);
    s.world.AddObject(materials.data(), static_cast<int>(materials.size()));
    s.Build({0, 0, 0}, {0.2f, 0.1f, 1});
}

/// Renders `frame` with `threads` instances of `kind` through the driver, with the given
/// photon lights; returns RenderFrame's result.
inline int RenderThroughDriver(LitScene& s, const char* kind, TracerFrame& frame, int threads,
                               const std::vector<KxLight>& lights = {}, int refOrder = 0,
                               KxSceneObject* scene = nullptr)
{
    KxDriver driver;
    driver.CreateContext(kind, threads, kAffinityNone);
    driver.SetCamera(&s.camera);
    driver.SetEnvironment(&s.world);
    driver.SetLights(static_cast<int>(lights.size()), lights.data());
    driver.SetRefOrder(refOrder, 0);
    return driver.RenderFrame(frame.frame, scene ? scene : s.tree.get());
}

/// A white photon light of power 1 at p.
inline KxLight PhotonLight(KxVec3f p, int globalPhotons, int causticPhotons = 0)
{
    return {{p.x, p.y, p.z}, {1, 1, 1}, globalPhotons, causticPhotons, 0};
}

}  // namespace kxtest
