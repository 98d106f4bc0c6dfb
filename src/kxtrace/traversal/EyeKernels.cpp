// The packet-interval eye kernels: 16 rays from one origin walked with one interval, and the
// single ray of the flat C interface walked the same way.
#include <cfloat>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/PacketLeaves.h"
#include "kxtrace/traversal/PacketWalk.h"

using namespace kx;

namespace {

/// The directions' octant of ray 0, and whether group 0 (the corner rays) shares it with
/// components large enough for the coherent kernel.
bool CornersCoherent(const KxSSEIBlock& block)
{
    const KxSSEVec3f& d = block.group[0].dir;
    for (int axis = 0; axis < 3; ++axis) {
        // A NaN passes the size test, as the dispatch has always let it.
        if (Any(Abs(d[axis]) < kSSE.nearZero)) return false;
        const int signs = SignBits(d[axis]);
        if (signs != 0 && signs != 0xF) return false;
    }
    return true;
}

int OctantOf(const KxSSEVec3f& d)
{
    return (SignBits(d.x) & 1) | ((SignBits(d.y) & 1) << 1) | ((SignBits(d.z) & 1) << 2);
}

/// The lane of group 0 holding the smallest and the largest reciprocal on each axis, cached
/// in the packet for as long as the octant of ray 0 stays (a camera's corner rays keep their
/// roles within an octant); the first equal lane wins, lane 3 when none is equal.
void FrustumBounds(KxSSEIBlock& block, const KxSSEVec3f& inv, int octant, float (&rmin)[3], float (&rmax)[3])
{
    if (block.octant != octant) {
        for (int a = 0; a < 3; ++a) {
            const float lo = HorizontalMin(inv[a])[0], hi = HorizontalMax(inv[a])[0];
            int loLane = 3, hiLane = 3;
            for (int lane = 2; lane >= 0; --lane) {
                if (inv[a][lane] == lo) loLane = lane;
                if (inv[a][lane] == hi) hiLane = lane;
            }
            block.frustumLanes[a] = loLane;
            block.frustumLanes[4 + a] = hiLane;
        }
        block.octant = octant;
    }
    for (int a = 0; a < 3; ++a) {
        rmin[a] = inv[a][block.frustumLanes[a]];
        rmax[a] = inv[a][block.frustumLanes[4 + a]];
    }
}

}  // namespace

void KxSceneKDTree::ProcessEye4x4Universal(KxSSEIBlock& block, int check) const
{
    PresetHits(block);
    if (check != 0 && !CornersCoherent(block))
        ProcessEye4x4Omni(block);
    else
        ProcessEye4x4(block);
}

void KxSceneKDTree::ProcessEye4x4(KxSSEIBlock& block) const
{
    block.packetCode = packet_code::kNothing;
    const Rays<4> rays = PacketRays(block, Origins::kCommon);
    for (int g = 0; g < 4; ++g) block.invDir[g] = rays.inv[g];
    if (!block.eyeNode || !block.clipBox) return;

    const int octant = OctantOf(rays.dir[0]);
    float rmin[3], rmax[3];
    FrustumBounds(block, rays.inv[0], octant, rmin, rmax);
    const float origin[3] = {block.origin.x[0], block.origin.y[0], block.origin.z[0]};
    const PacketFrustum frustum = PacketFrustum::Make(origin, rmin, rmax, octant);
    float tnear, tfar;
    frustum.Clip(*block.clipBox, tnear, tfar);

    EyePacketLeaf<4> leaf{records, rays, block.hit, block.packetCode};
    WalkPacketInterval(block.eyeNode, frustum, tnear, tfar, leaf);
}

void KxSceneKDTree::ProcessEye1x1(KxSSEIBlock& block) const
{
    block.packetCode = packet_code::kNothing;
    const Rays<1> rays = GroupRays(block, Origins::kCommon, 0, 0);
    block.invDir[0] = rays.inv[0];
    if (!block.eyeNode) return;

    // One ray: its own reciprocal bounds the walk on both sides.
    const float origin[3] = {block.origin.x[0], block.origin.y[0], block.origin.z[0]};
    const float r[3] = {rays.inv[0].x[0], rays.inv[0].y[0], rays.inv[0].z[0]};
    const PacketFrustum frustum = PacketFrustum::Make(origin, r, r, OctantOf(rays.dir[0]));
    EyePacketLeaf<1> leaf{records, rays, block.hit, block.packetCode};
    WalkPacketInterval(block.eyeNode, frustum, 0.0f, FLT_MAX, leaf);
}
