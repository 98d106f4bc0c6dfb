#pragma once
// The material stage of the shading kinds: for the 16 hits of a block, each lane's material
// and surface colour (the material's own, or the nearest texel of its mip-mapped texture at
// the hit's texture coordinates, on the level that matches the pixel's footprint), weighted
// by the path weight, which then takes the material's reflectivity for the next bounce.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/frame/MipTexels.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"

class KxWorld;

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

}  // namespace kx
