#include "kxtrace/frame/TextureCoordinates.h"

#include <cstdint>

#include "kxworld/KxWorld.h"

namespace kx::frame {
namespace {

const KxWMesh* DefaultMesh(const KxWorld& world)
{
    if (!world.objects || world.defaultObject < 0 || world.defaultObject >= world.objectCount) return nullptr;
    const KxWObject* object = world.objects[world.defaultObject];
    return object ? object->mesh : nullptr;
}

/// Corner `corner`'s coordinates of triangle `triangle`, or null where they do not exist.
const float* CornerCoordinates(const KxWMesh& mesh, int triangle, int corner)
{
    if (triangle < 0 || triangle >= mesh.RecordCount()) return nullptr;
    const int64_t record = KxWMesh::kGuardInts + int64_t{KxWMesh::kRecordInts} * triangle;
    const int index = mesh.texIndex[record + corner];
    if (index < 0 || index >= mesh.texCoordCount) return nullptr;
    return mesh.texCoords + 2 * static_cast<int64_t>(index);
}

}  // namespace

TexturePoint DefaultObjectTexturePoint(const KxWorld& world, int triangle, float u, float v)
{
    const KxWMesh* mesh = DefaultMesh(world);
    if (!mesh || !mesh->texCoords) return {};
    const float* t0 = CornerCoordinates(*mesh, triangle, 0);
    const float* t1 = CornerCoordinates(*mesh, triangle, 1);
    const float* t2 = CornerCoordinates(*mesh, triangle, 2);
    if (!t0 || !t1 || !t2) return {};
    return {t2[0] + v * (t1[0] - t2[0]) + u * (t0[0] - t2[0]), t2[1] + v * (t1[1] - t2[1]) + u * (t0[1] - t2[1])};
}

}  // namespace kx::frame
