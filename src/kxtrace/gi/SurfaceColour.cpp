/*
 * Turns hits into unlit colours and stored face normals, working lane by lane in scalar code and
 * regrouping the results into four-lane values. SurfaceColours relies on SurfaceColourOf for each
 * lane, so misses and missing materials may be mixed freely within one record.
 */
#include "kxtrace/gi/SurfaceColour.h"

#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxSceneTriMesh.h"
#include "kxtrace/frame/TextureCoordinates.h"

namespace kx::gi {

void SurfaceColourOf(const KxWorld& world, int id, float u, float v, float noMaterial, float (&rgb)[3])
{
    if (id < 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const KxWMaterial* m = world.GetMaterial(id);
    if (!m) {
        rgb[0] = rgb[1] = rgb[2] = noMaterial;
        return;
    }
    const KxWMipMapImage* image = m->texture ? m->texture->image : nullptr;
    if (!image) {
        rgb[0] = m->red, rgb[1] = m->green, rgb[2] = m->blue;
        return;
    }
    const frame::TexturePoint st = frame::DefaultObjectTexturePoint(world, id, u, v);
    KxWSpectrum texel{};
    image->GetColor(st.s, st.t, 0, texel);
    rgb[0] = texel.r, rgb[1] = texel.g, rgb[2] = texel.b;
}

ColourLanes SurfaceColours(const KxWorld& world, const KxSSEIntersection& hit, float noMaterial)
{
    // One row per channel, one column per lane: lane 2's green lands in c[1][2], and each row then
    // loads as one vector.
    alignas(16) float c[3][4];
    for (int l = 0; l < 4; ++l) {
        float rgb[3];
        SurfaceColourOf(world, hit.id[l], hit.u[l], hit.v[l], noMaterial, rgb);
        for (int k = 0; k < 3; ++k) c[k][l] = rgb[k];
    }
    return {Float4::Load(c[0]), Float4::Load(c[1]), Float4::Load(c[2])};
}

bool Emits(const KxWMaterial* material) { return material && material->emission > 0.5f; }

KxSSEVec3f FaceNormals(const KxSceneTriMesh& mesh, const KxSSEIntersection& hit)
{
    KxVec3f n[4];
    // With triangleCount 10, ids 0 to 9 select their own normal, while 10 and -1 both end at index
    // -1.
    for (int l = 0; l < 4; ++l) n[l] = mesh.faceNormals[hit.id[l] < mesh.triangleCount ? hit.id[l] : -1];
    return Gather(n);
}

}  // namespace kx::gi
