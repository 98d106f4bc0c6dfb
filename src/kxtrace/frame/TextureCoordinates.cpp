/*
 * Turns a hit's triangle and barycentric position into a texture point, then a colour. The path
 * runs from object to mesh to corner index to coordinate pair; a broken link yields false, which
 * the point lookup turns into (0, 0).
 */
#include "kxtrace/frame/TextureCoordinates.h"

#include <cstdint>

#include "kxworld/KxWorld.h"

namespace kx::frame {
namespace {

const KxWMesh* MeshOf(const KxWorld& world, int object)
{
    // A default that is itself negative fails the range test below.
    if (object < 0) object = world.defaultObject;
    if (!world.objects || object < 0 || object >= world.objectCount) return nullptr;
    const KxWObject* record = world.objects[object];
    return record ? record->mesh : nullptr;
}

/// Corner `corner`'s coordinates of triangle `triangle`, or null where they do not exist.
const float* CornerCoordinates(const KxWMesh& mesh, int triangle, int corner)
{
    if (triangle < 0 || triangle >= mesh.RecordCount()) return nullptr;
    // Widened to 64 bits before multiplying, so a large triangle number cannot overflow int.
    const int64_t record = KxWMesh::kGuardInts + int64_t{KxWMesh::kRecordInts} * triangle;
    const int index = mesh.texIndex[record + corner];
    if (index < 0 || index >= mesh.texCoordCount) return nullptr;
    // Two floats per index: index 3 starts at float 6.
    return mesh.texCoords + 2 * static_cast<int64_t>(index);
}

}  // namespace

bool TriangleTextureCorners(const KxWorld& world, int object, int triangle, TexturePoint (&corners)[3])
{
    const KxWMesh* mesh = MeshOf(world, object);
    if (!mesh || !mesh->texCoords) return false;
    const float* t[3];
    for (int c = 0; c < 3; ++c)
        if (!(t[c] = CornerCoordinates(*mesh, triangle, c))) return false;
    for (int c = 0; c < 3; ++c) corners[c] = {t[c][0], t[c][1]};
    return true;
}

TexturePoint DefaultObjectTexturePoint(const KxWorld& world, int triangle, float u, float v)
{
    TexturePoint t[3];
    if (!TriangleTextureCorners(world, -1, triangle, t)) return {};
    // Corner 2 gets the remaining weight: u = 0.25, v = 0.5 leaves it 0.25.
    return {t[2].s + v * (t[1].s - t[2].s) + u * (t[0].s - t[2].s), t[2].t + v * (t[1].t - t[2].t) + u * (t[0].t - t[2].t)};
}

KxWSpectrum TextureColourAt(const KxWorld& world, const KxWMaterial& material, int triangle, float u, float v)
{
    const TexturePoint at = DefaultObjectTexturePoint(world, triangle, u, v);
    KxWSpectrum colour;
    // Texture and image are dereferenced untested; AddLevel calls this only after ImageOf
    // succeeds.
    material.texture->image->GetColor(at.s, at.t, 0, colour);
    return colour;
}

}  // namespace kx::frame
