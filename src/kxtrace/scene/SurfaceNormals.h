#pragma once
// Shading normals of a group of four hits, shared by the mesh and the tree: face normals as
// stored, or vertex normals interpolated with the hits' barycentrics. Missed lanes (id -1)
// read the guard entries in front of every array, so they run through the same code.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSceneTriMesh.h"

namespace kx {

/// The three vertex-normal indices of triangle `t` (t = -1 reads the zero guard).
inline void VertexNormalCorners(const KxSceneTriMesh& mesh, int t, int corner[3])
{
    if (mesh.normalIndices) {
        for (int c = 0; c < 3; ++c) corner[c] = mesh.normalIndices[3 * t + c];
    } else {
        for (int c = 0; c < 3; ++c) corner[c] = mesh.triIndices[4 * t + c];
    }
}

/// u V0 + v V1 + (1 - u - v) V2, normalised by the reciprocal square root and one Newton step.
/// Lanes whose sum has no usable length are left for the caller: `degenerate` marks them.
inline KxSSEVec3f InterpolateNormals(const KxSSEVec3f& v0, const KxSSEVec3f& v1, const KxSSEVec3f& v2, Float4 u,
                                     Float4 v, Mask4& degenerate)
{
    const Float4 w = u + v - Float4(1.0f);
    const KxSSEVec3f n = {(u * v0.x + v * v1.x) - w * v2.x, (u * v0.y + v * v1.y) - w * v2.y,
                          (u * v0.z + v * v1.z) - w * v2.z};
    const Float4 l = n.x * n.x + n.y * n.y + n.z * n.z;
    const Float4 r = _mm_rsqrt_ps(l);
    const Float4 s = (r * Float4(-0.5f)) * (l * r * r - Float4(3.0f));
    // Normals that cancel or are zero have no direction: their length test fails (NaN
    // included), and the caller falls back to the face normal there.
    degenerate = ~(l > Float4(1e-30f)) | ~(s == s);
    return n * s;
}

/// The face normals of four hits.
inline KxSSEVec3f FaceNormals(const KxSceneTriMesh& mesh, const int (&id)[4])
{
    if (id[0] == id[1] && id[0] == id[2] && id[0] == id[3]) return Splat(mesh.faceNormals[id[0]]);
    const KxVec3f n[4] = {mesh.faceNormals[id[0]], mesh.faceNormals[id[1]], mesh.faceNormals[id[2]],
                          mesh.faceNormals[id[3]]};
    return Gather(n);
}

/// The shading normals of one group of hits. Returns false (and leaves `out` alone) for a
/// coherent group that missed in vertex-normal mode, which has nothing to interpolate.
inline bool GroupNormals(const KxSceneTriMesh& mesh, const KxSSEIntersection& hit, bool coherent, KxSSEVec3f& out)
{
    const int(&id)[4] = hit.id;
    if (!mesh.vertexNormals) {
        out = FaceNormals(mesh, id);
        return true;
    }
    if (coherent && id[0] == -1) return false;
    KxSSEVec3f corner[3];
    if (coherent) {
        int k[3];
        VertexNormalCorners(mesh, id[0], k);
        for (int c = 0; c < 3; ++c) corner[c] = Splat(mesh.vertexNormals[k[c]]);
    } else {
        KxVec3f lanes[3][4];
        for (int lane = 0; lane < 4; ++lane) {
            int k[3];
            VertexNormalCorners(mesh, id[lane], k);
            for (int c = 0; c < 3; ++c) lanes[c][lane] = mesh.vertexNormals[k[c]];
        }
        for (int c = 0; c < 3; ++c) corner[c] = Gather(lanes[c]);
    }
    Mask4 degenerate;
    const KxSSEVec3f n = InterpolateNormals(corner[0], corner[1], corner[2], Float4::Load(hit.u),
                                            Float4::Load(hit.v), degenerate);
    // A bare mesh may have no face normals to fall back on; its degenerate lanes stay as computed.
    out = Any(degenerate) && mesh.faceNormals ? Select(degenerate, FaceNormals(mesh, id), n) : n;
    return true;
}

/// 1 when the four hits of a group lie on one record.
inline int Coherent(const KxSSEIntersection& hit)
{
    return hit.id[0] == hit.id[1] && hit.id[0] == hit.id[2] && hit.id[0] == hit.id[3];
}

}  // namespace kx
