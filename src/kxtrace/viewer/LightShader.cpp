#include "kxtrace/viewer/LightShader.h"

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"

namespace kx::viewer {

void MirrorSearch(const LightContext& ctx, KxSSEIBlock& block, const SquareView& square, TKxBox<float>& box)
{
    const int record = square.node->Items()[0];
    const TriAccelQuad& q = ctx.tree.records[record].quad;
    const Float4 plane(q.position);
    // A covering quad (-2) left the corner distances to its plane; otherwise find them.
    if (square.code >= 0) ((plane - block.origin[q.k]) * block.invDir[0][q.k]).Store(block.hit[0].t);
    KxSSEVec3f origin = block.origin, dirs = block.group[0].dir;
    origin[q.k] = plane + plane - block.origin[q.k];
    dirs[q.k] = -dirs[q.k];
    HandleKDTree node = ctx.tree.Root();
    box = ctx.tree.box;  // a leaf result leaves the box alone: it must be valid
    ctx.tree.FindRefSubtree(block, &origin, &dirs, node, ctx.tree.box, box, record);
    block.savedNode = node;
    block.savedBox = &box;
    if (node && node->IsLeaf()) {
        // The general kernels walk from an inner node; a leaf gains nothing over the root.
        block.savedNode = ctx.tree.Root();
        block.savedBox = &ctx.tree.box;
    }
}

}  // namespace kx::viewer
