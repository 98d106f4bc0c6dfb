#pragma once
// The octant splitters of the one-group kernels.
#include "kxtrace/common/Export.h"
#include "kxtrace/scene/KxSSEIBlock.h"

class KxSceneKDTree;

/// Traces groups 0 .. n - 1 of the general rays (second area) through `tree`'s
/// ProcessAll4x1, once per direction octant present in a group. Every lane keeps its preset t
/// and id unless its octant's call finds a nearer hit; nothing for n <= 0.
KX_API void ProcessAll4x1Split(KxSSEIBlock& block, const KxSceneKDTree& tree, int n);

/// The same for eye rays (first area) through ProcessEye4x1; `invDir[g]` of every traced
/// group must hold its reciprocals.
KX_API void TraverseGroupCoherent(KxSSEIBlock& block, const KxSceneKDTree& tree, int n);
