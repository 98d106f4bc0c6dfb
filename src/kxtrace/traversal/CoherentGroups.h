#pragma once
// The octant splitters of the one-group kernels, and the statistics entry of the kernels.
#include "kxtrace/common/Export.h"
#include "kxtrace/scene/KxSSEIBlock.h"

class KxSceneKDTree;

/// Traces groups 0 .. n - 1 of the general rays (second area) through `tree`'s
/// ProcessAll4x1, once per direction octant present in a group. Every lane keeps its preset t
/// and id unless its octant's call finds a nearer hit; nothing for n <= 0.
void ProcessAll4x1Split(KxSSEIBlock& block, const KxSceneKDTree& tree, int n);

/// The same for eye rays (first area) through ProcessEye4x1; `invDir[g]` of every traced
/// group must hold its reciprocals.
void TraverseGroupCoherent(KxSSEIBlock& block, const KxSceneKDTree& tree, int n);

/// The kernels' statistics print: they keep no statistics, so it prints nothing.
KX_API void StatPrintOut();
