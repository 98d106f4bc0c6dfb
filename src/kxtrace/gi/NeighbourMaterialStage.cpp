#include "kxtrace/gi/NeighbourMaterialStage.h"

#include "kxworld/KxWorld.h"
#include "kxtrace/frame/TextureCoordinates.h"
#include "kxtrace/tracers/MaterialStage.h"
#include "kxtrace/tracers/ShadeRecord.h"

namespace kx::gi {
namespace {

/// The per-lane inputs of a block, gathered lane by lane: lane 4g + l.
struct BlockTextures {
    float s[16], t[16];           ///< texture coordinates
    float width[16], height[16];  ///< level-0 size of the lane's image; 0 without one
    int id[16];
};

/// Materials, texture coordinates and texel sizes of group g.
void LookUpGroup(const KxWorld& world, MaterialSource source, ShadeRecord& record, KxSSEIntersection& hit, int g,
                 BlockTextures& tex)
{
    // Misses, and for the radiosity kind the lanes whose path has ended, which shade as misses.
    Int4 id = Int4::Load(hit.id);
    if (source == MaterialSource::HitObject) {
        id = Select(record.mask, id, Int4(-1));
        id.Store(hit.id);
    }
    ClearMissedLanes(record, id == Int4(-1));

    const bool byObject = source == MaterialSource::HitObject;
    const bool oneTriangle = hit.id[0] == hit.id[1] && hit.id[0] == hit.id[2] && hit.id[0] == hit.id[3] &&
                             (!byObject || (hit.obj[0] == hit.obj[1] && hit.obj[0] == hit.obj[2] && hit.obj[0] == hit.obj[3]));
    for (int l = 0; l < 4; ++l) {
        const int k = 4 * g + l;
        const int triangle = hit.id[l], object = byObject ? hit.obj[l] : -1;
        if (l > 0 && oneTriangle) {
            record.materials[l] = record.materials[0];
            tex.s[k] = tex.s[k - l], tex.t[k] = tex.t[k - l], tex.width[k] = tex.width[k - l], tex.height[k] = tex.height[k - l];
            tex.id[k] = triangle;
            continue;
        }
        const KxWMaterial* found = byObject && triangle != -1 ? world.GetMaterial(triangle, object) : world.GetMaterial(triangle);
        const KxWMaterial& m = MaterialOrDefault(found);
        record.materials[l] = &m;
        frame::TexturePoint corner[3];
        const KxWMipMapImage* image = ImageOf(m);
        tex.id[k] = triangle;
        tex.s[k] = tex.t[k] = tex.width[k] = tex.height[k] = 0;
        if (!image || triangle == -1 || !frame::TriangleTextureCorners(world, object, triangle, corner)) continue;
        // u weights corner 0, v corner 1, the rest corner 2.
        const float u = hit.u[l], v = hit.v[l];
        tex.s[k] = corner[2].s + (corner[0].s - corner[2].s) * u + (corner[1].s - corner[2].s) * v;
        tex.t[k] = corner[2].t + (corner[0].t - corner[2].t) * u + (corner[1].t - corner[2].t) * v;
        tex.width[k] = static_cast<float>(image->levels[0]->width);
        tex.height[k] = static_cast<float>(image->levels[0]->height);
    }
    record.texS = Float4(tex.s[4 * g], tex.s[4 * g + 1], tex.s[4 * g + 2], tex.s[4 * g + 3]);
    record.texT = Float4(tex.t[4 * g], tex.t[4 * g + 1], tex.t[4 * g + 2], tex.t[4 * g + 3]);
}

/// The squared texel footprints of the block: the larger of the step to the next pixel of
/// the row (lane 3 measures to lane 2) and the step to the pixel below (row 3 takes row 2's),
/// each 0 where the two pixels lie on different triangles.
void NeighbourFootprints(const BlockTextures& tex, ShadeRecord* records)
{
    for (int g = 0; g < 4; ++g) {
        alignas(16) float f[4];
        for (int l = 0; l < 4; ++l) {
            const int k = 4 * g + l, across = 4 * g + (l < 3 ? l + 1 : 2);
            float h = 0, v = 0;
            if (tex.id[k] == tex.id[across]) {
                const float ds = tex.s[across] * tex.width[across] - tex.s[k] * tex.width[k];
                const float dt = tex.t[across] * tex.height[across] - tex.t[k] * tex.height[k];
                h = ds * ds + dt * dt;
            }
            const int row = g < 3 ? g : 2, top = 4 * row + l, below = top + 4;
            if (tex.id[top] == tex.id[below]) {
                const float ds = (tex.s[below] - tex.s[top]) * tex.width[top];
                const float dt = (tex.t[below] - tex.t[top]) * tex.height[top];
                v = ds * ds + dt * dt;
            }
            // A NaN step leaves the other one: the level stays finite where either is.
            f[l] = h > v ? h : v;
        }
        records[g].footprint = AsFloat(MipLevelsOf(Float4::Load(f)));
    }
}

/// Each lane's surface colour on its mip level, into the record's colour and weights.
void ColourGroup(ShadeRecord& record, ColourLanes* channel)
{
    if (!channel) {
        ColourNearestTexel(record);
        return;
    }
    alignas(16) float colour[3][4];
    alignas(16) float reflectivity[4];
    LaneSurfaces(record, colour, reflectivity);
    // Per-channel path weights: the weight becomes the weighted colour itself.
    channel->r = record.colorR = Float4::Load(colour[0]) * channel->r;
    channel->g = record.colorG = Float4::Load(colour[1]) * channel->g;
    channel->b = record.colorB = Float4::Load(colour[2]) * channel->b;
    record.weight *= Float4::Load(reflectivity);
}

}  // namespace

void ShadeFromNeighbours(const KxWorld& world, MaterialSource source, ShadeRecord* records, KxSSEIntersection* hits,
                         ColourLanes* channelWeights)
{
    BlockTextures tex;
    for (int g = 0; g < 4; ++g) LookUpGroup(world, source, records[g], hits[g], g, tex);
    NeighbourFootprints(tex, records);
    for (int g = 0; g < 4; ++g) ColourGroup(records[g], channelWeights ? &channelWeights[g] : nullptr);
}

}  // namespace kx::gi
