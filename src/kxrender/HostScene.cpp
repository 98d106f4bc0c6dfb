/*
 * Finds a mesh's box by walking its corner indices, so vertices no triangle uses cannot widen it.
 */
#include "kxrender/HostScene.h"

#include <algorithm>

namespace kxrender {

Bounds MeshBounds(const HostMesh& mesh)
{
    if (mesh.corners.empty()) return {};
    // Starts at a used vertex, since a zero box would pull the origin in.
    Bounds box{mesh.vertices[mesh.corners[0]], mesh.vertices[mesh.corners[0]]};
    for (int index : mesh.corners) {
        const Point& p = mesh.vertices[index];
        for (int axis = 0; axis < 3; ++axis) {
            box.min[axis] = std::min(box.min[axis], p[axis]);
            box.max[axis] = std::max(box.max[axis], p[axis]);
        }
    }
    return box;
}

}  // namespace kxrender
