#pragma once
// The 48-byte records that rays are tested against: one per triangle at the triangle's
// index, then one per used quad at triangle count + quad number.
#include <bit>
#include <cmath>
#include <cstdint>

#include "kxtrace/common/KxVec3.h"

/// A triangle solved for the dominant axis k of its normal, relative to its corner P2: a
/// point X lies in the plane when X[k] + nu X[u] + nv X[v] = d, and with h = X - P2 on (u, v)
/// the weights of P0 and P1 are h.u * e1v - h.v * e1u and h.v * e0u - h.u * e0v.
struct TriAccelTriangle {
    uint32_t word0;  ///< bits 0-1 v, 2-3 u, 4-5 k, 7-11 material flags, 31 axis-aligned
    float nu, d, nv;
    float pu, pv;    ///< P2 on u and v
    float e1u, e1v;  ///< e1 = P1 - P2 on u, v, times 1/D
    float e0u, e0v;  ///< e0 = P0 - P2 on u, v, times 1/D
    float nk;        ///< N[k] as computed
    int32_t colour;  ///< packed 0x00RRGGBB after a build; -1 before

    static constexpr uint32_t kAxisAligned = 1u << 31;
    static constexpr uint32_t kMaterialFlags = 0xF80;
    static constexpr uint32_t kShadowTransparent = 1u << 7;  ///< casts no shadow
    static constexpr uint32_t kTransparent = 1u << 9;
    static constexpr uint32_t kReflective = 1u << 10;
    static constexpr uint32_t kTransparentMode = 1u << 11;
    int V() const { return word0 & 3; }
    int U() const { return (word0 >> 2) & 3; }
    int K() const { return (word0 >> 4) & 3; }
    bool AxisAligned() const { return (word0 & kAxisAligned) != 0; }
};

/// An axis-aligned rectangle in the plane X[k] = position.
struct TriAccelQuad {
    float uMin, vMin, uMax, vMax;
    float texture[4];     ///< u offset, v offset, u scale, v scale once prepared
    int32_t materialKey;  ///< the packed colour after a build
    uint8_t k, u, v;
    uint8_t texSwap;
    float position;
    uint16_t facing;
    uint16_t mark;  ///< 1 while the texture words still hold a texture rectangle
};

/// One record, read as a triangle or as a quad by its index.
union TriAccel {
    TriAccelTriangle tri;
    TriAccelQuad quad;
    uint32_t word[12];
};
static_assert(sizeof(TriAccelTriangle) == 48 && sizeof(TriAccelQuad) == 48 && sizeof(TriAccel) == 48);

/// The largest coordinate magnitude of a mesh whose triangle records single precision holds,
/// 2^62 (about 4.6e18): the record's normal is a product of two edges, which stays a float for
/// edges up to twice this long on every axis.
inline constexpr float kLargestRecordCoordinate = 4.611686018427387904e18f;

/// Whether every coordinate of p lies within kLargestRecordCoordinate (false for NaN).
inline bool WithinRecordRange(const KxVec3<float>& p)
{
    return std::fabs(p.x) <= kLargestRecordCoordinate && std::fabs(p.y) <= kLargestRecordCoordinate &&
           std::fabs(p.z) <= kLargestRecordCoordinate;
}
