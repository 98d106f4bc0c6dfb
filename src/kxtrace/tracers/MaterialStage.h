#pragma once
// The material stage of the shading kinds: for the 16 hits of a block, each lane's material
// and surface colour (the material's own, or the nearest texel of its mip-mapped texture at
// the hit's texture coordinates, on the level that matches the pixel's footprint), weighted
// by the path weight, which then takes the material's reflectivity for the next bounce.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"

class KxWorld;
class KxWMipMapImage;
struct KxWMaterial;

namespace kx {

struct ShadeRecord;

/// Shades the block's four groups into their records. Lanes whose record mask is clear are
/// first marked as misses (id -1, written back into `hits`). Every miss leaves with mask 0
/// and light sums 0, and shades with the world's material for rays that hit nothing at
/// texture coordinates (0, 0). Texture coordinates come from the hit object's texture
/// mapping; (0, 0) where the object, its mesh, the triangle's record or its coordinates do
/// not exist. Needs the normals' coherent flags and the barycentric differentials of `surf`
/// for the same hits. Afterwards each record holds color = surface colour x weight, weight x
/// reflectivity, the materials, the texture coordinates and the mip levels.
void ShadeMaterialBlock(const KxWorld& world, ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf);

/// The mip level of each lane's squared footprint in level-0 texels, read off the float's
/// exponent and top mantissa bit: L >= 1 exactly when 3 x 4^(L-1) <= footprint < 3 x 4^L,
/// 0 for 0.75 .. 3, negative below 0.75 (and large for NaN or infinity).
Int4 MipLevelsOf(Float4 footprint);

/// The image of a textured material; null for an untextured one or a texture without levels.
const KxWMipMapImage* TextureImage(const KxWMaterial& m);

/// Each lane's surface colour and reflectivity from the record's materials: the material's
/// colour, or the nearest texel of its texture at the record's texture coordinates on the
/// lane's mip level (the record's footprint already converted). Lane l in colour[c][l].
void LaneSurfaces(const ShadeRecord& record, float (&colour)[3][4], float (&reflectivity)[4]);

/// Red, green and blue in 0..1 of the nearest texel at (s, t) on `level` of `image`: the
/// coordinates repeat with period 1 and the level is limited to 0 .. lastLevel. A coordinate
/// whose fraction is exactly 1.0, huge or not finite reads texel 0 of its row or column.
/// The image must have at least one level.
void NearestTexel(const KxWMipMapImage& image, float s, float t, int level, float (&rgb)[3]);

}  // namespace kx
