#pragma once
// Geometry of the kd-tree builder. Mesh vertices are single precision; cell boxes and the
// results here are double precision unless stated, and several tests compare float vertex
// coordinates with double bounds directly.
#include <cmath>

#include "kxtrace/common/AlignedArray.h"
#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/KxVec3.h"

class KxWorld;

/// The builder's view of a triangle mesh: its vertex array and its triangle index records.
/// Converts from any mesh with `vertices` and `triIndices` arrays (KxSceneTriMesh, the tree).
struct MeshView {
    const KxVec3<float>* vertices = nullptr;
    const int* triIndices = nullptr;  ///< 4 ints per triangle; the first three are vertex indices

    MeshView() = default;
    MeshView(const KxVec3<float>* vertexArray, const int* triangleIndices)
        : vertices(vertexArray), triIndices(triangleIndices)
    {
    }
    template <class Mesh>
    MeshView(const Mesh& mesh) : vertices(mesh.vertices), triIndices(mesh.triIndices)
    {
    }

    /// Corner c (0..2) of triangle t.
    const KxVec3<float>& Corner(int t, int c) const { return vertices[triIndices[4 * t + c]]; }
};

/// All that the builder reads of the mesh it builds over: the corners through the view, the
/// counts of both arrays and the vertices' bounding box, taken after the build's scaling and
/// snapping. The builder sees no other field of a scene object.
struct BuilderMesh : MeshView {
    int vertexCount = 0;
    int triangleCount = 0;
    TKxBox<float> box = TKxBox<float>::Empty();
    int scaleExponent = 0;  ///< the view's coordinates are the mesh's times 2^scaleExponent
};

/// The builder's intersection tolerance g, set at the root of each build from the smallest
/// root extent; read by the 2-D segment test and the flat-cell coverage.
double& BuilderTolerance();

/// The largest float not above d (NaN stays NaN): bounds rounded outwards stay conservative.
inline float RoundDownToFloat(double d)
{
    float f = static_cast<float>(d);
    return static_cast<double>(f) > d ? std::nextafter(f, -HUGE_VALF) : f;
}
/// The smallest float not below d.
inline float RoundUpToFloat(double d)
{
    float f = static_cast<float>(d);
    return static_cast<double>(f) < d ? std::nextafter(f, HUGE_VALF) : f;
}

// Boxes.
/// The box of n points; n < 1 leaves the empty box. Ties keep the bound already held.
void BoundsOfPoints(TKxBox<float>& box, const KxVec3<float>* points, int n);
void BoundsOfPoints(TKxBox<double>& box, const KxVec3<double>* points, int n);
/// out = a intersected with b, no test for an empty result.
void IntersectBoxes(const TKxBox<double>& a, TKxBox<double>& out, const TKxBox<double>& b);
/// 1 when a lies inside b (bounds inclusive).
int BoxInsideBox(const TKxBox<float>& a, const TKxBox<float>& b);
/// Float box of the listed triangles' vertices, intersected with the cell (inverted when empty).
/// The cell's bounds are rounded outwards to floats first.
void ClippedTriangleListBox(TKxBox<float>& out, const AlignedIntArray& list, MeshView mesh, const TKxBox<double>& cell);
/// Double box of the listed triangles' vertices.
void TriangleListBoxD(TKxBox<double>& out, const AlignedIntArray& list, MeshView mesh);

/// Half the length of (B - A) x (C - A), formed in single precision through the reciprocal
/// square root estimate and one Newton step (so about 22 bits); 0 for a degenerate triangle.
double TriangleArea(const KxVec3<float> corners[3]);
/// base^exponent by repeated squaring in 32-bit integers (wrapping); a negative exponent
/// gives the integer quotient 1 / base^|exponent|, 0 unless that power is +-1 (base 0 too).
double IntPower(int base, int exponent);

/// The line-triangle test of Moller and Trumbore: 1 when the line origin + t direction
/// meets the triangle (u, v are the weights of p1, p2); det is always written, t is
/// unbounded. A line with |det| below 2.220446049250313e-16 counts as parallel and misses.
int SegmentTriangleIntersect(const KxVec3<double>& origin, const KxVec3<double>& direction, const KxVec3<double>& p0,
                             const KxVec3<double>& p1, const KxVec3<double>& p2, double& t, double& u, double& v,
                             double& det);
/// 1 when the segment p -> q reaches the box (bounds inclusive); point is where it enters
/// coming from p, in double precision, q itself when it enters only there. p must lie
/// outside the box: a segment that starts inside gives 0. `hit` is written only for an
/// axis-parallel segment, with the result.
int ClipEdgeToBox(const KxVec3<float>& p, const KxVec3<float>& q, const TKxBox<double>& box, KxVec3<double>& point,
                  int& hit);
/// Slab method: the entering and leaving parameters of p -> q; 1 when they overlap [0, 1].
/// Intervals that miss by at most 1e-12 are merged into their midpoint (a grazing hit).
/// After a 0 the two parameters are meaningless.
int SegmentSlabInterval(const KxVec3<float>& p, const KxVec3<float>& q, const TKxBox<double>& box, double& tEnter,
                        double& tExit);

/// A point of two floats.
struct KxPoint2f {
    float x, y;
};

/// A point of two doubles.
struct KxPoint2d {
    double x, y;
};

/// 1 when segment AB crosses CD clearly inside both (by more than 10 g of either segment);
/// r on AB and s on CD, snapped to 0 and 1 within g. The products are formed in single
/// precision. Parallel segments give 0 with r = s = DBL_MAX.
int SegmentIntersect2D(const KxPoint2f& a, const KxPoint2f& b, const KxPoint2f& c, const KxPoint2f& d, double& r,
                       double& s);
/// The same test with the products in double precision, for cell bounds that are doubles.
int SegmentIntersect2D(const KxPoint2d& a, const KxPoint2d& b, const KxPoint2d& c, const KxPoint2d& d, double& r,
                       double& s);
/// Crossing-number test of P (its u and w coordinates) in the polygon of n vertices without
/// vertex `skip`; the boundary counts as inside.
int PointInPolygon2D(const KxPoint2f& p, const KxVec3<float>* vertices, int n, int u, int w, int skip);

// Small tests of the flat-cell coverage and the occluder analysis. Equalities are exact.
/// 1 when edge a0 a1 is edge b0 b1, -1 when it is b1 b0, else 0.
int CompareEdges(const KxVec3<float>& a0, const KxVec3<float>& a1, const KxVec3<float>& b0, const KxVec3<float>& b1);
/// (a1 - a0) x (b1 - b0) on axes u and w, in double: exactly 0 for parallel edges.
double EdgeCross2D(const KxVec3<float>& a0, const KxVec3<float>& a1, const KxVec3<float>& b0, const KxVec3<float>& b1,
                   int u, int w);
/// 1 when each of a0, a1, a2 equals one of b0, b1, b2.
int SameCorners(const KxVec3<float>& a0, const KxVec3<float>& a1, const KxVec3<float>& a2, const KxVec3<float>& b0,
                const KxVec3<float>& b1, const KxVec3<float>& b2);
/// (a1 - a0) x (b1 - b0), in double.
double Cross2D(const KxPoint2f& a0, const KxPoint2f& a1, const KxPoint2f& b0, const KxPoint2f& b1);
/// 1 when the texture coordinates (s0 t0 s1 t1 s2 t2) follow the in-plane axes of k linearly,
/// s along one and t along the other, within `tolerance`. swap in: 1 tests only the exchanged
/// orientation; out: 1 when s follows the second in-plane axis.
int TextureAlignmentTest(int& swap, int k, const KxVec3<float> corners[3], const float texture[6], float tolerance);
/// Barycentric weights of P0 and P1 for `point` in the triangle projected onto (u, w); both 0
/// when the projection has no area.
void Barycentric2D(float out[2], int u, int w, const KxVec3<float>& p0, const KxVec3<float>& p1,
                   const KxVec3<float>& p2, const KxPoint2f& point);
/// 1 when the two triangles use the same three vertex indices in any order.
int SameVertexSet(int a0, int a1, int a2, int b0, int b1, int b2);
/// Mean over the list of each triangle's smallest (spread of the box's face areas / 2 / the
/// largest face + projected area) / face area, in single precision; NaN for an empty list.
float MeanProjectedAreaRatio(const AlignedIntArray& list, MeshView mesh, const TKxBox<double>& box);
/// 1 when exactly four of the six corner equalities on u and w hold (a NaN counts as equal):
/// the projection collapses to an axis-parallel segment with a repeated corner.
int ProjectsToAxisSegment(const KxVec3<float> corners[3], int u, int w);

// Flat-cell coverage.
/// Faces of the cell covered by triangles of the list lying in them: bit 2a for the face at
/// box.min[a], 2a + 1 for box.max[a]. A face counts as covered when the polygon grown from its
/// triangles holds the face rectangle and their area inside the face, duplicates once, is at
/// least (1 - 1e-6) of the face's. A flat cell tests only its one face (and then sets both
/// bits); when any bit is set there, the entries that played no part become -1. 0 for an
/// empty list or one of more than kMaxCoverageTriangles; never fails otherwise.
int FlatCellCoverage(MeshView mesh, const TKxBox<double>& box, AlignedIntArray& list);
inline constexpr int kMaxCoverageTriangles = 500;
/// 1, 2 or 3 when the corners of triangle list[i] share their x, else y, else z; else 0.
int AxisAlignedTriangleClass(MeshView mesh, const AlignedIntArray& list, int i);

/// Texture coordinates of the world's current object, null without a mesh.
const float* CurrentObjectTexCoords(const KxWorld& world);
/// Texture-index records of the current object (past the 4 guard ints), null when absent.
const int* CurrentObjectTexIndexRecords(const KxWorld& world);
