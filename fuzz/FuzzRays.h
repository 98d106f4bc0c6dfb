#pragma once
// Rays for whatever tree a file holds: every kernel family of the engine runs on packets
// aimed from the middle and the corners of the tree's box, along the axes, with +0 and -0
// components, and in mixed octants; the scalar walk takes the same rays one at a time.
// Nothing is checked but that the kernels return.
#include <cfloat>
#include <cstring>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/OctantSplit.h"
#include "kxtrace/traversal/Rays.h"
#include "kxtrace/traversal/SingleRay.h"

namespace kdf_fuzz {

inline void SetLane(KxSSEVec3f& v, int lane, float x, float y, float z)
{
    alignas(16) float a[4], b[4], c[4];
    v.x.Store(a), v.y.Store(b), v.z.Store(c);
    a[lane] = x, b[lane] = y, c[lane] = z;
    v = {kx::Float4::Load(a), kx::Float4::Load(b), kx::Float4::Load(c)};
}

inline void Preset(KxSSEIBlock& block, float t)
{
    for (KxSSEIntersection& h : block.hit) {
        kx::Float4(t).Store(h.t);
        kx::Int4(-1).Store(h.id);
    }
}

/// A packet with origins at `o` (both areas, and as own origins) and the 16 directions of
/// `style`: one octant, mixed octants, or axis-aligned with signed zeros.
inline void Aim(KxSSEIBlock& block, const KxSceneKDTree& tree, const float (&o)[3], int style)
{
    std::memset(static_cast<void*>(&block), 0, sizeof block);
    block.origin = block.second.origin = {kx::Float4(o[0]), kx::Float4(o[1]), kx::Float4(o[2])};
    for (int g = 0; g < 4; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            const int r = 4 * g + lane;
            const float a = 0.1f * static_cast<float>(r % 5), b = 0.07f * static_cast<float>(r / 5);
            float d[3] = {1 + a, 0.5f - b, 0.3f + a};
            if (style == 1) d[r % 3] = -d[r % 3];
            if (style == 2) {
                d[0] = d[1] = d[2] = (r & 1) ? 0.0f : -0.0f;
                d[r % 3] = (r & 2) ? 1.0f : -1.0f;
            }
            for (KxSSEVec3f* dir : {&block.group[g].dir, &block.second.group[g].dir}) SetLane(*dir, lane, d[0], d[1], d[2]);
        }
    for (int g = 0; g < 4; ++g) {
        block.group[g].org = block.second.group[g].org = block.origin;
        block.invDir[g] = kx::Reciprocals(block.group[g].dir);
    }
    block.eyeNode = block.startNode = tree.Root();
    block.clipBox = &tree.box;
    block.octant = -1;
    block.packetCode = block.prevCode = -1;
    block.leafCode = -1;
}

/// Runs every kernel family on a few packets.
inline void TraceEverything(const KxSceneKDTree& tree)
{
    const TKxBox<float>& box = tree.box;
    const float points[3][3] = {{0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y),
                                 0.5f * (box.min.z + box.max.z)},
                                {box.min.x, box.min.y, box.min.z},
                                {box.max.x, box.min.y, box.max.z}};
    KxOccluderEntry cache[2] = {{}, KxOccluderEntry::Quad(tree.triangleCount)};
    int cachedRecord = 0;
    for (const auto& o : points)
        for (int style = 0; style < 3; ++style) {
            alignas(64) KxSSEIBlock b;
            Aim(b, tree, o, style);
            tree.ProcessEye4x4Universal(b, 1);
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            tree.ProcessEye4x4Omni(b);
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            tree.ProcessEye4x4Frustum(b);
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            tree.ProcessEye4x4Complete(b);
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            TraverseGroupCoherent(b, tree, 4);
            Aim(b, tree, o, style), Preset(b, 0), b.hit[0].t[0] = FLT_MAX;
            tree.ProcessEye1x1(b);
            for (const int16_t code : {int16_t{-1}, int16_t{1}}) {
                Aim(b, tree, o, style), Preset(b, 0.995f), b.packetCode = code, b.occluderSlot = code > 0;
                tree.ProcessAny4x4Universal(b, cache, code);
            }
            Aim(b, tree, o, style), Preset(b, 0.995f);
            tree.ProcessAny4x4Omni(b, nullptr);
            Aim(b, tree, o, style), Preset(b, 0.995f);
            kx::ForEachGroupOctant(b.second.group, b.hit, 4, [&](int sel) { tree.ProcessAny4x1(b, sel); });
            Aim(b, tree, o, style), Preset(b, FLT_MAX), b.packetCode = 0;
            tree.ProcessAll4x4Universal(b, -1);
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            tree.ProcessAll4x4Omni(b);
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            ProcessAll4x1Split(b, tree, 4);
            // The Intersect family from the root, with its own cache.
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            tree.IntersectEyeBlock(b);
            Aim(b, tree, o, style), Preset(b, FLT_MAX);
            tree.IntersectBlock(b);
            Aim(b, tree, o, style), Preset(b, 0.995f), b.occluderCache = &cachedRecord;
            tree.IntersectAnyBlock(b);
            Aim(b, tree, o, style), Preset(b, 0.995f);
            tree.IntersectAnyDiffOriginBlock(b);
            // The same directions one ray at a time, as the flat interface traces them.
            Aim(b, tree, o, style);
            for (const auto& group : b.group) {
                alignas(16) float x[4], y[4], z[4];
                group.dir.x.Store(x), group.dir.y.Store(y), group.dir.z.Store(z);
                for (int lane = 0; lane < 4; ++lane) kx::TraceSingleRay(tree, o, {x[lane], y[lane], z[lane]});
            }
        }
}

}  // namespace kdf_fuzz
