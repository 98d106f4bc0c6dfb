#pragma once
// A triangle of the mesh with its three corners at hand.
#include "kxtrace/Kernel/BuilderGeometry.h"

/// The three corners of triangle t of a mesh (t and the mesh's indices must be in range).
struct TriangleCorners {
    KxVec3<float> p[3];

    TriangleCorners(MeshView mesh, int t) : p{mesh.Corner(t, 0), mesh.Corner(t, 1), mesh.Corner(t, 2)} {}

    /// (A - B) x (A - C) in single precision: twice the area, along the winding's normal.
    KxVec3<float> Normal() const { return Cross(p[0] - p[1], p[0] - p[2]); }
};
