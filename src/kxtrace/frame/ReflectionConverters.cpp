// The converters of the mirror kinds: the light of every reflection level times the colour of
// the surface it fell on, weighted by how much of that surface the earlier mirrors pass on,
// summed per pixel and scaled by the frame's mean.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "kxworld/KxWorld.h"
#include "kxtrace/framework/KxTracer.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/MipTexels.h"
#include "kxtrace/frame/PixelPacker.h"
#include "kxtrace/frame/TextureCoordinates.h"

namespace kx::frame {
namespace {

/// The share of a level that a missing or untextured material passes on to the next.
constexpr float kUntexturedLevelWeight = 0.5f;
/// A pixel's combined colour is scaled so that the frame's mean component shows at 1/6,
/// that is its mean of R + G + B at one half.
constexpr double kMeanShare = 0.5;
/// The surface of a triangle without a material in the plane converter: grey, no mirror.
const KxWMaterial kNoMaterial{.red = 0.5f, .green = 0.5f, .blue = 0.5f};

int ReflectionsOf(const KxTracer* tracer) { return tracer ? std::max(tracer->GetReflections(), 0) : 0; }

/// One pixel's combined colour, as the group converter stores it: R, G, B, 0.
struct PixelRecord {
    float r = 0, g = 0, b = 0, unused = 0;
};
static_assert(sizeof(PixelRecord) == 16);

/// Adds level `light` x the colour of the material of triangle `t` at (u, v), weighted by
/// `weight`, and returns the factor that the level passes on.
float AddLevel(const KxWorld& world, int t, float u, float v, const float (&light)[3], float weight, bool first,
               PixelRecord& record)
{
    const KxWMaterial* m = world.GetMaterial(t);
    KxWSpectrum c{1, 1, 1};
    float passOn = kUntexturedLevelWeight;
    if (!m) {
        // A missing material's light counts as it is, after the first level only when every
        // component is >= 0: a NaN component leaves the level out too.
        if (!first && !(light[0] >= 0 && light[1] >= 0 && light[2] >= 0)) return passOn;
    } else if (ImageOf(*m)) {
        c = TextureColourAt(world, *m, t, u, v);
        passOn = m->reflectivity;
    } else {
        c = {m->red, m->green, m->blue};
    }
    record.r += weight * light[0] * c.r;
    record.g += weight * light[1] * c.g;
    record.b += weight * light[2] * c.b;
    return passOn;
}

/// The combined colours of group k's four pixels from its levels, level 0 first.
void CombineGroup(const KxWorld& world, const LitHitGroup* levels, int levelCount, PixelRecord (&records)[4])
{
    for (int lane = 0; lane < 4; ++lane) {
        PixelRecord record;
        float weight = 1;
        for (int k = 0; k < levelCount; ++k) {
            const LitHitGroup& level = levels[k];
            const float light[3] = {level.r[lane], level.g[lane], level.b[lane]};
            weight *= AddLevel(world, level.t[lane], level.u[lane], level.v[lane], light, weight, k == 0, record);
        }
        records[lane] = record;
    }
}

/// A finite, non-negative component as the frame's sum counts it; anything else is 0.
double Counted(float c) { return c >= 0 && std::isfinite(c) ? static_cast<double>(c) : 0.0; }

/// The divisor that shows the frame's mean component at 1/6: sum / (0.5 W H), in double.
float MeanDivisor(double sum, int width, int height)
{
    return static_cast<float>(sum / (kMeanShare * static_cast<double>(PixelCount(width, height))));
}

/// One block of the plane converter: up to 4 rows of one group column, 16 pixels.
struct PlaneBlock {
    int rows = 4;        ///< rows of the block inside the frame: fewer than 4 at the bottom of a
                         ///< frame whose height is no multiple of 4
    float sum[3][4][4];  ///< [channel][row][lane]: the combined colour so far
    float weight[4][4];  ///< the product of the reflectivities before the current level
};

/// What the plane converter knows of one pixel's hit at the current level.
struct PlaneHit {
    const KxWMaterial* material = &kNoMaterial;
    int triangle = -1;
    float s = 0, t = 0;                ///< texture coordinates; 0 where untextured
    float texelsS = 0, texelsT = 0;    ///< level-0 size of the texture; 0 where untextured
};

/// The hits of one group row: one material lookup when its four triangles agree.
void LookUpRow(const KxWorld& world, const LitHitGroup& group, PlaneHit (&hits)[4])
{
    const bool one = group.t[0] == group.t[1] && group.t[0] == group.t[2] && group.t[0] == group.t[3];
    for (int lane = 0; lane < 4; ++lane) {
        PlaneHit& h = hits[lane];
        h.triangle = group.t[lane];
        const KxWMaterial* m = one && lane > 0 ? hits[0].material : world.GetMaterial(h.triangle);
        h.material = m ? m : &kNoMaterial;
        if (const KxWMipMapImage* image = ImageOf(*h.material)) {
            const TexturePoint at = DefaultObjectTexturePoint(world, h.triangle, group.u[lane], group.v[lane]);
            h.s = at.s, h.t = at.t;
            h.texelsS = static_cast<float>(image->levels[0]->width), h.texelsT = static_cast<float>(image->levels[0]->height);
        }
    }
}

/// The squared texel distance between two hits on the same triangle, 0 across triangles.
/// Horizontal pairs scale each coordinate by its own texture size; vertical pairs take the
/// upper pixel's size for both.
float HorizontalFootprint(const PlaneHit& a, const PlaneHit& b)
{
    if (a.triangle != b.triangle) return 0;
    const float ds = a.s * a.texelsS - b.s * b.texelsS, dt = a.t * a.texelsT - b.t * b.texelsT;
    return ds * ds + dt * dt;
}

float VerticalFootprint(const PlaneHit& upper, const PlaneHit& lower)
{
    if (upper.triangle != lower.triangle) return 0;
    const float ds = (upper.s - lower.s) * upper.texelsS, dt = (upper.t - lower.t) * upper.texelsT;
    return ds * ds + dt * dt;
}

/// The squared footprint of pixel (row, lane) of the block: the larger of its distances to
/// its right neighbour (the last lane to its left one) and to the row below (the last row of
/// the block takes the pair above it).
float Footprint(const PlaneHit (&hits)[4][4], int rows, int row, int lane)
{
    const float across = HorizontalFootprint(hits[row][lane], hits[row][lane < 3 ? lane + 1 : 2]);
    float down = 0;
    if (row + 1 < rows)
        down = VerticalFootprint(hits[row][lane], hits[row + 1][lane]);
    else if (rows >= 2)
        down = VerticalFootprint(hits[rows - 2][lane], hits[rows - 1][lane]);
    return std::max(across, down);
}

/// The surface colour of a hit: the material's, or its texture's nearest texel on the mip
/// level of the footprint.
void SurfaceColour(const PlaneHit& hit, float footprint, float (&rgb)[3])
{
    const KxWMaterial& m = *hit.material;
    rgb[0] = m.red, rgb[1] = m.green, rgb[2] = m.blue;
    if (const KxWMipMapImage* image = ImageOf(m))
        NearestTexel(*image, hit.s, hit.t, MipLevelsOf(kx::Float4(footprint))[0], rgb);
}

/// Adds plane `level`'s light at the block into its sums; misses are cleared in the plane first.
void AddPlaneLevel(const KxWorld& world, std::span<LitHitGroup> planes, const LevelPlanes& layout, int level, int x,
                   int y, PlaneBlock& block)
{
    PlaneHit hits[4][4];
    LitHitGroup* rows[4];
    for (int row = 0; row < block.rows; ++row) {
        LitHitGroup& group = planes[layout.GroupAt(level, y + row, x)];
        const kx::Mask4 missed = group.t == kx::Int4(-1);
        group.r = Select(missed, kx::Float4::Zero(), group.r);
        group.g = Select(missed, kx::Float4::Zero(), group.g);
        group.b = Select(missed, kx::Float4::Zero(), group.b);
        LookUpRow(world, group, hits[row]);
        rows[row] = &group;
    }
    for (int row = 0; row < block.rows; ++row)
        for (int lane = 0; lane < 4; ++lane) {
            float c[3];
            SurfaceColour(hits[row][lane], Footprint(hits, block.rows, row, lane), c);
            const float light[3] = {rows[row]->r[lane], rows[row]->g[lane], rows[row]->b[lane]};
            float& w = block.weight[row][lane];
            for (int ch = 0; ch < 3; ++ch) block.sum[ch][row][lane] += w * (c[ch] * light[ch]);
            w *= hits[row][lane].material->reflectivity;
        }
}

/// Stores the block's sums in plane 0's R, G, B and returns their finite total.
double StoreBlock(std::span<LitHitGroup> planes, const LevelPlanes& layout, int x, int y, const PlaneBlock& block)
{
    double total = 0;
    for (int row = 0; row < block.rows; ++row) {
        LitHitGroup& group = planes[layout.GroupAt(0, y + row, x)];
        group.r = kx::Float4::LoadUnaligned(block.sum[0][row]);
        group.g = kx::Float4::LoadUnaligned(block.sum[1][row]);
        group.b = kx::Float4::LoadUnaligned(block.sum[2][row]);
        for (int lane = 0; lane < 4; ++lane) {
            const float rgb = block.sum[0][row][lane] + block.sum[1][row][lane] + block.sum[2][row][lane];
            if (std::isfinite(rgb)) total += static_cast<double>(rgb);
        }
    }
    return total;
}

}  // namespace
}  // namespace kx::frame

void UpdateFrameLightSpecular(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    if (!source.data) return;
    const int levelCount = ReflectionsOf(tracer) + 1;
    const std::size_t groupCount = PixelCount(source.width, source.height) / 4;
    auto* inputs = static_cast<const LitHitGroup*>(source.data);
    auto* records = static_cast<PixelRecord*>(source.data);

    // Combine each group's levels. Its four records, 64 bytes, may fall on its own inputs,
    // never on a later group's: read the whole group first.
    double sum = 0;
    for (std::size_t k = 0; k < groupCount; ++k) {
        PixelRecord group[4];
        CombineGroup(world, inputs + k * levelCount, levelCount, group);
        for (int lane = 0; lane < 4; ++lane) {
            records[4 * k + lane] = group[lane];
            sum += Counted(group[lane].r) + Counted(group[lane].g) + Counted(group[lane].b);
        }
    }

    const kx::Float4 d(MeanDivisor(sum, source.width, source.height));
    WriteDisplayLinear(destination, groupCount, [&](std::size_t k) {
        const PixelRecord* p = records + 4 * k;
        const kx::Float4 r(p[0].r, p[1].r, p[2].r, p[3].r), g(p[0].g, p[1].g, p[2].g, p[3].g),
            b(p[0].b, p[1].b, p[2].b, p[3].b);
        return PackUnitColour(Saturate(r / d), Saturate(g / d), Saturate(b / d));
    });
}

void UpdateFrameLtSpecular(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    std::span<LitHitGroup> plane0 = GroupsOf<LitHitGroup>(source);
    if (plane0.empty()) return;
    const int levelCount = ReflectionsOf(tracer) + 1;
    const LevelPlanes layout(source.width, source.height);
    // Every level's plane, level 0 first.
    const std::span<LitHitGroup> planes(plane0.data(), layout.planeGroups * static_cast<std::size_t>(levelCount));

    // Block by block: every level of the block's 16 pixels, then their sums into plane 0.
    double total = 0;
    for (int y = 0; y < source.height; y += 4)
        for (int x = 0; x + 4 <= source.width; x += 4) {
            PlaneBlock block;
            block.rows = std::min(4, source.height - y);
            std::fill(&block.sum[0][0][0], &block.sum[0][0][0] + 48, 0.0f);
            std::fill(&block.weight[0][0], &block.weight[0][0] + 16, 1.0f);
            for (int k = 0; k < levelCount; ++k) AddPlaneLevel(world, planes, layout, k, x, y, block);
            total += StoreBlock(planes, layout, x, y, block);
        }

    // The frame's mean of R + G + B shows at one half. A NaN product (0 x infinity in a black
    // frame) shows 0.
    const kx::Float4 s(static_cast<float>(kMeanShare * static_cast<double>(PixelCount(source.width, source.height)) / total));
    WriteDisplayLinear(destination, layout.planeGroups, [&](std::size_t k) {
        const LitHitGroup& group = planes[k];
        return PackUnitColour(Saturate(group.r * s), Saturate(group.g * s), Saturate(group.b * s));
    });
}
