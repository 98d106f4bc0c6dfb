#pragma once
// Plane occluders ("meta"): a plane record on an inner cell that lets occlusion rays stop at
// a wall of the subtree without walking it.
#include "kxtrace/common/KxBox.h"

class KxSceneKDTree;
struct KDTreeCell;

/// The meta pass over the cell tree below `cell`, whose box is `box`; numbers the cells and
/// may give inner cells and leaves a plane record (meta value 0 or more).
void BuildMetaOccluders(KxSceneKDTree& tree, int number, int& counter, const TKxBox<float>& box, KDTreeCell* parent,
                        KDTreeCell* cell, int depth, int inherited);
