#pragma once
// Geometry of the plane occluders: whether a sheet of a cell's triangles is a wall that
// cuts the cell box in two. Everything works on a cell box B and on triangles of a mesh,
// in single precision, except the segment-triangle test, which runs in double precision.
#include <array>
#include <vector>

#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/KxVec3.h"

class KxSceneTriMesh;

/// One edge of a box: from its first corner (parameter 0) to its second (parameter 1), the
/// axis it runs along and the four edges that share a corner with it (two at each end).
struct BoxEdge {
    int first, second;
    int axis;
    int neighbours[4];
};

/// Corner c of the box has the maximum on axis a when bit a of kBoxCornerBits[c] is set.
inline constexpr int kBoxCornerBits[8] = {0b000, 0b001, 0b011, 0b010, 0b100, 0b101, 0b111, 0b110};

/// The twelve edges. Corners 0, 2, 5 and 7 are only ever first corners, 1, 3, 4 and 6 only
/// second corners, so "the edges that start at an edge's first corner" are the three that
/// meet there.
inline constexpr BoxEdge kBoxEdges[12] = {
    {0, 1, 0, {1, 2, 4, 8}},   {0, 3, 1, {0, 2, 3, 11}},  {0, 4, 2, {0, 1, 6, 10}},
    {2, 3, 0, {4, 5, 1, 11}},  {2, 1, 1, {3, 5, 0, 8}},   {2, 6, 2, {3, 4, 7, 9}},
    {5, 4, 0, {7, 8, 2, 10}},  {5, 6, 1, {6, 8, 5, 9}},   {5, 1, 2, {6, 7, 0, 4}},
    {7, 6, 0, {10, 11, 5, 7}}, {7, 4, 1, {9, 11, 2, 6}},  {7, 3, 2, {9, 10, 1, 3}},
};

/// One flag (0 or 1) per box edge, in the numbering of kBoxEdges.
using EdgeFlags = std::array<int, 12>;

/// Corner c (0..7) of the box.
KxVec3f BoxCorner(const KxBoxf& box, int c);

/// Area of the box's surface as 2 (dx dy + dx dz + dy dz), in floats.
float BoxArea(const KxBoxf& box);

/// The three corners of triangle t of the mesh; the caller ensures t is a valid index.
std::array<KxVec3f, 3> TriangleCorners(const KxSceneTriMesh& mesh, int t);

/// Makes v a unit vector and returns the reciprocal length used (estimate plus one Newton
/// step). A zero vector becomes not-a-number (the reciprocal of 0 is infinite); a vector of
/// length 2^52 or more becomes (0, 1, 0).
float NormalizeVec(KxVec3f& v);

/// Slab clip of the segment p0 -> p1 against the box: true when the segment reaches the box,
/// with the entering and leaving parameters (0 at p0, 1 at p1; the leaving one may exceed 1).
bool ClipSegmentToBox(const KxVec3f& p0, const KxVec3f& p1, const KxBoxf& box, float& tEnter, float& tExit);

/// Where the segment p0 -> p1 meets a triangle's plane: the line parameter t and the weights
/// u, v of corners 1 and 2 (each -1 when the line is parallel), and the point.
struct SegmentHit {
    KxVec3f point{0, 0, 0};
    double t = -1, u = -1, v = -1;
};

/// True when the line through p0 -> p1 meets the triangle and 0 <= t <= 1. The weights are
/// returned in every case, so a caller can judge them with a tolerance of its own.
bool SegmentHitsTriangle(const KxVec3f& p0, const KxVec3f& p1, const std::array<KxVec3f, 3>& corners,
                         SegmentHit& hit);

/// Bounding box of the triangle's points that lie inside the box: vertices strictly inside,
/// points where box edges pierce it and where its edges enter and leave the box. The empty
/// box when there are none.
KxBoxf ClippedTriangleBounds(const KxBoxf& box, const std::array<KxVec3f, 3>& corners);

/// A list of the mesh's triangles of which an operation looks at those with one label (all
/// of them when labels is null).
struct TriangleSelection {
    const KxSceneTriMesh& mesh;
    const int* list;
    int count;
    const int* labels = nullptr;
    int label = 0;

    bool Selected(int i) const { return labels == nullptr || labels[i] == label; }
};

/// A slab along a unit normal: the mid-plane n.x = offset and half its thickness.
struct Slab {
    float offset;
    float halfWidth;
};

/// The points that bound the selected triangles' parts inside a box: vertices inside or on
/// it, points where box edges pass through a triangle (with a margin of 1e-4 around its
/// border) and where triangle edges enter and leave the box. Gathered once, so that slabs
/// along many normals cost a dot product per point.
class SlabPoints {
public:
    SlabPoints(const KxBoxf& box, const TriangleSelection& triangles);
    /// The thinnest slab along the unit normal n that holds every point. A single-entry list
    /// gives the plane of its triangle unclipped (half width 0); no point at all gives a
    /// negative (infinite) half width.
    Slab Fit(const KxVec3f& n) const;

private:
    bool single_ = false;
    KxVec3f singleVertex_{0, 0, 0};
    std::vector<KxVec3f> points_;
};

/// The thinnest slab along n that holds the selected triangles' parts inside the box, as
/// SlabPoints(box, triangles).Fit(n).
Slab FitSlab(const KxBoxf& box, const KxVec3f& n, const TriangleSelection& triangles);

/// Area of the polygon in which the plane n.x = offset cuts the box; 0 when it misses.
float PlaneSectionArea(const KxBoxf& box, const KxVec3f& n, float offset);

/// Flags the box edges that the plane n.x = offset crosses (a corner on the plane counts on
/// both sides) and returns how many there are.
int CountPlaneEdgeCrossings(const KxBoxf& box, const KxVec3f& n, float offset, EdgeFlags& crossed);

/// The box edges that pass through a selected triangle, with a small window around its
/// border; an edge pierced next to a corner blocks all three edges that meet there.
EdgeFlags MarkBlockedEdges(const KxBoxf& box, const TriangleSelection& triangles);

/// True when a path along unblocked box edges leads from an edge that the first face of the
/// slab crosses to one that the second face crosses; `edge` is the first edge reached from
/// both sides, or -1.
bool EdgesConnect(const EdgeFlags& crossed1, const EdgeFlags& crossed2, const EdgeFlags& blocked, int& edge);

/// Whether triangles a and b share an edge by vertex position: -1 when it runs the same way
/// in both, +1 when opposite ways, 0 when they share none; `edgeOfA` is a's edge p (from its
/// vertex p to vertex p + 1).
int FindSharedEdge(const KxSceneTriMesh& mesh, int a, int b, int& edgeOfA);

/// Outcome of growing sheets: their number, the list position of the last triangle whose
/// sheet failed (0 if none) and the count of edges too short to count.
struct SheetGrowth {
    int sheets = 0;
    int lastFailed = 0;
    int shortEdges = 0;
};

/// Splits the listed triangles into edge-connected sheets in which every edge is shared
/// with another member, lies on a face of the box, lies outside it or is too short to count.
/// labels receives 0..sheets - 1 per entry, or -2 for a triangle in no complete sheet (one
/// that lies in a face of the box never seeds a sheet). normals holds a unit normal per entry.
SheetGrowth GrowTriangleSheets(const KxBoxf& box, const KxSceneTriMesh& mesh, const int* list, int count,
                               const KxVec3f* normals, float tol, int* labels);
