#pragma once
// The light model of the viewer's two light kinds: point lights without colour whose light
// falls as |cos| / d, shadows by occlusion packets, record colours through a fixed tone curve.
#include <cstdint>
#include <span>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/viewer/TileScheduler.h"

class KxSceneKDTree;
struct KxLight;
struct FrameBuffer;

namespace kx::viewer {

/// The tone curve y(v) = v (k + c1 v) / (c2 + c3 v) with approximate reciprocals: 0 at 0,
/// rising to about 0.91 at 1, so that no channel of a lit colour exceeds 232.
struct ToneCurve {
    Float4 k, c1, c2, c3;

    /// The constants, computed once at load.
    static const ToneCurve& Get();
    Float4 operator()(Float4 v) const { return v * (k + c1 * v) * Float4(_mm_rcp_ps(c2 + c3 * v)); }
};

/// How one light reaches a square that enters the tree at a leaf.
struct LightEntry {
    enum class Reach : int8_t {
        kNone,       ///< contributes nothing to the square
        kUnblocked,  ///< reaches it without a shadow test
        kFrom,       ///< shadow rays start at `start`
    };
    Reach reach = Reach::kFrom;
    HandleKDTree start = nullptr;
};

/// How each light reaches the square being traced, entry i for light i: made for a square
/// whose coherent entry search ended in a leaf and used by all of its packets, at their
/// primary hits only. Empty where a square has none: every light is then tested from the root.
using LightEntryTable = std::span<LightEntry>;

/// The hits of one level of a packet: points and the directions that reached them.
struct PacketLevel {
    KxSSEVec3f point[4];
    KxSSEVec3f dir[4];
};

/// The surface normals of a level's hits: from the plane axis when every hit lies on quads of
/// one axis (`code` 0 or more), else the face normal of each lane's record (a miss, id -1,
/// reads the guard normal in front of the array).
struct Normals {
    int axis;  ///< 0 or more: every normal is this axis
    KxSSEVec3f n[4];

    /// The normals of the 16 hits `ids` (-1 for a miss) of a level whose hits are all on
    /// quads of axis `code`, or a negative `code` for mixed hits.
    Normals(const KxSceneKDTree& tree, int code, const int (&ids)[4][4]);
    /// The component of v along group g's normals.
    Float4 Along(int g, const KxSSEVec3f& v) const { return axis >= 0 ? v[axis] : Dot(n[g], v); }
};

/// Everything a light kind's render thread shades with, for one call.
struct LightContext {
    const KxSceneKDTree& tree;
    FrameBuffer& frame;
    int cpu;
    const KxLight* lights;
    int lightCount;
    KxOccluderEntry* cache;  ///< lightCount entries, this thread's
    LightEntryTable table;   ///< lightCount entries, this thread's
};

/// The primary hits of a packet as a level: origin + t dir, where missed lanes keep a point
/// at the origin so that no arithmetic on them overflows.
PacketLevel PrimaryLevel(const KxSSEIBlock& block);

/// Fills ctx.table for a square whose coherent entry search ended in a leaf; the packet's
/// group 0 holds the square's corner rays and hit[0].t what the search left there.
void ComputeLightEntries(const LightContext& ctx, KxSSEIBlock& block, const SquareView& square);

/// The light sum of each lane of the packet's current hits (block.hit, packetCode), 0 where
/// a lane has no hit. `table` is the square's entry table or empty. Overwrites the hit records
/// with shadow tests: the ids are kept in block.savedIds first.
void LightSum(const LightContext& ctx, KxSSEIBlock& block, const PacketLevel& level, LightEntryTable table,
              Float4 (&acc)[4]);

/// A lane's colour channels as floats 0 .. 255: red, green, blue.
struct PacketColour {
    Float4 r[4], g[4], b[4];
};

inline PacketColour operator+(const PacketColour& a, const PacketColour& b)
{
    PacketColour c;
    for (int g = 0; g < 4; ++g) c.r[g] = a.r[g] + b.r[g], c.g[g] = a.g[g] + b.g[g], c.b[g] = a.b[g] + b.b[g];
    return c;
}

/// The level's colour: each lane's record colour times the tone of min(acc x scale, 1); the
/// record of leafCode when it is 0 or more, else of the saved ids (none: black).
PacketColour LevelColour(const LightContext& ctx, const KxSSEIBlock& block, const Float4 (&acc)[4]);

/// One level of a packet shaded: the light sum of its hits (`table` as for LightSum), and its
/// colour. At the primary level the frame's per-thread maximum is raised to the smallest sum
/// of the packet's corner rays.
PacketColour ShadeLevel(const LightContext& ctx, KxSSEIBlock& block, const PacketLevel& level, LightEntryTable table,
                        bool primary);

/// The colour x factor rounded to bytes, written as the packet's 16 pixels.
void StoreColour(const PacketColour& colour, Float4 factor, uint32_t* pixels, int rowLength);

}  // namespace kx::viewer
