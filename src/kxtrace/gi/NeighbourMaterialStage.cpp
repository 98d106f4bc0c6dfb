#include "kxtrace/gi/NeighbourMaterialStage.h"

#include "kxtrace/tracers/MaterialStage.h"
#include "kxtrace/tracers/ShadeRecord.h"

namespace kx::gi {
namespace {

/// The squared texel footprints of the block, from each lane's own texture coordinates: the
/// larger of the step to the next pixel of the row (lane 3 measures to lane 2) and the step
/// to the pixel below (row 3 takes row 2's), each 0 where the two pixels lie on different
/// triangles. The horizontal step scales each pixel by its own image, the vertical one both
/// by the upper row's.
void NeighbourFootprints(ShadeRecord* records, const KxSSEIntersection* hits, const GroupTextures* tex)
{
    alignas(16) float s[4][4], t[4][4];
    for (int g = 0; g < 4; ++g) records[g].texS.Store(s[g]), records[g].texT.Store(t[g]);
    for (int g = 0; g < 4; ++g) {
        alignas(16) float f[4];
        const int row = g < 3 ? g : 2;
        for (int l = 0; l < 4; ++l) {
            const int n = l < 3 ? l + 1 : 2;
            float across = 0, down = 0;
            if (hits[g].id[l] == hits[g].id[n]) {
                const GroupTextures& x = tex[g];
                const float ds = s[g][n] * x.width[n] - s[g][l] * x.width[l];
                const float dt = t[g][n] * x.height[n] - t[g][l] * x.height[l];
                across = ds * ds + dt * dt;
            }
            if (hits[row].id[l] == hits[row + 1].id[l]) {
                const float ds = (s[row + 1][l] - s[row][l]) * tex[row].width[l];
                const float dt = (t[row + 1][l] - t[row][l]) * tex[row].height[l];
                down = ds * ds + dt * dt;
            }
            // A NaN step leaves the other one: the level stays finite where either is.
            f[l] = across > down ? across : down;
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
    // The shared lookups and each lane's texture coordinates; only the footprint is this stage's own.
    GroupTextures tex[4];
    for (int g = 0; g < 4; ++g) {
        if (source == MaterialSource::RecordIndex) {
            LookUpByRecordIndex(world, records[g], hits[g], tex[g]);
        } else {
            MarkEndedPaths(records[g], hits[g]);
            LookUpByHitObject(world, records[g], hits[g], SameRecord(hits[g]), tex[g]);
        }
        MapTextureCoordinates(records[g], hits[g], tex[g]);
    }
    NeighbourFootprints(records, hits, tex);
    for (int g = 0; g < 4; ++g) ColourGroup(records[g], channelWeights ? &channelWeights[g] : nullptr);
}

}  // namespace kx::gi
