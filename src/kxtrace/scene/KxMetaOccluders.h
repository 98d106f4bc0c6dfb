#pragma once
// Plane occluders ("meta"): a wall of a cell's triangles that cuts the cell box in two, kept
// as a plane and a slab so that the traversal can treat the cell as closed there.
#include "kxtrace/common/KxBox.h"

class KxSceneKDTree;
class KxWParser;
struct KDTreeCell;

/// The meta pass's parameters, read from the world's parameter set at every build. Each keeps
/// its last value for the next build of the process when the key is absent.
struct MetaOccluderParams {
    float areaRatio = 0;         ///< "arearatio": cells below this share of the scene area are skipped
    float areaReduction = 0.125f;  ///< "areareduction": below a wall, only cells this much smaller
    int maxTriOcc = 1000;        ///< "maxtriocc": largest triangle list collected for an inner cell
    float areaEnvelope = 0.1f;   ///< "areaenvelope": share of T that the two slab sections must reach
    float ratioNodes = 0.8f;     ///< "rationodes": T of an inner cell, relative to its box area
    float ratioLeaves = 0.4f;    ///< "ratioleaves": T of a leaf, relative to its triangles' box area
};

/// The process-wide state of the meta pass: its parameters, the tolerance and scene area of
/// the build under way, and the counts of cells given a wall, summed over all builds.
struct MetaOccluderState {
    MetaOccluderParams params;
    float tol = 0;
    float sceneArea = 0;
    int metaNodes = 0;
    int metaLeaves = 0;
};

/// The one meta state of the process; one build at a time uses it.
MetaOccluderState& MetaState();

/// The parameter's float value when the set has it, else `fallback`.
float GetFloatOrDefault(const KxWParser& parser, const char* key, float fallback);
/// The parameter's integer value when the set has it, else `fallback`.
int GetIntegerOrDefault(const KxWParser& parser, const char* key, int fallback);

/// Collects the distinct triangle indices of the subtree under `cell` after the first `count`
/// entries of `list` (which has room for `limit`), and returns how many it added. -1: the
/// subtree has an occluder leaf; -2: the list would reach `limit`. Either stops the walk.
int CountSubtreeTriangles(const KDTreeCell& cell, int& count, int limit, int* list);

/// The meta pass over the cell tree below `cell`, whose box is `box`; `number` is the cell's
/// new number and `counter` numbers its descendants. It may give inner cells and leaves a
/// plane record (meta value 0 or more); cells without one keep -1. The root call (number 0,
/// with parent = cell) reads the parameters and reports the running counts at the end.
void BuildMetaOccluders(KxSceneKDTree& tree, int number, int& counter, const TKxBox<float>& box, KDTreeCell* parent,
                        KDTreeCell* cell, int depth, int inherited);
