#pragma once
// Rectangle occluders ("quads"): axis-aligned rectangles that stand for walls of coplanar
// triangles, so that a ray can stop at one record instead of testing every triangle. A quad
// only ever stands for area that its triangles cover: one that is too large would stop rays
// at walls that are not there.
#include <cstdint>
#include <map>
#include <vector>

#include "kxtrace/common/KxBox.h"

class KxSceneKDTree;
class KxSceneTriMesh;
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

/// The plane index of the quads: per flat axis, from the exact plane coordinate to the quad
/// indices registered on that plane, in registration order. Empty outside the two windows of
/// a build in which the quads are looked up (collection, and writing the compact tree).
struct QuadAxisMaps {
    std::map<float, std::vector<int>> planes[3];
};

/// The one set of quad maps of the process, made at its first use and valid until the process
/// ends; one build at a time uses it.
QuadAxisMaps& QuadMaps();

// The quad array of a build lives in the tree (quadRecords, quadRecordCount,
// quadRecordCapacity; KxSceneKDTree::ReserveQuadRecords and FreeQuadRecords) from the quad
// passes to the end of the compact-tree transform.

/// Appends natural quads (two coplanar triangles of one material and texture mapping forming
/// an axis-aligned rectangle) to the tree's quad array. Returns 1 when done, 0 when the array
/// became full.
int FindNaturalQuads(KxSceneKDTree& tree);
/// Gives every flat occluder leaf at or below `cell` (whose box is `box`) a registered quad
/// that contains its box and marks that quad used. Returns 0 as soon as it meets the array
/// one record short of full, else 1.
int CollectOccluderQuads(KxSceneKDTree& tree, const TKxBox<float>& box, KDTreeCell* cell);
/// Index of the first registered quad whose box contains the flat `box`, -1 none.
int FindQuad(const TKxBox<float>& box, const QuadRecord* quads);
/// Appends a quad made from a flat leaf box and its cell, growing the tree's quad array when it
/// is full, and registers it. Throws MemoryShortage, "not enough memory for all occluders",
/// when the array cannot grow.
void AddQuad(const TKxBox<float>& box, const KDTreeCell& leaf, KxSceneKDTree& tree);
/// Sets the quad's `used` to 0 and enters it in the map of its plane.
void RegisterQuad(QuadRecord* quads, int index);
/// Empties the three per-axis plane maps.
void ClearQuadMaps();
/// End-of-program release of what the plane maps hold, registered when they are made; a build
/// may still follow it.
void DestroyQuadMaps();

/// Merges coplanar quads that share a whole edge, re-cuts L-shaped triples into two rectangles,
/// removes unused quads and quads inside another, and renumbers the rest in sort order.
/// `ignoreMaterial` 0 joins only quads of the same material key and texture mapping.
void MergeQuads(KxSceneKDTree& tree, int ignoreMaterial);
/// True when b's texture rectangle continues a's (a lies before b along the merge axis), up to
/// whole repeats; then b's rectangle is widened to cover both.
bool MergeQuadTextureRects(const QuadRecord& a, QuadRecord& b);
/// True when each of the three quads has a non-zero extent along both its in-plane axes.
bool QuadsHaveExtents(const QuadRecord& a, const QuadRecord& b, const QuadRecord& c);

/// Sort order of natural-quad candidates: flat axis, plane, squared double area, box.
int CompareNaturalTriangles(const KxSceneTriMesh& mesh, int a, int b);
/// Sort order of merging; -1 indices last. orientation 0 lines quads up along u, 1 along v.
int CompareQuadsForMerge(const QuadRecord* quads, int orientation, int a, int b);
/// Sort order of the stored quads: used ones first, by ascending number; the others after.
int CompareQuadsByNumber(const QuadRecord& a, const QuadRecord& b);
