#pragma once
// Building the 48-byte records from the mesh.
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/scene/TriAccel.h"

class KxSceneKDTree;
struct QuadRecord;

/// The record of the triangle P0, P1, P2, solved for the dominant axis of its normal relative
/// to P2. A degenerate triangle (zero normal) gets words that are not finite, so that no ray
/// passes the kernels' range tests against it.
TriAccel BuildTriAccelRecord(const KxVec3<float>& p0, const KxVec3<float>& p1, const KxVec3<float>& p2);

/// The record of triangle i, its corners first pushed `expand` units away from its centroid
/// when expand > 0 and the triangle is not flat in an axis plane. The mesh is not changed.
TriAccel ExpandTriangle(const KxSceneKDTree& tree, float expand, int i);

/// The record of a used quad.
TriAccel QuadTriAccel(const QuadRecord& quad);
