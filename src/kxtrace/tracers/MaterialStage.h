#pragma once
// The material stage of the shading kinds: for the 16 hits of a block, each lane's material
// and surface colour (the material's own, or the nearest texel of its mip-mapped texture at
// the hit's texture coordinates, on the level that matches the pixel's footprint), weighted
// by the path weight, which then takes the material's reflectivity for the next bounce.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "kxtrace/frame/MipTexels.h"
#include "kxtrace/frame/TextureCoordinates.h"

class KxWorld;
class KxWMipMapImage;
struct KxWMaterial;

namespace kx {

struct ShadeRecord;

/// The material of a lane: `m`, or the default grey material where the world gives none.
const KxWMaterial& MaterialOrDefault(const KxWMaterial* m);

/// What one lane's hit contributes to its group's texture coordinates and footprint: the
/// texture coordinates of its triangle's corners and the level-0 texel size of its
/// material's image, all 0 where there is no texture or no texture mapping.
struct LaneTexture {
    frame::TexturePoint corner[3];
    float width = 0, height = 0;
};

/// The lane inputs of triangle record `triangle` of object `object` (the default object
/// when negative) under material `m`.
LaneTexture TextureOfLane(const KxWorld& world, const KxWMaterial& m, int triangle, int object);

/// A group's lane inputs, gathered lane by lane.
struct GroupTextures {
    alignas(16) float s[3][4];  ///< corner c's s, lane l
    alignas(16) float t[3][4];
    alignas(16) float width[4];
    alignas(16) float height[4];

    void Set(int l, const LaneTexture& lane)
    {
        for (int c = 0; c < 3; ++c) s[c][l] = lane.corner[c].s, t[c][l] = lane.corner[c].t;
        width[l] = lane.width;
        height[l] = lane.height;
    }
};

/// Ends the paths of the `missed` lanes: mask and light sums 0.
void ClearMissedLanes(ShadeRecord& record, Mask4 missed);

/// True when the four lanes of the group hit one record (or all missed).
inline bool SameRecord(const KxSSEIntersection& hit)
{
    return hit.id[0] == hit.id[1] && hit.id[0] == hit.id[2] && hit.id[0] == hit.id[3];
}

/// Lanes whose path has ended (record mask clear) shade as misses: their id becomes -1,
/// written back into `hit`.
void MarkEndedPaths(const ShadeRecord& record, KxSSEIntersection& hit);

/// The record's texture coordinates at the hits' barycentric coordinates, each lane its own
/// (u weights corner 0, v corner 1).
void MapTextureCoordinates(ShadeRecord& record, const KxSSEIntersection& hit, const GroupTextures& tex);

/// The texture coordinates (MapTextureCoordinates) and the squared footprint of the larger
/// per-pixel step, in level-0 texels, from the group's barycentric differentials.
void MapTexture(ShadeRecord& record, const KxSSEIntersection& hit, const GroupTextures& tex,
                const KxSurfUVDifferentials& duv);

/// The lookups of the stages that read materials by the hit's triangle and object (the
/// default object when negative): ends the missed lanes, sets each lane's material (the
/// world's material for rays that hit nothing on misses) and gathers the texture inputs of
/// the hit object's mapping ((0, 0) where it has none). A `coherent` group whose lanes also
/// share one object looks up once.
void LookUpByHitObject(const KxWorld& world, ShadeRecord& record, const KxSSEIntersection& hit, bool coherent,
                       GroupTextures& tex);

/// The lookups of the stages that read materials by record index alone: ends the missed
/// lanes, sets each lane's material (GetMaterial(id), misses included) and gathers the
/// texture inputs from the default object's mapping ((0, 0) where it has none). A group whose
/// four ids agree looks up once: the result, `uniform`, is true then.
bool LookUpByRecordIndex(const KxWorld& world, ShadeRecord& record, const KxSSEIntersection& hit, GroupTextures& tex);

/// Each lane's surface colour and reflectivity from the record's materials: the material's
/// colour, or the nearest texel of its texture at the record's texture coordinates on the
/// lane's mip level (the record's footprint already converted). Lane l in colour[c][l].
void LaneSurfaces(const ShadeRecord& record, float (&colour)[3][4], float (&reflectivity)[4]);

/// Each lane's surface colour, the material's or its texture's nearest texel on the level
/// in the record's converted footprint, times the weight; then weight x reflectivity.
void ColourNearestTexel(ShadeRecord& record);

/// Each lane's plain surface colour, as ColourNearestTexel finds it, with the weight neither
/// applied nor changed; returns each lane's reflectivity.
Float4 PlainNearestTexel(ShadeRecord& record);

/// How the stage ends: the colour weighted by the path weight, which then takes the
/// material's reflectivity, or the plain colour with the weight left alone.
enum class SurfaceColour { Weighted, Plain };

/// Shades the block's four groups into their records. Lanes whose record mask is clear are
/// first marked as misses (id -1, written back into `hits`). Every miss leaves with mask 0
/// and light sums 0, and shades with the world's material for rays that hit nothing at
/// texture coordinates (0, 0). Texture coordinates come from the hit object's texture
/// mapping; (0, 0) where the object, its mesh, the triangle's record or its coordinates do
/// not exist. Needs the normals' coherent flags and the barycentric differentials of `surf`
/// for the same hits. Afterwards each record holds the materials, the texture coordinates,
/// the mip levels and the colour as `end` says (by default color = surface colour x weight
/// and weight x reflectivity).
void ShadeMaterialBlock(const KxWorld& world, ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf,
                        SurfaceColour end = SurfaceColour::Weighted);

}  // namespace kx
