#pragma once
// The render loop of the two light kinds: the tile scheduler with a shader that keeps the
// per-square work (the light entry tables, and for the mirror kind the mirrored beam of a
// square that sees a quad), the nearest corner hits, and hands each traced packet to the
// kind's own packet shading.
#include <algorithm>
#include <cfloat>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/viewer/DirectLight.h"

class KxCameraPerspective;

namespace kx::viewer {

/// Where a square's quad, seen as a mirror, sends its beam: the entry node and box of the
/// mirrored eye's beam through the mirrored corner rays, in block.savedNode and
/// block.savedBox (the root and the scene box when it gains nothing). `box` holds the found
/// box and must outlive the square's packets.
void MirrorSearch(const LightContext& ctx, KxSSEIBlock& block, const SquareView& square, TKxBox<float>& box);

/// The tile scheduler's shader for the light kinds. `ShadePacket` is called as
/// shade(ctx, block, pixels, table) for each traced packet.
template <class ShadePacket>
class LightTileShader {
public:
    /// `mirrors`: the kind follows mirror bounces, so a square that sees a quad gets the
    /// mirror search for its first bounce.
    LightTileShader(const LightContext& ctx, bool mirrors, ShadePacket& shade)
        : ctx_(ctx), mirrors_(mirrors), shade_(shade)
    {
    }

    void BeginTile()
    {
        for (int i = 0; i < ctx_.lightCount; ++i) ctx_.cache[i] = {};
    }

    void BeginSquare(KxSSEIBlock& block, const SquareView& square)
    {
        // Reflections start at the root unless a mirror search finds better.
        block.savedNode = ctx_.tree.Root();
        block.savedBox = &ctx_.tree.box;
        const bool leaf = square.coherent && square.node->IsLeaf();
        if (leaf && mirrors_ && square.node->IsQuadLeaf()) MirrorSearch(ctx_, block, square, mirrorBox_);
        useTable_ = leaf && ctx_.lightCount > 0;
        if (useTable_) ComputeLightEntries(ctx_, block, square);
    }

    void Shade(KxSSEIBlock& block, const SquareView&, uint32_t* pixels, bool firstPacket)
    {
        if (firstPacket) {
            // The squared distances of the corner hits; a miss gives a huge value.
            const Float4 t = Float4::Load(block.hit[0].t);
            minimum_ = Min(minimum_, SquaredLength(block.group[0].dir) * t * t);
        }
        shade_(ctx_, block, pixels, useTable_ ? ctx_.table : LightEntryTable{});
    }

    float Minimum() const { return HorizontalMin(minimum_)[0]; }

private:
    const LightContext& ctx_;
    bool mirrors_;
    ShadePacket& shade_;
    bool useTable_ = false;
    Float4 minimum_ = Float4(FLT_MAX);
    TKxBox<float> mirrorBox_{};
};

/// Renders the tiles that thread ctx.cpu of `threads` gets, shading each packet with
/// shade(ctx, block, pixels, table), and writes the thread's per-thread minimum and maximum.
template <class ShadePacket>
void RenderLightTiles(const LightContext& ctx, const KxCameraPerspective& camera, int threads, bool mirrors,
                      ShadePacket&& shade)
{
    alignas(64) KxSSEIBlock block;
    PrepareEyePacket(block, camera, ctx.frame.brightnessScale, ctx.cpu);
    ctx.frame.threadMaximum[ctx.cpu] = 0;
    const EyeRays rays(camera, ctx.frame.height);
    LightTileShader<ShadePacket> shader(ctx, mirrors, shade);
    TileRenderer renderer(ctx.tree, ctx.frame, rays, block, shader);
    const TileCounts counts = renderer.Run(ctx.cpu, threads);
    ctx.frame.threadMinimum[ctx.cpu] = shader.Minimum();
    Shared().xpp.Add(counts.quadPackets, counts.leafItems);
}

}  // namespace kx::viewer
