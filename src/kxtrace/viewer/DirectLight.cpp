#include "kxtrace/viewer/DirectLight.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWLight.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"

namespace kx::viewer {

namespace {

ToneCurve MakeToneCurve()
{
    // k is the 12-bit reciprocal estimate of ln 3.3, the logarithm in single precision.
    const Float4 k(_mm_rcp_ps(Float4(std::log(3.3f))));
    return {k, k * Float4(0.398144782f), Float4(0.043385856f), Float4(1.245407104f)};
}

const ToneCurve kToneCurve = MakeToneCurve();

/// The raw reciprocal estimate, as the light model has always used it.
Float4 Estimate(Float4 x) { return _mm_rcp_ps(x); }

KxVec3f LightPosition(const KxLight& light) { return {light.position.x, light.position.y, light.position.z}; }

/// The lanes that hit something.
Mask4 Hits(const int (&id)[4]) { return ~(Int4::Load(id) == Int4(-1)); }

/// The packed colour word of record `id`; 0 for none.
uint32_t RecordColour(const KxSceneKDTree& tree, int id)
{
    if (id < 0) return 0;
    const TriAccel& r = tree.records[id];
    return static_cast<uint32_t>(id < tree.triangleCount ? r.tri.colour : r.quad.materialKey) & 0xFFFFFFu;
}

/// The light from the eye itself, for a scene without lights: |cos| / d of each lane's hit.
void LightAtEye(const KxSSEIBlock& block, const PacketLevel& level, const Normals& normals, const Mask4 (&hit)[4],
                Float4 (&acc)[4])
{
    for (int g = 0; g < 4; ++g) {
        const Float4 n = normals.Along(g, level.dir[g]);
        const Float4 t = Float4::Load(block.hit[g].t);
        const Mask4 lit = hit[g] & (n != Float4::Zero());
        acc[g] = Keep(lit, Abs(n) * Estimate(t) * Estimate(SquaredLength(level.dir[g])));
    }
}

/// Adds |cos| / d of light i to every lane of acc that it reaches: lanes that hit, whose
/// surface faces the light from the eye's side, and whose shadow segment is free unless
/// `tested` is false.
void AddLight(const LightContext& ctx, KxSSEIBlock& block, const PacketLevel& level, const Normals& normals,
              const Float4 (&n)[4], const Mask4 (&hit)[4], int i, bool tested, HandleKDTree start, Float4 (&acc)[4])
{
    KxSSERayArea& shadow = block.second;
    shadow.origin = Splat(LightPosition(ctx.lights[i]));
    block.occluderSlot = i;
    Mask4 lit[4];
    Float4 cosine[4];
    bool any = false;
    for (int g = 0; g < 4; ++g) {
        // A missed lane keeps its point at the eye: it is masked out, and its segment is finite.
        shadow.group[g].dir = level.point[g] - shadow.origin;
        const Float4 l = normals.Along(g, shadow.group[g].dir);
        lit[g] = hit[g] & (n[g] * l > Float4::Zero());  // light and eye on the same side
        cosine[g] = Abs(l);
        any = any || Any(lit[g]);
    }
    if (tested) {
        if (!any) return;
        for (int g = 0; g < 4; ++g) {
            // A lane with t 0 takes no part; a lit lane is tested up to just short of its point.
            Select(lit[g], kSSE.blockedShare, Float4::Zero()).Store(block.hit[g].t);
            Select(lit[g], Int4(-1), Int4(0)).Store(block.hit[g].id);
        }
        block.startNode = start;
        if (ctx.tree.ProcessAny4x4Universal(block, ctx.cache, block.packetCode)) return;
        for (int g = 0; g < 4; ++g) lit[g] &= Int4::Load(block.hit[g].id) == Int4(-1);
    }
    for (int g = 0; g < 4; ++g) acc[g] += Keep(lit[g], cosine[g] * Estimate(SquaredLength(shadow.group[g].dir)));
}

/// The four corner hit points of a leaf square, or false when a corner misses.
bool CornerPoints(const LightContext& ctx, KxSSEIBlock& block, const SquareView& square, KxSSEVec3f& corners)
{
    HandleKDTree node = square.node;
    const int n = node->LeafCount();
    if (n > 0 || square.code == 1) ctx.tree.ExamineLeafEyeRaysGen(node, block, block.group[0].dir, n > 0 ? 1 : 0);
    const Float4 t = Float4::Load(block.hit[0].t);
    corners = block.origin + block.group[0].dir * t;
    return None(t == kSSE.fltMax) && All(IsFinite(t));
}

/// How light i reaches the square, found by a beam from the light to the corner points.
LightEntry EntryOfLight(const LightContext& ctx, KxSSEIBlock& block, const KxSSEVec3f& corners, int light,
                        int quad)
{
    using Reach = LightEntry::Reach;
    const KxSceneKDTree& tree = ctx.tree;
    const LightEntry fromRoot{Reach::kFrom, tree.Root()};
    KxSSERayArea& shadow = block.second;
    shadow.origin = Splat(LightPosition(ctx.lights[light]));
    const KxSSEVec3f toCorners = corners - shadow.origin;
    if (MixedSigns(toCorners)) return fromRoot;

    kSSE.blockedShare.Store(block.hit[0].t);
    HandleKDTree node = tree.Root();
    TKxBox<float> box = tree.box;
    const int code = tree.FindSubtree(block, &shadow.origin, &toCorners, node, tree.box, box);
    const Float4 t = Float4::Load(block.hit[0].t);
    const bool allShort = All(t < kSSE.blockedShare);
    switch (code) {
        case 1: return node ? LightEntry{Reach::kFrom, node} : LightEntry{Reach::kUnblocked, nullptr};
        case -3: {
            // A plane occluder of leaf `node` covers the beam; t holds the far side of its slab.
            const bool flat = HeaderOf(node)->meta.words[1] == 0.0f;
            if (allShort) return {Reach::kNone, nullptr};
            if (flat && All(t >= kSSE.blockedShare)) return {Reach::kUnblocked, nullptr};
            return {Reach::kFrom, node};
        }
        case -2:
            // A quad covers the beam: only the square's own quad lets the light through.
            if (quad >= 0 && node->Items()[0] == quad) return {Reach::kUnblocked, nullptr};
            return {Reach::kNone, nullptr};
        default: return allShort ? LightEntry{Reach::kNone, nullptr} : LightEntry{Reach::kFrom, node};
    }
}

}  // namespace

const ToneCurve& ToneCurve::Get() { return kToneCurve; }

Normals::Normals(const KxSceneKDTree& tree, int code, const int (&ids)[4][4]) : axis(code)
{
    if (axis >= 0) return;
    for (int g = 0; g < 4; ++g) {
        KxVec3f lanes[4];
        for (int lane = 0; lane < 4; ++lane) lanes[lane] = tree.faceNormals[ids[g][lane]];
        n[g] = Gather(lanes);
    }
}

PacketLevel PrimaryLevel(const KxSSEIBlock& block)
{
    PacketLevel level;
    for (int g = 0; g < 4; ++g) {
        const Float4 t = Float4::Load(block.hit[g].t);
        const Float4 along = Keep(Hits(block.hit[g].id), t);  // a miss stays at the eye
        level.point[g] = block.origin + block.group[g].dir * along;
        level.dir[g] = block.group[g].dir;
    }
    return level;
}

void ComputeLightEntries(const LightContext& ctx, KxSSEIBlock& block, const SquareView& square)
{
    const KxSceneKDTree& tree = ctx.tree;
    KxSSEVec3f corners;
    const bool cornersHit = CornerPoints(ctx, block, square, corners);
    const bool quad = square.node->IsQuadLeaf();
    const int quadRecord = quad ? square.node->Items()[0] : -1;
    const KxVec3f eye{block.origin.x[0], block.origin.y[0], block.origin.z[0]};
    for (int i = 0; i < ctx.lightCount; ++i) {
        LightEntry& entry = ctx.table[static_cast<size_t>(i)];
        if (quad) {
            // Light and eye strictly on opposite sides of the quad's plane: the quad is unlit.
            const TriAccelQuad& q = tree.records[quadRecord].quad;
            const float lk = LightPosition(ctx.lights[i])[q.k], ek = eye[q.k];
            if ((lk < q.position && ek > q.position) || (lk > q.position && ek < q.position)) {
                entry = {LightEntry::Reach::kNone, nullptr};
                continue;
            }
        }
        // A corner that misses gives no beam to search: the shadow rays start at the root.
        entry = cornersHit ? EntryOfLight(ctx, block, corners, i, quadRecord)
                           : LightEntry{LightEntry::Reach::kFrom, tree.Root()};
    }
}

void LightSum(const LightContext& ctx, KxSSEIBlock& block, const PacketLevel& level, LightEntryTable table,
              Float4 (&acc)[4])
{
    block.clipBox = &ctx.tree.box;
    // The shadow tests overwrite the hit records: the ids are kept for the colours.
    for (int g = 0; g < 4; ++g) Int4::Load(block.hit[g].id).Store(block.savedIds[g]);
    const Normals normals(ctx.tree, block.packetCode, block.savedIds);
    Mask4 hit[4];
    Float4 n[4];
    for (int g = 0; g < 4; ++g) {
        hit[g] = Hits(block.savedIds[g]);
        n[g] = normals.Along(g, level.dir[g]);
        acc[g] = Float4::Zero();
    }
    if (ctx.lightCount == 0) return LightAtEye(block, level, normals, hit, acc);
    for (int i = 0; i < ctx.lightCount; ++i) {
        using Reach = LightEntry::Reach;
        const bool tabled = !table.empty();
        const Reach reach = tabled ? table[static_cast<size_t>(i)].reach : Reach::kFrom;
        if (reach == Reach::kNone) continue;
        const HandleKDTree start = tabled ? table[static_cast<size_t>(i)].start : ctx.tree.Root();
        AddLight(ctx, block, level, normals, n, hit, i, reach == Reach::kFrom, start, acc);
    }
}

PacketColour LevelColour(const LightContext& ctx, const KxSSEIBlock& block, const Float4 (&acc)[4])
{
    const ToneCurve& tone = ToneCurve::Get();
    const Float4 scale = Float4::Load(block.brightnessScale);
    PacketColour c;
    for (int g = 0; g < 4; ++g) {
        const Float4 y = tone(Min(acc[g] * scale, kSSE.one));
        float r[4], gr[4], b[4];
        for (int lane = 0; lane < 4; ++lane) {
            const int id = block.leafCode >= 0 ? block.leafCode : block.savedIds[g][lane];
            const uint32_t colour = RecordColour(ctx.tree, id);
            r[lane] = static_cast<float>((colour >> 16) & 0xFF);
            gr[lane] = static_cast<float>((colour >> 8) & 0xFF);
            b[lane] = static_cast<float>(colour & 0xFF);
        }
        c.r[g] = Float4::LoadUnaligned(r) * y;
        c.g[g] = Float4::LoadUnaligned(gr) * y;
        c.b[g] = Float4::LoadUnaligned(b) * y;
    }
    return c;
}

PacketColour ShadeLevel(const LightContext& ctx, KxSSEIBlock& block, const PacketLevel& level, LightEntryTable table,
                        bool primary)
{
    Float4 acc[4];
    LightSum(ctx, block, level, table, acc);
    if (primary) {
        float& maximum = ctx.frame.threadMaximum[ctx.cpu];
        maximum = std::max(maximum, HorizontalMin(acc[0])[0]);
    }
    return LevelColour(ctx, block, acc);
}

void StoreColour(const PacketColour& colour, Float4 factor, uint32_t* pixels, int rowLength)
{
    Int4 packed[4];
    for (int g = 0; g < 4; ++g) {
        // Rounded to nearest, ties to even; every channel is at most 255 here.
        const Int4 r = RoundToInt(colour.r[g] * factor), gr = RoundToInt(colour.g[g] * factor),
                   b = RoundToInt(colour.b[g] * factor);
        packed[g] = (r << 16) | (gr << 8) | b;
    }
    StorePacketPixels(packed, pixels, rowLength);
}

}  // namespace kx::viewer
