#pragma once
// Rectangle occluders ("quads"): axis-aligned rectangles that stand for walls of coplanar
// triangles, so that a ray can stop at one record instead of testing every triangle.
#include <cstdint>

#include "kxtrace/common/KxBox.h"

class KxSceneKDTree;
struct KDTreeCell;

/// One rectangle occluder of a build.
struct QuadRecord {
    int flatAxis;        ///< k of the rectangle, 0..2
    float plane;         ///< the plane coordinate: the box's minimum along k
    float boxMin[3];     ///< along k it equals plane
    float boxMax[3];
    /// 0 while no leaf uses the quad; 1 once collected; then the byte offset of the quad's item
    /// within the node block (never 0) once the compact tree refers to it.
    int used;
    int number;          ///< quad number in leaf order; its record is triangle count + number
    float texRect[4];    ///< (s0, t0) at (min u, min v), (s1, t1) at (max u, max v)
    int materialKey;     ///< triangle whose material the quad carries, -1 none
    int facing;          ///< 1 when the source triangle faces +k
    int texSwap;         ///< 1 when s runs along v
    int source0;         ///< diagnostics: first source triangle, or the leaf's buildId
    int source1;         ///< diagnostics: second source triangle, or the leaf's second list entry

    TKxBox<float> Box() const { return {{boxMin[0], boxMin[1], boxMin[2]}, {boxMax[0], boxMax[1], boxMax[2]}}; }
};
static_assert(sizeof(QuadRecord) == 76);

/// Appends natural quads (pairs of coplanar triangles forming a rectangle) to the tree's quad
/// array. Returns 1 when done, 0 when the array is full.
int FindNaturalQuads(KxSceneKDTree& tree);
/// Gives every flat occluder leaf at or below `cell` a quad and marks it used; 0 when full.
int CollectOccluderQuads(KxSceneKDTree& tree, const TKxBox<float>& box, KDTreeCell* cell);
/// Index of the first registered quad whose box contains the flat `box`, -1 none.
int FindQuad(const TKxBox<float>& box, const QuadRecord* quads);
/// Appends a quad made from a flat leaf box and its cell, growing the tree's quad array as
/// needed, and registers it.
void AddQuad(const TKxBox<float>& box, const KDTreeCell& leaf, KxSceneKDTree& tree);
/// Sets the quad's `used` to 0 and enters it in the map of its plane.
void RegisterQuad(QuadRecord* quads, int index);
/// Empties the three per-axis plane maps.
void ClearQuadMaps();
/// Merges, removes and renumbers the tree's quads; sets the new count.
void MergeQuads(KxSceneKDTree& tree, int ignoreMaterial);
/// Sort order of the stored quads: used ones first, by ascending number.
int CompareQuadsByNumber(const QuadRecord& a, const QuadRecord& b);
