#include "kxtrace/tracers/KxTracerLightVisibility.h"

#include <algorithm>
#include <cmath>

#include "kxworld/KxWorld.h"
#include "kxtrace/tracers/AreaVisibility.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/tracers/HitSurface.h"
#include "kxtrace/tracers/MaterialStage.h"
#include "kxtrace/tracers/ReflectionLevels.h"

namespace kx {
namespace {

/// A material whose emission exceeds this in magnitude lights itself: its colour is its
/// light, it is fully visible and it has no normal to smooth across.
constexpr float kSelfLit = 0.4f;

/// The reduced pass as the full pass reads it: level k's visibility of reduced pixel (x, y).
struct ReducedVisibility {
    const float* data = nullptr;
    int width = 0, height = 0, levels = 1;

    float At(int x, int y, int k) const
    {
        return data[static_cast<size_t>(y) * levels * width + static_cast<size_t>(x / 4) * 4 * levels + 4 * k + x % 4];
    }
};

/// The reduced frame in `aux`, when it is one of `levels` levels; none otherwise.
ReducedVisibility ReducedOf(const FrameBuffer* aux, int levels)
{
    if (!aux || !aux->data || aux->width <= 0 || aux->height <= 0 || aux->bytesPerPixel != 4 * levels) return {};
    return {static_cast<const float*>(aux->data), aux->width, aux->height, levels};
}

/// The mean reduced visibility of level k under the block at (x, y) of a width x height
/// frame, when the reduced 4 x 4 window lies inside the reduced frame; NaN otherwise.
float ReducedWindowMean(const ReducedVisibility& reduced, int x, int y, int width, int height, int k)
{
    if (!reduced.data) return NAN;
    const int xr = static_cast<int>(static_cast<long long>(x) * reduced.width / width);
    const int yr = static_cast<int>(static_cast<long long>(y) * reduced.height / height);
    if (!(xr + 4 < reduced.width && yr + 4 < reduced.height)) return NAN;
    float sum = 0;
    for (int row = yr; row < yr + 4; ++row)
        for (int column = xr; column < xr + 4; ++column) sum += reduced.At(column, row, k);
    return sum * 0.0625f;
}

/// One level's light and visibility into the records: V per pixel, from the reduced
/// window where it is uniformly 0 or 1, else from shadow rays.
void LightLevel(const KxWorld& world, const ReducedVisibility& reduced, const FrameBuffer& frame, int x, int y,
                int level, int q, const KxSurfBlock& surf, LightVisRecord (&records)[4], KxSSEIBlock& packet,
                const KxSceneObject& scene)
{
    Float4 value[4];
    AreaLightValue(world, surf, q, value);
    const float a = ReducedWindowMean(reduced, x, y, frame.width, frame.height, level);
    const bool uniform = a == 0.0f || a == 1.0f;
    for (int g = 0; g < 4; ++g) {
        LightVisRecord& r = records[g];
        alignas(16) float light[3][4], visibility[4];
        r.shade.lightR.Store(light[0]), r.shade.lightG.Store(light[1]), r.shade.lightB.Store(light[2]);
        r.visibility.Store(visibility);
        int selfLit = 0;
        // Pixel by pixel, rows outer: the order in which they draw their window starts.
        for (int l = 0; l < 4; ++l) {
            if (!((r.shade.mask.Bits() >> l) & 1)) continue;  // a path that ended sees nothing
            const float v = uniform ? a : AreaLightVisibility(world, PointOf(surf, g, l), q, -1, scene, packet);
            const KxWMaterial* m = r.shade.materials[l];
            if (m && std::fabs(m->emission) > kSelfLit) {
                light[0][l] = m->red, light[1][l] = m->green, light[2][l] = m->blue;
                visibility[l] = 1;
                selfLit |= 1 << l;
                continue;
            }
            // The primary level's light is weighted by the smoothed visibility later; the
            // reflected levels' by their own.
            const float s = v > 0 ? value[g][l] : 0.0f;
            const float added = level == 0 ? s : s * v;
            for (auto& channel : light) channel[l] += added;
            visibility[l] += v;
        }
        r.shade.lightR = Float4::Load(light[0]), r.shade.lightG = Float4::Load(light[1]),
        r.shade.lightB = Float4::Load(light[2]);
        r.visibility = Float4::Load(visibility);
        if (level == 0) {
            // The normal to smooth across: none for a miss (zero already) or a self-lit surface.
            const Mask4 own = ~Mask4::FromBits(selfLit);
            r.normalX = Keep(own, surf.normal[g].x), r.normalY = Keep(own, surf.normal[g].y),
            r.normalZ = Keep(own, surf.normal[g].z);
        }
        // Colour x light of the level, and the visibility so far where the level counts.
        ShadeRecord& shade = r.shade;
        shade.sumR += Keep(shade.mask, shade.colorR * shade.lightR);
        shade.sumG += Keep(shade.mask, shade.colorG * shade.lightG);
        shade.sumB += Keep(shade.mask, shade.colorB * shade.lightB);
        r.visibilitySum += Keep(shade.mask & (r.levelWeight > Float4::Zero()), r.visibility);
    }
}

/// The Vis record of the group at column x of row `row`: 32 bytes a pixel.
float* VisRecordAt(const FrameBuffer& frame, int x, int row)
{
    return reinterpret_cast<float*>(static_cast<char*>(frame.data) + (static_cast<size_t>(row) * frame.width + x) * 32);
}

/// The Vis record of group g.
void StoreVisRecord(float* out, const LightVisRecord& r)
{
    r.shade.sumR.Store(out), r.shade.sumG.Store(out + 4), r.shade.sumB.Store(out + 8);
    r.visibilitySum.Store(out + 12);
    r.normalX.Store(out + 16), r.normalY.Store(out + 20), r.normalZ.Store(out + 24);
    Float4::Zero().Store(out + 28);
}

}  // namespace
}  // namespace kx

using namespace kx;

void KxTracerLightVisibility::ShadeMaterialBlock(LightVisRecord* records, KxSSEIntersection* hits,
                                                 const KxSurfBlock& surf) const
{
    for (int g = 0; g < 4; ++g) {
        ShadeRecord& shade = records[g].shade;
        GroupTextures tex;
        LookUpByRecordIndex(*world, shade, hits[g], tex);
        MapTexture(shade, hits[g], tex, surf.duv[g]);
        shade.footprint = AsFloat(MipLevelsOf(shade.footprint));
        records[g].levelWeight = shade.weight;
        ColourNearestTexel(shade);
    }
}

int KxTracerLightVisibility::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    const char* kind = "KxTracerLightVisibility";
    if (!CanRunVisibilityPass(*this, frame, scene, kind)) return 0;
    const PrimaryRays rays = WholeFrameRays(*camera, frame);
    const int q = std::max(world->areaSampleStep, 1);  // a step below 1 would never advance
    const ReducedVisibility reduced = ReducedOf(frame.aux, RefOrder + 1);

    ForEachVisibilityBlock(instance, interleave, frame.width, frame.height, [&](int x, int y) {
        alignas(16) KxSSEIBlock primary, packet;
        alignas(16) KxSurfBlock surf;
        alignas(16) LightVisRecord records[4];
        // The primary surface, its differentials and materials.
        TracePrimaryBlock(rays, x, y, *scene, primary, surf);
        for (int g = 0; g < 4; ++g) {
            CopyRayPair(surf.diff[g], rays.ColumnStep(), rays.RowStep());
            CarryDifferentials(surf, g, HitDistances(primary.hit[g]), HitLanes(primary.hit[g]));
            LightVisRecord& r = records[g];
            InitShadeRecord(r.shade);
            r.visibility = r.visibilitySum = r.normalX = r.normalY = r.normalZ = Float4::Zero();
        }
        HitUVDifferentials(*scene, surf, primary.hit);
        ShadeMaterialBlock(records, primary.hit, surf);

        for (int level = 0;; ++level) {
            LightLevel(*world, reduced, frame, x, y, level, q, surf, records, packet, *scene);
            if (level == RefOrder) break;
            // The mirror level: live lanes only, their differentials carried along.
            Mask4 alive[4];
            for (int g = 0; g < 4; ++g) {
                ReflectDifferentials(surf.diff[g], surf.normal[g]);
                alive[g] = records[g].shade.mask;
            }
            ShootMirrorRays(surf, packet, alive, *scene);
            for (int g = 0; g < 4; ++g) {
                CarryDifferentials(surf, g, HitDistances(packet.hit[g]), HitLanes(packet.hit[g]));
                ClearLight(records[g].shade);
            }
            HitUVDifferentials(*scene, surf, packet.hit);
            ShadeMaterialBlock(records, packet.hit, surf);
        }
        for (int g = 0; g < 4; ++g) StoreVisRecord(VisRecordAt(frame, x, y + g), records[g]);
    });
    return 1;
}
