#include "kxtrace/viewer/KxDTracerLightSpecular.h"

#include <algorithm>
#include <new>

#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/viewer/LightShader.h"
#include "kxtrace/viewer/ViewerLoop.h"

using namespace kx;
using namespace kx::viewer;

namespace {

/// The mirror reflections of a level's hits and their nearest hits: the next level. The
/// first bounce starts where the square's mirror search found, later ones at the root.
PacketLevel Bounce(const LightContext& ctx, KxSSEIBlock& block, const PacketLevel& level, int depth)
{
    const Normals normals(ctx.tree, block.packetCode, block.savedIds);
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
    block.clipBox = first ? block.savedBox : &ctx.tree.box;
    block.startNode = first ? block.savedNode : ctx.tree.Root();
    ctx.tree.ProcessAll4x4Universal(block, block.packetCode);

    PacketLevel next;
    for (int g = 0; g < 4; ++g) {
        const Mask4 hit = ~(Int4::Load(block.hit[g].id) == Int4(-1));
        const Float4 along = Keep(hit, Float4::Load(block.hit[g].t));
        next.point[g] = rays.group[g].org + rays.group[g].dir * along;
        next.dir[g] = rays.group[g].dir;
    }
    block.clipBox = &ctx.tree.box;
    return next;
}

}  // namespace

KxTracer* CreateDTracerLightSpecular() { return new (std::nothrow) KxDTracerLightSpecular; }

void KxDTracerLightSpecular::SetRefOrder(int order, int) { reflectionOrder = KeptReflectionOrder(order); }

void KxDTracerLightSpecular::RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu)
{
    const bool mirrors = reflectionOrder > 1;
    if (const std::optional<LightContext> ctx = ContextOf(frame, scene, cpu))
        RenderLightTiles(*ctx, *camera, ViewerThreads(*this), mirrors,
                         [this](const LightContext& c, KxSSEIBlock& block, uint32_t* pixels, LightEntryTable table) {
                             ShadeSpecularPacket(c, block, pixels, table);
                         });
}

void KxDTracerLightSpecular::ShadeSpecularPacket(const LightContext& ctx, KxSSEIBlock& block, uint32_t* pixels,
                                                 LightEntryTable table) const
{
    const int order = std::max(reflectionOrder, 1);
    // No reflection follows a square whose mirror search found nothing.
    const bool reflects = order > 1 && block.savedNode;
    PacketLevel level = PrimaryLevel(block);
    PacketColour sum;
    for (int depth = 0;; ++depth) {
        // The square's light entry table holds for its primary hits only.
        const PacketColour colour = ShadeLevel(ctx, block, level, depth == 0 ? table : LightEntryTable{}, depth == 0);
        sum = depth == 0 ? colour : sum + colour;
        if (!reflects || depth == order - 1) {
            // Levels past the last one shaded count as black.
            StoreColour(sum, Float4(1.0f / static_cast<float>(order)), pixels, ctx.frame.width);
            return;
        }
        level = Bounce(ctx, block, level, depth);
    }
}
