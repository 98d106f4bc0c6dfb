#include "kxtrace/tracers/LightModel.h"

#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/tracers/ShadowCache.h"
#include "kxtrace/tracers/ShadowPacket.h"
#include "kxtrace/tracers/WorldVector.h"

namespace kx {
namespace {

/// One light seen from the 16 points.
struct LightGeometry {
    KxSSEVec3f toPoint[4];  ///< V = P - L, from the light to the point
    Float4 distance[4];     ///< |V|, at least 1
    Float4 inverse[4];      ///< 1 / |V| where the light reaches the point, 0 elsewhere
    Mask4 reached[4];       ///< shaded and nearer than the range (and, for spots, in the cone)
};

/// Distances from the light at `position` and the lanes it reaches; false when none.
bool Reach(const KxSurfBlock& surf, const Mask4 (&shaded)[4], KxVec3f position, float range, LightGeometry& geo)
{
    const KxSSEVec3f light = Splat(position);
    const Float4 limit(range);
    int any = 0;
    for (int g = 0; g < 4; ++g) {
        const KxSSEVec3f v = surf.point[g] - light;
        // A light closer than 1 counts as 1 away, so the inverse-square factor stays at most 1.
        const Float4 d2 = Max(Dot(v, v), Float4(1.0f));
        const Float4 r = RSqrt(d2);
        geo.toPoint[g] = v;
        geo.distance[g] = d2 * r;
        // A NaN distance (a point at infinity) compares false: not reached.
        geo.reached[g] = shaded[g] & (geo.distance[g] < limit);
        geo.inverse[g] = Keep(geo.reached[g], r);
        any |= geo.reached[g].Bits();
    }
    return any != 0;
}

/// Narrows the reach to the cone of a spot light and returns the cone cosine per lane;
/// false when no lane is left.
bool Cone(const KxWLight& spot, LightGeometry& geo, Float4 (&cosine)[4])
{
    const KxSSEVec3f axis = Splat(ToVec(spot.spotDirection));
    int any = 0;
    for (int g = 0; g < 4; ++g) {
        cosine[g] = Dot(axis, geo.toPoint[g]) * geo.inverse[g];
        geo.reached[g] &= cosine[g] > Float4(spot.cosOuter);
        geo.inverse[g] = Keep(geo.reached[g], geo.inverse[g]);
        any |= geo.reached[g].Bits();
    }
    return any != 0;
}

/// Reached lanes on the viewer's side of the surface: light and eye on the same side.
void Facing(const KxSurfBlock& surf, const LightGeometry& geo, Mask4 (&facing)[4])
{
    for (int g = 0; g < 4; ++g)
        facing[g] = geo.reached[g] & (Dot(geo.toPoint[g], surf.normal[g]) * surf.ndotd[g] >= Float4::Zero());
}

/// Narrows `lit` to the lanes whose segment from the light to the point is free.
void TestShadows(const DirectLighting& lighting, KxSSEIBlock& shadow, KxVec3f position, const LightGeometry& geo,
                 int* occluderSlot, Mask4 (&lit)[4])
{
    shadow.group[0].org = Splat(position);  // every segment of the packet starts at the light
    for (int g = 0; g < 4; ++g) {
        shadow.group[g].dir = geo.toPoint[g];
        PresetSegments(shadow.hit[g], lit[g], Float4(1.0f));
    }
    AlignIdleLanes(shadow, lit);
    shadow.occluderCache = occluderSlot;
    lighting.scene.IntersectAnyBlock(shadow);
    for (int g = 0; g < 4; ++g) lit[g] &= FreeLanes(shadow.hit[g]);
}

/// The factors of the lit lanes: cosine, cone falloff, attenuation and fade. Every other lane
/// is 0 by select: its distance or cosine may be NaN, and a product would keep the NaN.
void AddLight(const KxWLight& light, const KxSurfBlock& surf, const LightGeometry& geo, const Mask4 (&lit)[4],
              const Float4* coneCosine, LightSums& sums)
{
    const KxWAttenuation& at = light.attenuation;
    const bool inverseSquare = at.quadratic == 1 && at.linear == 0 && at.constant == 0;
    const float fadeSpan = light.range - light.fadeStart;
    const Float4 fadeScale(fadeSpan != 0 ? 1.0f / fadeSpan : 0.0f);
    const float coneSpan = light.cosInner - light.cosOuter;
    const Float4 coneScale(coneSpan != 0 ? 1.0f / coneSpan : 0.0f);
    for (int g = 0; g < 4; ++g) {
        if (None(lit[g])) continue;
        const Float4 ri = geo.inverse[g], d = geo.distance[g];
        // |V.N| / |V| is the cosine between the normal and the direction to the light.
        Float4 f = Abs(Dot(geo.toPoint[g], surf.normal[g])) * ri;
        if (coneCosine && coneSpan != 0) {
            // The falloff across the cone's rim is a square, not a smooth step.
            const Float4 s = Min(Max((coneCosine[g] - Float4(light.cosOuter)) * coneScale, Float4::Zero()), Float4(1.0f));
            f *= s * s;
        }
        if (inverseSquare)
            f *= ri * ri;
        else
            f *= Rcp((Float4(at.quadratic) * d + Float4(at.linear)) * d + Float4(at.constant));
        if (fadeSpan != 0) f *= Min((Float4(light.range) - d) * fadeScale, Float4(1.0f));
        f = Keep(lit[g], f);
        ColourLanes& sum = sums.group[g];
        sum.r += Float4(light.colour.r) * f;
        sum.g += Float4(light.colour.g) * f;
        sum.b += Float4(light.colour.b) * f;
    }
}

/// A point light, or with `spot` a spot light, at `position`, tested for shadows through
/// `occluderSlot` when it casts them.
void ShadeLight(const DirectLighting& lighting, const KxWLight& light, KxVec3f position, bool spot,
                int* occluderSlot, const KxSurfBlock& surf, const Mask4 (&shaded)[4], KxSSEIBlock& shadow,
                LightSums& sums)
{
    LightGeometry geo;
    if (!Reach(surf, shaded, position, light.range, geo)) return;  // no point in range: no query
    Float4 cosine[4];
    if (spot && !Cone(light, geo, cosine)) return;
    Mask4 lit[4];
    Facing(surf, geo, lit);
    if (occluderSlot && light.castsShadow) TestShadows(lighting, shadow, position, geo, occluderSlot, lit);
    AddLight(light, surf, geo, lit, spot ? cosine : nullptr, sums);
}

}  // namespace

void AddDirectLight(const DirectLighting& lighting, int level, const KxSurfBlock& surf, const Mask4 (&shaded)[4],
                    KxSSEIBlock& shadow, LightSums& sums)
{
    const KxWorld& world = lighting.world;
    // Point lights, each with its own occluder memory.
    for (int k = 0; k < world.pointLightCount; ++k) {
        const KxWLight& light = world.pointLights[k];
        ShadeLight(lighting, light, ToVec(light.position), false, lighting.cache.Point(level, k), surf, shaded,
                   shadow, sums);
    }
    // Camera lights: at the eye, never shadowed.
    for (int k = 0; k < world.cameraLightCount; ++k)
        ShadeLight(lighting, world.cameraLights[k], lighting.cameraPosition, false, nullptr, surf, shaded, shadow,
                   sums);
    // Spot lights.
    for (int j = 0; j < world.spotLightCount; ++j) {
        const KxWLight& light = world.spotLights[j];
        ShadeLight(lighting, light, ToVec(light.position), true, lighting.cache.Spot(level, j), surf, shaded, shadow,
                   sums);
    }
}

}  // namespace kx
