#pragma once
// How the builder reads a triangle of the mesh: four index words per triangle, the first
// three naming its corners in the vertex array.
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/scene/KxSceneTriMesh.h"

/// Corner c (0..2) of triangle t; t and the mesh's indices must be in range.
inline const KxVec3<float>& TriangleCorner(const KxSceneTriMesh& mesh, int t, int c)
{
    return mesh.vertices[mesh.triIndices[4 * t + c]];
}

/// The three corners of triangle t.
struct TriangleCorners {
    KxVec3<float> p[3];

    TriangleCorners(const KxSceneTriMesh& mesh, int t)
        : p{TriangleCorner(mesh, t, 0), TriangleCorner(mesh, t, 1), TriangleCorner(mesh, t, 2)}
    {
    }

    /// (A - B) x (A - C) in single precision: twice the area, along the winding's normal.
    KxVec3<float> Normal() const { return Cross(p[0] - p[1], p[0] - p[2]); }
};
