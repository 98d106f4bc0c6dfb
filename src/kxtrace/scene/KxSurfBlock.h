#pragma once
#include "kxtrace/common/Lanes.h"

/// Ray differentials of one group: direction and hit point per pixel step along x and y.
struct KxSurfDifferentials {
    KxSSEVec3f dDdx, dDdy, dPdx, dPdy;
};

/// Barycentric differentials of one group.
struct KxSurfUVDifferentials {
    kx::Float4 dudx, dudy, dvdx, dvdy;
};

/// Shading data of one 16-ray packet, group by group.
struct alignas(16) KxSurfBlock {
    KxSurfDifferentials diff[4];   ///< written by the tracer
    KxSurfUVDifferentials duv[4];  ///< written by DiffUV
    KxSSEVec3f normal[4];          ///< written by NormalsBlock: unit normal at each hit
    kx::Float4 ndotd[4];           ///< written by the tracer
    int coherent[4];               ///< 1 when the group's four hits lie on one triangle
    KxSSEVec3f point[4];           ///< hit points, written by the tracer
    KxSSEVec3f rayDir[4];          ///< directions, written by the tracer
};
