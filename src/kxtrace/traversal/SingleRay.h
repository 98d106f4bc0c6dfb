#pragma once
// The nearest hit of one ray, walked in scalar code. A packet kernel spends four lanes and
// a packet's set-up on every node and record; a lone ray needs neither, and what it waits
// for is memory, so the records of a leaf are fetched together, before its box is tested.
#include "kxtrace/scene/KxSceneKDTree.h"

namespace kx {

/// Where a single ray first meets the tree's geometry.
struct SingleRayHit {
    float t = 3.4028235e38f;  ///< the distance along the direction; FLT_MAX on a miss
    int id = -1;              ///< the record met, -1 on a miss
};

/// The nearest hit of the ray from `origin` along `direction` (any length, not necessarily
/// unit) at 0 <= t, by the same tests and in the same order as the one-ray eye kernel, so
/// the two agree to the bit. The tree must be built or loaded; a tree without a root, or a
/// ray that misses the scene box, gives the miss.
SingleRayHit TraceSingleRay(const KxSceneKDTree& tree, const float (&origin)[3], const float (&direction)[3]);

}  // namespace kx
