#pragma once
// The record in which the shading kinds follow one group of four rays (one pixel row of a
// block) through its hits: what the path has collected, how much of the current hit reaches
// the pixel, the light at the current hit and the current surface.
#include "kxtrace/common/Lanes.h"

struct KxWMaterial;

namespace kx {

/// One group's shading state, lane l being pixel l of the group. The material stage fills
/// the surface part (color, texture coordinates, materials), the lighting code adds into
/// the light sums, and the kind adds color x light into the path sums once per level.
struct alignas(16) ShadeRecord {
    Float4 sumR, sumG, sumB;        ///< colour collected along each pixel's path
    Float4 weight;                  ///< product of the reflectivities of the hits before the current one
    Float4 lightR, lightG, lightB;  ///< light at the current hit, over all light groups of the level
    Float4 colorR, colorG, colorB;  ///< surface colour of the current hit times `weight`
    Mask4 mask;                     ///< set while the lane's path goes on; clear once it missed
    Float4 texS, texT;              ///< texture coordinates of the current hit
    /// The squared texel footprint of the current hit, until the material stage turns its bit
    /// pattern into the mip level in place: then read it through MipLevels.
    Float4 footprint;
    const KxWMaterial* materials[4];  ///< material of each lane's current hit

    /// The mip level of each lane, once the material stage has converted `footprint`.
    Int4 MipLevels() const { return AsInt(footprint); }
};

/// Starts a path: sums and light 0, weight 1, every lane alive. The surface fields keep
/// what they held; the material stage writes them before they are read.
inline void InitShadeRecord(ShadeRecord& record)
{
    record.sumR = record.sumG = record.sumB = Float4::Zero();
    record.lightR = record.lightG = record.lightB = Float4::Zero();
    record.weight = Float4(1.0f);
    record.mask = Mask4::All();
}

/// Adds the current level into the path sums: color x light on live lanes. The light sums
/// of a dead lane may hold anything, so it is left out by select, not by a product.
inline void Accumulate(ShadeRecord& record)
{
    record.sumR += Keep(record.mask, record.colorR * record.lightR);
    record.sumG += Keep(record.mask, record.colorG * record.lightG);
    record.sumB += Keep(record.mask, record.colorB * record.lightB);
}

/// Clears the light sums for a new level.
inline void ClearLight(ShadeRecord& record) { record.lightR = record.lightG = record.lightB = Float4::Zero(); }

}  // namespace kx
