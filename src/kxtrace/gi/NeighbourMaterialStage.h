#pragma once
// The material stage of the global-illumination kinds. It finds each hit's material, texture
// coordinates and surface colour as the shading kinds' stage does, but measures the texel
// footprint between neighbouring pixels of the block, since these kinds carry no ray
// differentials: the squared distance in level-0 texels to the next pixel of the row and to
// the pixel below, where both lie on one triangle.
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/tracers/LightModel.h"

class KxWorld;

namespace kx {
struct ShadeRecord;
}

namespace kx::gi {

/// Where a kind takes materials and texture coordinates from, and how colour enters the path.
enum class MaterialSource {
    /// "KxTracerGI": the material of the record index alone (misses included), texture
    /// coordinates from the world's default object, the hits left as they are.
    RecordIndex,
    /// "KxTracerRadiosity": lanes whose path has ended become misses first (written back into
    /// the hits), then the material and texture mapping of the hit's own object.
    HitObject,
};

/// Shades the four groups of a block into their records. Misses leave with mask 0 and light
/// 0. Then colour = surface colour x weight and weight x reflectivity; when `channelWeights`
/// is given (one per group) the colour is weighted by it instead and it becomes that
/// weighted colour. One lookup serves a group whose four lanes hit one triangle (of one
/// object).
void ShadeFromNeighbours(const KxWorld& world, MaterialSource source, ShadeRecord* records, KxSSEIntersection* hits,
                         ColourLanes* channelWeights = nullptr);

}  // namespace kx::gi
