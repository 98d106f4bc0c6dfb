#include "kxtrace/viewer/LightShader.h"

#include <algorithm>
#include <cfloat>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/framework/KxCamera.h"

namespace kx::viewer {

namespace {

PacketColour operator+(const PacketColour& a, const PacketColour& b)
{
    PacketColour c;
    for (int g = 0; g < 4; ++g) c.r[g] = a.r[g] + b.r[g], c.g[g] = a.g[g] + b.g[g], c.b[g] = a.b[g] + b.b[g];
    return c;
}

/// The shader of the light kinds, for the tile scheduler.
class LightShader {
public:
    LightShader(const LightContext& ctx, int order) : ctx_(ctx), order_(std::max(order, 1)) {}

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
        if (leaf && order_ > 1 && square.node->IsQuadLeaf()) MirrorSearch(block, square);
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
        PacketLevel level = PrimaryLevel(block);
        const bool reflects = order_ > 1 && block.savedNode;
        PacketColour sum;
        for (int depth = 0;; ++depth) {
            Float4 acc[4];
            LightSum(ctx_, block, level, depth == 0 && useTable_ ? ctx_.table : nullptr, acc);
            if (depth == 0) {
                float& maximum = ctx_.frame.threadMaximum[ctx_.cpu];
                maximum = std::max(maximum, HorizontalMin(acc[0])[0]);
            }
            const PacketColour colour = LevelColour(ctx_, block, acc);
            sum = depth == 0 ? colour : sum + colour;
            if (!reflects || depth == order_ - 1) {
                // Levels past the last one shaded count as black.
                StoreColour(sum, Float4(1.0f / static_cast<float>(order_)), pixels, ctx_.frame.width);
                return;
            }
            level = Bounce(block, level, depth);
        }
    }

    float Minimum() const { return HorizontalMin(minimum_)[0]; }

private:
    /// Where the square's quad, seen as a mirror, sends the beam: the beam of the mirrored eye
    /// through the mirrored corner rays, from where they leave the quad's plane.
    void MirrorSearch(KxSSEIBlock& block, const SquareView& square)
    {
        const int record = square.node->Items()[0];
        const TriAccelQuad& q = ctx_.tree.records[record].quad;
        const Float4 plane(q.position);
        // A covering quad (-2) left the corner distances to its plane; otherwise find them.
        if (square.code >= 0) ((plane - block.origin[q.k]) * block.invDir[0][q.k]).Store(block.hit[0].t);
        KxSSEVec3f origin = block.origin, dirs = block.group[0].dir;
        origin[q.k] = plane + plane - block.origin[q.k];
        dirs[q.k] = -dirs[q.k];
        HandleKDTree node = ctx_.tree.Root();
        mirrorBox_ = ctx_.tree.box;  // a leaf result leaves the box alone: it must be valid
        ctx_.tree.FindRefSubtree(block, &origin, &dirs, node, ctx_.tree.box, mirrorBox_, record);
        block.savedNode = node;
        block.savedBox = &mirrorBox_;
        if (node && node->IsLeaf()) {
            // The general kernels walk from an inner node; a leaf gains nothing over the root.
            block.savedNode = ctx_.tree.Root();
            block.savedBox = &ctx_.tree.box;
        }
    }

    /// The mirror reflections of the level's hits and their nearest hits: the next level.
    PacketLevel Bounce(KxSSEIBlock& block, const PacketLevel& level, int depth)
    {
        const Normals normals(ctx_.tree, block.packetCode, block.savedIds);
        KxSSERayArea& rays = block.second;
        for (int g = 0; g < 4; ++g) {
            const KxSSEVec3f& d = level.dir[g];
            KxSSEVec3f r = d;
            if (normals.axis >= 0) {
                r[normals.axis] = -d[normals.axis];
            } else {
                const KxSSEVec3f& n = normals.n[g];
                r = d - n * (Float4(2.0f) * Dot(d, n) * Rcp(Dot(n, n)));
            }
            // A lane without a hit has nothing to reflect: t 0 keeps it out of the walk.
            const Mask4 hit = ~(Int4::Load(block.savedIds[g]) == Int4(-1));
            rays.group[g].org = level.point[g];
            rays.group[g].dir = Select(hit, r, d);
            Select(hit, kSSE.fltMax, Float4::Zero()).Store(block.hit[g].t);
            Int4(-1).Store(block.hit[g].id);
        }
        const bool first = depth == 0;
        block.clipBox = first ? block.savedBox : &ctx_.tree.box;
        block.startNode = first ? block.savedNode : ctx_.tree.Root();
        ctx_.tree.ProcessAll4x4Universal(block, block.packetCode);

        PacketLevel next;
        for (int g = 0; g < 4; ++g) {
            const Mask4 hit = ~(Int4::Load(block.hit[g].id) == Int4(-1));
            const Float4 along = Keep(hit, Float4::Load(block.hit[g].t));
            next.point[g] = rays.group[g].org + rays.group[g].dir * along;
            next.dir[g] = rays.group[g].dir;
        }
        block.clipBox = &ctx_.tree.box;
        return next;
    }

    const LightContext& ctx_;
    int order_;
    bool useTable_ = false;
    Float4 minimum_ = Float4(FLT_MAX);
    TKxBox<float> mirrorBox_{};
};

}  // namespace

void RenderLightTiles(const LightContext& ctx, const KxCameraPerspective& camera, int threads, int order)
{
    alignas(64) KxSSEIBlock block;
    PrepareEyePacket(block, camera, ctx.frame.brightnessScale, ctx.cpu);
    ctx.frame.threadMaximum[ctx.cpu] = 0;
    const EyeRays rays(camera, ctx.frame.height);
    LightShader shader(ctx, order);
    TileRenderer renderer(ctx.tree, ctx.frame, rays, block, shader);
    const TileCounts counts = renderer.Run(ctx.cpu, threads);
    ctx.frame.threadMinimum[ctx.cpu] = shader.Minimum();
    Shared().xpp.Add(counts.quadPackets, counts.leafItems);
}

}  // namespace kx::viewer
