#pragma once
#include <array>

#include "kxtrace/common/KxVec3.h"

#include "kxtrace/scene/TriAccel.h"

/// The corners of the triangle that a triangle record was built from, in the order P2, P0,
/// P1, recovered by inverting the record's projection (up to float rounding). The record must
/// be a triangle's with a non-zero determinant.
std::array<KxVec3f, 3> RecoverTriangleCorners(const TriAccel& record);
