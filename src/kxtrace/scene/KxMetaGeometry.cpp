#include "kxtrace/scene/KxMetaGeometry.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <cfloat>
#include <cmath>
#include <vector>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/scene/KxSceneTriMesh.h"

namespace {

/// Below this a reciprocal length is taken for a vector too long to normalise.
constexpr float kTinyReciprocal = 2.220446049250313e-16f;

KxVec3f PointOnSegment(const KxVec3f& p0, const KxVec3f& p1, float t) { return p0 + (p1 - p0) * t; }

bool StrictlyInside(const KxBoxf& box, const KxVec3f& p)
{
    for (int a = 0; a < 3; ++a)
        if (!(box.min[a] < p[a] && p[a] < box.max[a])) return false;
    return true;
}

bool InsideOrOn(const KxBoxf& box, const KxVec3f& p)
{
    for (int a = 0; a < 3; ++a)
        if (!(box.min[a] <= p[a] && p[a] <= box.max[a])) return false;
    return true;
}

bool InUnitWindow(double x, double margin) { return -margin < x && x < 1 + margin; }

/// The line parameter and both weights (and the third, 1 - u - v) lie within the window.
bool HitInWindow(const SegmentHit& hit, double margin)
{
    return InUnitWindow(hit.u, margin) && InUnitWindow(hit.v, margin) && InUnitWindow(1 - hit.u - hit.v, margin) &&
           InUnitWindow(hit.t, margin);
}

/// The points where the triangle's edges enter and leave the box, when those parameters lie
/// on the edge.
template <class Visit>
void ForEachEdgeClip(const KxBoxf& box, const std::array<KxVec3f, 3>& c, Visit visit)
{
    for (int p = 0; p < 3; ++p) {
        const KxVec3f& from = c[p];
        const KxVec3f& to = c[(p + 1) % 3];
        float tEnter, tExit;
        if (!ClipSegmentToBox(from, to, box, tEnter, tExit)) continue;
        if (tEnter >= 0 && tEnter <= 1) visit(PointOnSegment(from, to, tEnter));
        if (tExit >= 0 && tExit <= 1) visit(PointOnSegment(from, to, tExit));
    }
}

void GrowBox(KxBoxf& box, const KxVec3f& p) { box.Grow(p); }

KxBoxf IntersectFloatBoxes(const KxBoxf& a, const KxBoxf& b)
{
    KxBoxf out;
    for (int k = 0; k < 3; ++k) {
        out.min[k] = std::max(a.min[k], b.min[k]);
        out.max[k] = std::min(a.max[k], b.max[k]);
    }
    return out;
}

bool SameCornerPositions(const std::array<KxVec3f, 3>& a, const std::array<KxVec3f, 3>& b)
{
    auto contains = [](const std::array<KxVec3f, 3>& set, const KxVec3f& p) {
        return set[0] == p || set[1] == p || set[2] == p;
    };
    for (int i = 0; i < 3; ++i)
        if (!contains(b, a[i]) || !contains(a, b[i])) return false;
    return true;
}

/// A triangle lies in a face plane of the box: its corners share one coordinate exactly, and
/// that coordinate is the box's minimum or maximum on that axis.
bool LiesInBoxFace(const KxBoxf& box, const std::array<KxVec3f, 3>& c)
{
    for (int a = 0; a < 3; ++a) {
        if (c[0][a] != c[1][a] || c[1][a] != c[2][a]) continue;
        if (c[0][a] == box.min[a] || c[0][a] == box.max[a]) return true;
    }
    return false;
}

}  // namespace

KxVec3f BoxCorner(const KxBoxf& box, int c)
{
    KxVec3f p;
    for (int a = 0; a < 3; ++a) p[a] = (kBoxCornerBits[c] >> a & 1) ? box.max[a] : box.min[a];
    return p;
}

float BoxArea(const KxBoxf& box)
{
    KxVec3f e = box.Extent();
    return 2 * (e.x * e.y + e.x * e.z + e.y * e.z);
}

std::array<KxVec3f, 3> TriangleCorners(const KxSceneTriMesh& mesh, int t)
{
    const int* index = mesh.triIndices + 4 * t;
    return {mesh.vertices[index[0]], mesh.vertices[index[1]], mesh.vertices[index[2]]};
}

float NormalizeVec(KxVec3f& v)
{
    float s = Dot(v, v);
    // The refined estimate of 1/sqrt(0) is not a number, and so is the zero vector's result.
    float r = kx::RSqrt(kx::Float4(s))[0];
    if (r <= kTinyReciprocal)
        v = {0, 1, 0};
    else
        v = v * r;
    return r;
}

bool ClipSegmentToBox(const KxVec3f& p0, const KxVec3f& p1, const KxBoxf& box, float& tEnter, float& tExit)
{
    KxVec3f d = p1 - p0;
    tEnter = 0;
    tExit = FLT_MAX;
    for (int a = 0; a < 3; ++a) {
        // Parallel to the slab: inside it or never.
        if (d[a] == 0) {
            if (!(box.min[a] <= p0[a] && p0[a] <= box.max[a])) return false;
            continue;
        }
        float inv = 1.0f / d[a];
        float tMin = (box.min[a] - p0[a]) * inv;
        float tMax = (box.max[a] - p0[a]) * inv;
        tEnter = std::max(tEnter, d[a] < 0 ? tMax : tMin);
        tExit = std::min(tExit, d[a] < 0 ? tMin : tMax);
    }
    if (tEnter > tExit) return false;
    return tEnter <= 1 || (0 <= tExit && tExit <= 1);
}

bool SegmentHitsTriangle(const KxVec3f& p0, const KxVec3f& p1, const std::array<KxVec3f, 3>& corners,
                         SegmentHit& hit)
{
    KxVec3d origin = p0.As<double>();
    KxVec3d direction = p1.As<double>() - origin;
    hit.t = hit.u = hit.v = -1;
    double det;
    int met = SegmentTriangleIntersect(origin, direction, corners[0].As<double>(), corners[1].As<double>(),
                                       corners[2].As<double>(), hit.t, hit.u, hit.v, det);
    hit.point = PointOnSegment(p0, p1, static_cast<float>(hit.t));
    return met != 0 && hit.t >= 0 && hit.t <= 1;
}

KxBoxf ClippedTriangleBounds(const KxBoxf& box, const std::array<KxVec3f, 3>& corners)
{
    KxBoxf out = KxBoxf::Empty();
    for (const KxVec3f& v : corners)
        if (StrictlyInside(box, v)) out.Grow(v);
    for (const BoxEdge& e : kBoxEdges) {
        SegmentHit hit;
        if (SegmentHitsTriangle(BoxCorner(box, e.first), BoxCorner(box, e.second), corners, hit)) out.Grow(hit.point);
    }
    ForEachEdgeClip(box, corners, [&](const KxVec3f& p) { GrowBox(out, p); });
    return out;
}

SlabPoints::SlabPoints(const KxBoxf& box, const TriangleSelection& triangles)
{
    // One triangle: its own plane, not clipped.
    if (triangles.count == 1) {
        single_ = true;
        singleVertex_ = TriangleCorners(triangles.mesh, triangles.list[0])[0];
        return;
    }
    constexpr double kEdgeWindow = 0.0001;
    for (int i = 0; i < triangles.count; ++i) {
        if (!triangles.Selected(i)) continue;
        std::array<KxVec3f, 3> c = TriangleCorners(triangles.mesh, triangles.list[i]);
        for (const KxVec3f& v : c)
            if (InsideOrOn(box, v)) points_.push_back(v);
        for (const BoxEdge& e : kBoxEdges) {
            SegmentHit hit;
            SegmentHitsTriangle(BoxCorner(box, e.first), BoxCorner(box, e.second), c, hit);
            if (HitInWindow(hit, kEdgeWindow)) points_.push_back(hit.point);
        }
        ForEachEdgeClip(box, c, [&](const KxVec3f& p) { points_.push_back(p); });
    }
}

Slab SlabPoints::Fit(const KxVec3f& n) const
{
    if (single_) return {Dot(n, singleVertex_), 0.0f};
    // No points leave lo > hi, so the half width comes out as minus infinity.
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const KxVec3f& p : points_) {
        float d = Dot(n, p);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    return {(hi + lo) * 0.5f, (hi - lo) * 0.5f};
}

Slab FitSlab(const KxBoxf& box, const KxVec3f& n, const TriangleSelection& triangles)
{
    return SlabPoints(box, triangles).Fit(n);
}

float PlaneSectionArea(const KxBoxf& box, const KxVec3f& n, float offset)
{
    // Where the plane meets each box edge, with a margin of one part in 8192 at its ends.
    constexpr float kLow = -0.00011920928955078125f;
    constexpr float kHigh = 1.0001192092895508f;
    std::array<KxVec3f, 12> points;
    int k = 0;
    for (const BoxEdge& e : kBoxEdges) {
        KxVec3f a = BoxCorner(box, e.first), b = BoxCorner(box, e.second);
        float den = Dot(n, b - a);
        if (den == 0) continue;
        float t = (offset - Dot(n, a)) / den;
        if (kLow <= t && t <= kHigh) points[k++] = a * (1 - t) + b * t;
    }
    if (k < 3) return 0;

    // Order the points into a polygon by repeatedly taking the nearest remaining one.
    for (int i = 1; i < k; ++i) {
        int nearest = i;
        KxVec3f d = points[i] - points[i - 1];
        float best = Dot(d, d);
        for (int j = i + 1; j < k; ++j) {
            d = points[j] - points[i - 1];
            if (Dot(d, d) < best) best = Dot(d, d), nearest = j;
        }
        std::swap(points[i], points[nearest]);
    }

    // A fan from the first point; the section of a box is convex.
    float area = 0;
    for (int i = 1; i + 1 < k; ++i) {
        KxVec3f c = Cross(points[0] - points[i], points[0] - points[i + 1]);
        area += 0.5f * std::sqrt(Dot(c, c));
    }
    return area;
}

int CountPlaneEdgeCrossings(const KxBoxf& box, const KxVec3f& n, float offset, EdgeFlags& crossed)
{
    float side[8];
    for (int c = 0; c < 8; ++c) side[c] = Dot(n, BoxCorner(box, c)) - offset;
    int count = 0;
    for (int e = 0; e < 12; ++e) {
        float a = side[kBoxEdges[e].first], b = side[kBoxEdges[e].second];
        // A zero distance lies on both sides.
        crossed[e] = (a <= 0 && b >= 0) || (a >= 0 && b <= 0);
        count += crossed[e];
    }
    return count;
}

EdgeFlags MarkBlockedEdges(const KxBoxf& box, const TriangleSelection& triangles)
{
    // A box edge that passes within a thousandth of a triangle's border still counts as
    // passing through it, and one pierced close to a corner seals that corner.
    constexpr double kBorderWindow = 0.001;
    constexpr double kNearCorner = 0.002;
    EdgeFlags blocked{};
    for (int i = 0; i < triangles.count; ++i) {
        if (!triangles.Selected(i)) continue;
        std::array<KxVec3f, 3> c = TriangleCorners(triangles.mesh, triangles.list[i]);
        for (int e = 0; e < 12; ++e) {
            if (blocked[e]) continue;
            const BoxEdge& edge = kBoxEdges[e];
            SegmentHit hit;
            SegmentHitsTriangle(BoxCorner(box, edge.first), BoxCorner(box, edge.second), c, hit);
            if (!HitInWindow(hit, kBorderWindow)) continue;
            blocked[e] = 1;
            for (int f = 0; f < 12; ++f) {
                if (hit.t < kNearCorner && kBoxEdges[f].first == edge.first) blocked[f] = 1;
                if (hit.t > 1 - kNearCorner && kBoxEdges[f].second == edge.second) blocked[f] = 1;
            }
        }
    }
    return blocked;
}

bool EdgesConnect(const EdgeFlags& crossed1, const EdgeFlags& crossed2, const EdgeFlags& blocked, int& edge)
{
    EdgeFlags p, q;
    for (int e = 0; e < 12; ++e) {
        p[e] = crossed1[e] && !blocked[e];
        q[e] = crossed2[e] && !blocked[e];
    }
    // Spread both fronts along unblocked edges until nothing changes.
    auto spread = [&](EdgeFlags& front, int e) {
        bool changed = false;
        for (int f : kBoxEdges[e].neighbours)
            if (!front[f] && !blocked[f]) front[f] = 1, changed = true;
        return changed;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (int e = 0; e < 12; ++e) {
            if (q[e]) changed |= spread(q, e);
            if (p[e]) changed |= spread(p, e);
        }
    }
    for (int e = 0; e < 12; ++e) {
        if (p[e] && q[e]) {
            edge = e;
            return true;
        }
    }
    edge = -1;
    return false;
}

int FindSharedEdge(const KxSceneTriMesh& mesh, int a, int b, int& edgeOfA)
{
    static constexpr int kEdgeOrder[3] = {2, 0, 1};
    std::array<KxVec3f, 3> ca = TriangleCorners(mesh, a), cb = TriangleCorners(mesh, b);
    for (int pa : kEdgeOrder) {
        const KxVec3f &aStart = ca[pa], &aEnd = ca[(pa + 1) % 3];
        for (int pb : kEdgeOrder) {
            const KxVec3f &bStart = cb[pb], &bEnd = cb[(pb + 1) % 3];
            edgeOfA = pa;
            if (aStart == bStart && aEnd == bEnd) return -1;
            if (aStart == bEnd && aEnd == bStart) return +1;
        }
    }
    return 0;
}

namespace {

/// The triangles of a list by the positions of their edges' ends, in either order: only
/// triangles listed under one of a triangle's edges can share an edge with it.
class EdgeIndex {
public:
    EdgeIndex(const KxSceneTriMesh& mesh, const int* list, int count)
    {
        for (int pos = 0; pos < count; ++pos) {
            std::array<KxVec3f, 3> c = TriangleCorners(mesh, list[pos]);
            for (int p = 0; p < 3; ++p) edges_[Key(c[p], c[(p + 1) % 3])].push_back(pos);
        }
    }

    /// The list positions, ascending, of the other triangles that have an edge of `corners`.
    std::vector<int> Neighbours(int pos, const std::array<KxVec3f, 3>& corners) const
    {
        std::vector<int> out;
        for (int p = 0; p < 3; ++p) {
            auto found = edges_.find(Key(corners[p], corners[(p + 1) % 3]));
            if (found != edges_.end()) out.insert(out.end(), found->second.begin(), found->second.end());
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        out.erase(std::remove(out.begin(), out.end(), pos), out.end());
        return out;
    }

private:
    using EdgeKey = std::array<uint32_t, 6>;

    static std::array<uint32_t, 3> Bits(const KxVec3f& p)
    {
        // Adding +0 turns -0 into +0: positions compare as floats, where the two are equal.
        return {std::bit_cast<uint32_t>(p.x + 0.0f), std::bit_cast<uint32_t>(p.y + 0.0f),
                std::bit_cast<uint32_t>(p.z + 0.0f)};
    }
    static EdgeKey Key(const KxVec3f& a, const KxVec3f& b)
    {
        std::array<uint32_t, 3> ka = Bits(a), kb = Bits(b);
        if (kb < ka) std::swap(ka, kb);
        return {ka[0], ka[1], ka[2], kb[0], kb[1], kb[2]};
    }

    std::map<EdgeKey, std::vector<int>> edges_;
};

/// The state of one sheet being grown from a seed.
struct SheetGrower {
    const KxBoxf& box;
    const KxSceneTriMesh& mesh;
    const int* list;
    int count;
    const KxVec3f* normals;
    float tol;
    int* labels;
    SheetGrowth& growth;
    const EdgeIndex& edges;

    /// Closes the edges of triangle `pos` that end on the box's faces, lie outside it or are
    /// too short; returns the open flags of its three edges.
    std::array<bool, 3> OpenEdges(int pos) const;
    /// Grows sheet s from `seed`; true when every member's edges all closed.
    bool Grow(int seed, int s) const;
};

std::array<bool, 3> SheetGrower::OpenEdges(int pos) const
{
    std::array<KxVec3f, 3> c = TriangleCorners(mesh, list[pos]);

    // Extent of the triangle's part inside the box, and its own size.
    KxVec3f extent = IntersectFloatBoxes(ClippedTriangleBounds(box, c), box).Extent();
    KxBoxf own = KxBoxf::Empty();
    for (const KxVec3f& v : c) own.Grow(v);
    float minLen = 0.01f * Length(own.Extent());

    std::array<bool, 3> open = {true, true, true};
    float bestDistance[6];
    int bestEdge[6];
    std::fill(bestDistance, bestDistance + 6, FLT_MAX);
    std::fill(bestEdge, bestEdge + 6, -1);

    for (int p : {2, 0, 1}) {
        const KxVec3f &from = c[p], &to = c[(p + 1) % 3];
        if (Length(to - from) < minLen) {
            open[p] = false;
            growth.shortEdges += 1;
            continue;
        }
        float tEnter, tExit;
        if (!ClipSegmentToBox(from, to, box, tEnter, tExit)) {
            open[p] = false;
            continue;
        }
        float t0 = std::max(tEnter, 0.0f), t1 = std::min(tExit, 1.0f);
        if (t1 - t0 < 100 * tol) {
            open[p] = false;
            continue;
        }
        KxVec3f end0 = PointOnSegment(from, to, t0), end1 = PointOnSegment(from, to, t1);
        // An edge that runs in a coordinate plane keeps that coordinate exactly.
        for (int a = 0; a < 3; ++a)
            if (from[a] == to[a]) end0[a] = end1[a] = from[a];
        for (int f = 0; f < 6; ++f) {
            int a = f / 2;
            float face = f % 2 ? box.max[a] : box.min[a];
            float distance = std::max(std::fabs(end0[a] - face), std::fabs(end1[a] - face));
            if (distance < bestDistance[f]) bestDistance[f] = distance, bestEdge[f] = p;
        }
    }

    // The edge nearest a face closes on it, unless the triangle lies parallel to that face.
    const KxVec3f& normal = normals[pos];
    for (int a = 0; a < 3; ++a) {
        float limit = std::max(std::min(extent[a] * 0.001f, 0.0001f), tol);
        bool parallel = !(std::fabs(1 - std::fabs(normal[a])) > 10 * tol);
        for (int f = 2 * a; f < 2 * a + 2; ++f)
            if (bestDistance[f] <= limit && !parallel) open[bestEdge[f]] = false;
    }
    return open;
}

bool SheetGrower::Grow(int seed, int s) const
{
    std::vector<int> queue{seed};
    labels[seed] = s;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        int pos = queue[head];
        std::array<bool, 3> open = OpenEdges(pos);
        std::array<KxVec3f, 3> corners = TriangleCorners(mesh, list[pos]);

        // Edges shared with other triangles close, and those triangles join the sheet. A
        // back-to-back twin shares all three edges yet hides nothing: it closes none.
        for (int j : edges.Neighbours(pos, corners)) {
            int edge;
            if (FindSharedEdge(mesh, list[pos], list[j], edge) == 0 || !open[edge]) continue;
            if (SameCornerPositions(corners, TriangleCorners(mesh, list[j]))) continue;
            open[edge] = false;
            labels[j] = s;
            if (std::find(queue.begin(), queue.end(), j) == queue.end()) queue.push_back(j);
        }

        if (open[0] || open[1] || open[2]) {
            growth.lastFailed = pos;
            return false;
        }
    }
    return true;
}

}  // namespace

SheetGrowth GrowTriangleSheets(const KxBoxf& box, const KxSceneTriMesh& mesh, const int* list, int count,
                               const KxVec3f* normals, float tol, int* labels)
{
    constexpr int kUnassigned = -1, kNoSheet = -2;
    SheetGrowth growth;
    for (int i = 0; i < count; ++i)
        labels[i] = LiesInBoxFace(box, TriangleCorners(mesh, list[i])) ? kNoSheet : kUnassigned;

    EdgeIndex edges(mesh, list, count);
    SheetGrower grower{box, mesh, list, count, normals, tol, labels, growth, edges};
    int s = 0;
    for (int cursor = 0; cursor < count; ++cursor) {
        if (labels[cursor] != kUnassigned) continue;
        if (grower.Grow(cursor, s)) {
            s += 1;
            continue;
        }
        // A failed sheet gives all its members up, taken-over triangles included.
        for (int i = 0; i < count; ++i)
            if (labels[i] == s) labels[i] = kNoSheet;
    }
    growth.sheets = s;
    return growth;
}
