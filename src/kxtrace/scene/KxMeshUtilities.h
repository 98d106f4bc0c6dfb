#pragma once
// Geometric utilities offered to hosts: the builder's corner-order unification is a member of
// KDTreeBuilder (Kernel/KDTreeBuilder.h); the ray-box entry point is here.
#include "kxtrace/common/Export.h"

/// Where the ray from `origin` along `direction` enters the box [boxMin, boxMax] (three
/// doubles each), by the quadrant method. Returns 1 with the entry point (the origin itself
/// when it lies inside), or 0 when the ray misses the box or meets it only behind the origin.
KX_API int RayBoxEntry(const double* boxMin, const double* boxMax, const double* origin, const double* direction,
                double* entry);
