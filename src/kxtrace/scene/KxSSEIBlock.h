#pragma once
// The 16-ray packet and its hit records: what tracers fill, kernels read and write, and the
// flat C interface keeps for its group queries. Four groups of four rays, stored as
// structures of arrays, so that one vector holds one coordinate of a group's four rays.
#include <cstdint>

#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/Lanes.h"

struct KxKDTreeNode;
class KxSpectrum;
/// A node of the compact tree.
using HandleKDTree = const KxKDTreeNode*;

/// Hit record of one group of four rays.
struct alignas(16) KxSSEIntersection {
    /// In: the largest distance of interest; out: the nearest hit, in units of the direction.
    float t[4];
    /// -1: no hit (for occlusion rays: not occluded); else the record index of the primitive.
    int id[4];
    float u[4];   ///< triangle: weight of corner 0; quad: coordinate along its u axis
    float v[4];   ///< triangle: weight of corner 1; quad: coordinate along its v axis
    int obj[4];   ///< the hit object of an instanced scene; only the instance layer writes it
};
static_assert(sizeof(KxSSEIntersection) == 80);

/// Directions and own origins of one group of four rays.
struct KxSSERayGroup {
    KxSSEVec3f dir;  ///< need not be normalised
    KxSSEVec3f org;  ///< origins of the kernels that take one origin per ray
};

/// A common origin and four groups: the shape of both ray areas of a packet.
struct KxSSERayArea {
    KxSSEVec3f origin;
    KxSSERayGroup group[4];
};
static_assert(sizeof(KxSSERayArea) == 432);

/// Sixteen rays with their hit records and the kernels' per-packet state.
struct alignas(16) KxSSEIBlock {
    KxSSEVec3f origin;        ///< common origin of all 16 eye rays, splatted
    KxSSERayGroup group[4];   ///< group 0 holds the packet's four corner rays for eye packets
    KxSSEIntersection hit[4];
    KxSSEVec3f invDir[4];     ///< reciprocal directions, rewritten by the kernels that use them
    int frustumLanes[8];      ///< [0..2] lanes of the smallest, [4..6] of the largest reciprocal
    const TKxBox<float>* clipBox = nullptr;  ///< bounds the traversal interval
    HandleKDTree eyeNode = nullptr;          ///< start node of the eye kernels
    HandleKDTree startNode = nullptr;        ///< start node of the occlusion and general kernels
    HandleKDTree savedNode = nullptr;        ///< kept by a tracer for its secondary rays
    int16_t prevCode = -1;
    int16_t packetCode = -1;  ///< summary of the leaves a kernel entered
    int occluderSlot = 0;     ///< index into the caller's occluder cache
    int octant = -1;          ///< octant code for which frustumLanes is valid; -1 invalid
    const TKxBox<float>* savedBox = nullptr;
    KxSSERayArea second;      ///< the second ray area: occlusion and general rays
    int leafCode = -1;
    /// Single-entry cache of the IntersectAny kernels: a record index, negative for none; null: off.
    int* occluderCache = nullptr;
    // State of the viewer's own tracers.
    float brightnessScale[4] = {0, 0, 0, 0};
    int savedIds[4][4];
    int cpuIndex = 0;
    /// Per lane [group][lane], where the transparency kernels write the light that passes
    /// along the lane's segment; null: the lane takes no part.
    KxSpectrum* transmittance[4][4] = {};
};

namespace kx {

/// Presets the hit records of all four groups: distance `t`, no hit, object 0.
inline void PresetHits(KxSSEIBlock& block, float t = 3.4028235e38f)
{
    for (KxSSEIntersection& hit : block.hit) {
        for (int lane = 0; lane < 4; ++lane) {
            hit.t[lane] = t;
            hit.id[lane] = -1;
            hit.u[lane] = hit.v[lane] = 0;
            hit.obj[lane] = 0;
        }
    }
}

}  // namespace kx
