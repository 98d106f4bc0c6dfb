#pragma once
#include <limits>
#include <vector>

#include "kxworld/Export.h"
#include "kxworld/KxWBasics.h"

/// The light record of a tracer's SetLights array: a point light that emits photons.
struct KxLight {
    KxWVec3f position;
    KxWSpectrum power;       ///< R, G, B; a photon's power is its colour times this
    int globalPhotons = 0;   ///< global photons asked of the light; <= 0 emits none
    int causticPhotons = 0;  ///< caustic photons asked of the light; <= 0 emits none
    int reserved = 0;        ///< not read
};
static_assert(sizeof(KxLight) == 36, "a light record is nine words");

/// Distance attenuation: the light at distance d is scaled by 1 / (quadratic d^2 + linear d
/// + constant). The default (1, 0, 0) is the inverse square, which the light model takes on
/// a path of its own.
struct KxWAttenuation {
    float quadratic = 1, linear = 0, constant = 0;
};

/// A point, camera or spot light of the world's lists pointLights, cameraLights, spotLights.
/// The defaults are a white shadow-casting light with inverse-square fall-off that reaches
/// everywhere (range and fadeStart both FLT_MAX: their difference is 0, meaning no fade).
struct KXW_API KxWLight {
    KxWVec3f position;                         ///< not read for camera lights
    KxWSpectrum colour = {1, 1, 1};
    KxWVec3f spotDirection = {0, -1, 0};       ///< unit axis of the cone, into the lit region
    float cosInner = 1;                        ///< cosine of the full-strength half-angle
    float cosOuter = 0;                        ///< cosine of the half-angle beyond which nothing
    KxWAttenuation attenuation;
    bool castsShadow = true;                   ///< point and spot lights: occlusion is tested
    float fadeStart = std::numeric_limits<float>::max();  ///< distance from which the light fades out
    float range = std::numeric_limits<float>::max();      ///< no light reaches this distance or more

    /// A point light at `position`.
    static KxWLight Point(KxWVec3f position, KxWSpectrum colour);
    /// A spot light at `position` shining along `direction` (any length but 0; it is
    /// normalised), full inside the half-angle `innerRadians`, nothing beyond `outerRadians`.
    static KxWLight Spot(KxWVec3f position, KxWSpectrum colour, KxWVec3f direction, float innerRadians,
                         float outerRadians);
};

/// A line light of the world's lineLights: a Lambertian segment from endA to endB.
struct KxWLineLight {
    KxWSpectrum colour = {1, 1, 1};
    KxWVec3f endA, endB;
    float angleStep = 0.1f;   ///< fraction of a half turn that one sampled range may span
    float changeRate = 0.1f;  ///< visibility changes per sample above which a range is refined
    int samples = 64;         ///< shadow samples for the whole segment
};

/// A triangular area light of the world's areaLights. KxWorld::AddAreaLight fills every
/// field from the corners; samplePoints then belong to the world.
struct KXW_API KxWAreaLight {
    const KxWVec3f* samplePoints = nullptr;  ///< points spread evenly over the triangle
    int sampleCount = 0;
    KxWVec3f corners[3];
    float intensity = 1;               ///< grey intensity, added to each of R, G, B
    float refinementThreshold = 0.05f; ///< first threshold of the adaptive passes; doubles each pass
    KxWVec3f lightNormal;              ///< unit normal of the lit side: corners counter-clockwise seen from it
    KxWVec3f centre;                   ///< the centroid

    /// Sets the corners, the normal and the centre. False, and nothing changed, for a corner
    /// that is not finite or a triangle of no area.
    bool SetTriangle(KxWVec3f corner0, KxWVec3f corner1, KxWVec3f corner2);
};

/// `count` points spread evenly over the triangle (a, b, c), in an order in which every
/// run, and every subsequence of a fixed stride, is itself spread evenly: an additive
/// low-discrepancy sequence on the unit square, folded onto the triangle by the square-root
/// map. Empty for count <= 0.
KXW_API std::vector<KxWVec3f> SpreadOverTriangle(KxWVec3f a, KxWVec3f b, KxWVec3f c, int count);
