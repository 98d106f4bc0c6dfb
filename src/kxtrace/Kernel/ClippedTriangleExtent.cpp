// The range that the part of a triangle inside a cell covers along one axis.
//
// The triangle is first cut by the prism formed by the cell on the two other axes and the
// triangle's own range on the axis; that part is a convex polygon whose extremes lie at
// triangle vertices inside the prism, where triangle edges enter the prism, or where the
// prism's edges along the axis pierce the triangle. Clamping its range to the cell's then
// accounts for the cell's own faces on the axis, since a convex polygon's range is an
// interval. Everything is computed in double precision from the float vertices.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"

namespace {

/// Ranges shorter than this count as flat.
constexpr double kFlatRange = 2.220446049250313e-16;
/// A pierce point is offered as a centre candidate only when the prism edge crosses the
/// triangle's plane clearly, not at a grazing angle.
constexpr double kClearCrossingDet = 1.1920928955078125e-07;

/// What the extents on the three axes share of one triangle in the cell: its corners, as
/// floats and as doubles, and which corner coordinates lie within the cell's range.
struct CellTriangle {
    const KxVec3<float>* corner[3];
    KxVec3<double> point[3];
    bool withinCell[3][3];  ///< [corner][axis], bounds inclusive; false for a NaN

    CellTriangle(const KxVec3<float>* vertices, const int* indices, const SplitResult& cell)
        : corner{&vertices[indices[0]], &vertices[indices[1]], &vertices[indices[2]]},
          point{corner[0]->As<double>(), corner[1]->As<double>(), corner[2]->As<double>()}
    {
        for (int j = 0; j < 3; ++j)
            for (int a = 0; a < 3; ++a)
                withinCell[j][a] = point[j][a] >= cell.boxMin[a] && point[j][a] <= cell.boxMax[a];
    }
};

/// The state of one extent computation.
struct ExtentClip {
    const CellTriangle& triangle;
    const KxVec3<float>* const* corner;
    double x[3];  ///< the corners' coordinates on the axis
    int k;
    int imin = 0, imid = 0, imax = 0;
    TKxBox<double> prism;
    bool inside[3] = {false, false, false};
    double lo = DBL_MAX, hi = -DBL_MAX;
    int hiFixed = 0;  ///< which end a near-empty range collapses to: 1 keeps hi
    double centre;
    double& candidate;

    ExtentClip(const CellTriangle& t, int axis, double cellCentre, double& centreCandidate)
        : triangle(t),
          corner(t.corner),
          x{t.point[0][axis], t.point[1][axis], t.point[2][axis]},
          k(axis),
          centre(cellCentre),
          candidate(centreCandidate)
    {
        // Ties give the lower index to imin and the higher one to imax.
        for (int j = 1; j < 3; ++j) {
            if (x[j] < x[imin]) imin = j;
            if (x[j] >= x[imax]) imax = j;
        }
        imid = 3 - imin - imax;
    }

    /// Corner j within the prism: within the cell on the two other axes and within the
    /// triangle's own range on k (which fails only for a NaN).
    bool WithinPrism(int j) const
    {
        for (int a = 0; a < 3; ++a)
            if (a != k && !triangle.withinCell[j][a]) return false;
        return x[j] >= prism.min[k] && x[j] <= prism.max[k];
    }

    /// Keeps q as centre candidate when it is nearer the cell centre and strictly inside
    /// the triangle's own range.
    void Offer(double q)
    {
        if (std::fabs(q - centre) < std::fabs(candidate - centre) && x[imin] < q && q < x[imax]) candidate = q;
    }

    void LowerTo(double q)
    {
        if (q < lo) {
            lo = q;
            Offer(lo);
        }
    }
    void RaiseTo(double q)
    {
        if (q > hi) {
            hi = q;
            Offer(hi);
        }
    }

    /// Where the edge from corner `from` toward `to` enters the prism.
    void ClipLow(int from, int to)
    {
        KxVec3<double> point;
        int unused = 0;
        if (ClipEdgeToBox(*corner[from], *corner[to], prism, point, unused)) LowerTo(point[k]);
    }
    void ClipHigh(int from, int to)
    {
        KxVec3<double> point;
        if (ClipEdgeToBox(*corner[from], *corner[to], prism, point, hiFixed)) RaiseTo(point[k]);
    }

    void LowEnd();
    void HighEnd();
    void PierceByPrismEdges(int o1, int o2);
    void CrossFlatPrism(int flat);
};

void ExtentClip::LowEnd()
{
    if (inside[imin]) {
        lo = x[imin];
        return;
    }
    ClipLow(imin, imax);
    if (x[imin] < lo) ClipLow(imin, imid);
    if (!inside[imid] && lo > x[imid]) ClipLow(imid, imax);
}

void ExtentClip::HighEnd()
{
    if (inside[imax]) {
        hi = x[imax];
        hiFixed = 1;
        return;
    }
    ClipHigh(imax, imin);
    if (hi < x[imax]) ClipHigh(imax, imid);
    if (!inside[imid] && hi < x[imid]) ClipHigh(imid, imin);
}

/// A value hi + lo held to twice double precision.
struct Wide {
    double hi, lo;
};

Wide TwoSum(double a, double b)
{
    const double sum = a + b, bPart = sum - a;
    return {sum, (a - (sum - bPart)) + (b - bPart)};
}

/// The exact product of two doubles as hi + lo, by Veltkamp's split (no fused multiply-add).
Wide TwoProduct(double a, double b)
{
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    auto split = [](double x) {
        const double c = kSplitter * x, high = c - (c - x);
        return Wide{high, x - high};
    };
    const double product = a * b;
    const Wide sa = split(a), sb = split(b);
    const double error = ((sa.hi * sb.hi - product) + sa.hi * sb.lo + sa.lo * sb.hi) + sa.lo * sb.lo;
    return {product, error};
}

Wide operator*(const Wide& a, const Wide& b)
{
    const Wide p = TwoProduct(a.hi, b.hi);
    return TwoSum(p.hi, p.lo + a.hi * b.lo + a.lo * b.hi);
}

Wide operator-(const Wide& a, const Wide& b)
{
    const Wide s = TwoSum(a.hi, -b.hi);
    return TwoSum(s.hi, s.lo + a.lo - b.lo);
}

/// Twice the signed area of (p, q, x) on the axes (o1, o2), to twice double precision: its
/// sign is right even for a point a rounding away from the line through p and q.
double Orientation(const KxVec3<double>& p, const KxVec3<double>& q, double x1, double x2, int o1, int o2)
{
    const Wide pq1 = TwoSum(q[o1], -p[o1]), pq2 = TwoSum(q[o2], -p[o2]);
    const Wide px1 = TwoSum(x1, -p[o1]), px2 = TwoSum(x2, -p[o2]);
    const Wide area = pq1 * px2 - pq2 * px1;
    return area.hi + area.lo;
}

/// Where the line along axis k through (c1, c2) on the axes (o1, o2) meets the triangle.
/// The weights of the corners are the signed areas of the projected triangle's parts; with
/// those held to twice precision, the meeting point is a convex combination of the corners
/// and stays exact to rounding however nearly the triangle runs parallel to the axis (a face
/// tilted by one unit in the last place). None when the line misses, or when the projected
/// triangle has no area (then the triangle's edges, clipped to the prism, bound the cut).
struct EdgeHit {
    double position;  ///< the coordinate on k
    double area;      ///< twice the projected area, the det of the line-triangle test
};

/// The sign of Orientation(p, q, x) when plain double arithmetic settles it: +1 or -1, or 0
/// when the result lies within the rounding bound and only the wide computation can tell.
/// Each of the two differences and products rounds once, the subtraction once more, so the
/// error stays below 4 ulps of |t1| + |t2|; the bound of 8 ulps also covers the residual
/// error of the wide computation, so a decided sign is always the sign Orientation returns.
/// A NaN fails both comparisons and stays undecided.
int FastOrientationSign(const KxVec3<double>& p, const KxVec3<double>& q, double x1, double x2, int o1, int o2)
{
    constexpr double kBoundFactor = 8 * DBL_EPSILON / 2;
    const double t1 = (q[o1] - p[o1]) * (x2 - p[o2]), t2 = (q[o2] - p[o2]) * (x1 - p[o1]);
    const double area = t1 - t2, bound = kBoundFactor * (std::fabs(t1) + std::fabs(t2));
    if (area > bound) return 1;
    if (area < -bound) return -1;
    return 0;
}

/// True when the fast signs already place the line outside the triangle: two corners'
/// weights of strictly opposite sign, which the wide weights then share.
bool SurelyMisses(const KxVec3<double> corners[3], double c1, double c2, int o1, int o2)
{
    const int s0 = FastOrientationSign(corners[1], corners[2], c1, c2, o1, o2);
    const int s1 = FastOrientationSign(corners[2], corners[0], c1, c2, o1, o2);
    if (s0 * s1 < 0) return true;
    const int s2 = FastOrientationSign(corners[0], corners[1], c1, c2, o1, o2);
    return s0 * s2 < 0 || s1 * s2 < 0;
}

std::optional<EdgeHit> Pierce(const KxVec3<double> corners[3], double c1, double c2, int k, int o1, int o2)
{
    // Most prism edges pass well clear of a small triangle; the wide weights are needed
    // only for a line through it or near its edges.
    if (SurelyMisses(corners, c1, c2, o1, o2)) return std::nullopt;
    const double w0 = Orientation(corners[1], corners[2], c1, c2, o1, o2);
    const double w1 = Orientation(corners[2], corners[0], c1, c2, o1, o2);
    const double w2 = Orientation(corners[0], corners[1], c1, c2, o1, o2);
    const bool inside = (w0 >= 0 && w1 >= 0 && w2 >= 0) || (w0 <= 0 && w1 <= 0 && w2 <= 0);
    const double area = w0 + w1 + w2;  // all of one sign: no cancellation
    if (!inside || area == 0) return std::nullopt;
    const double position = (w0 / area) * corners[0][k] + (w1 / area) * corners[1][k] + (w2 / area) * corners[2][k];
    return EdgeHit{position, area};
}

/// The four prism edges along the axis, as lines through the triangle.
void ExtentClip::PierceByPrismEdges(int o1, int o2)
{
    const KxVec3<double>* corners = triangle.point;
    for (double c1 : {prism.min[o1], prism.max[o1]}) {
        for (double c2 : {prism.min[o2], prism.max[o2]}) {
            std::optional<EdgeHit> hit = Pierce(corners, c1, c2, k, o1, o2);
            if (!hit) continue;
            lo = std::min(lo, hit->position);
            hi = std::max(hi, hit->position);
            if (hit->area < -kClearCrossingDet || hit->area > kClearCrossingDet) Offer(hit->position);
        }
    }
}

/// A prism without thickness on axis `flat`: the triangle's edges against the prism's
/// rectangle in the plane of the two other axes. The projection contains the true cut, so
/// the range found stays conservative; it is formed in double precision, since the cell's
/// bounds are doubles and rounding them to floats would move the rectangle.
void ExtentClip::CrossFlatPrism(int flat)
{
    const int u = flat == 0 ? 1 : 0, w = flat == 2 ? 1 : 2;
    KxPoint2d projected[3];
    for (int j = 0; j < 3; ++j) projected[j] = {triangle.point[j][u], triangle.point[j][w]};
    const KxPoint2d rectangle[4] = {{prism.min[u], prism.min[w]},
                                    {prism.max[u], prism.min[w]},
                                    {prism.max[u], prism.max[w]},
                                    {prism.min[u], prism.max[w]}};
    for (int j = 0; j < 3; ++j) {
        for (int m = 0; m < 4; ++m) {
            const KxPoint2d &from = rectangle[m], &to = rectangle[(m + 1) % 4];
            double r = 0, s = 0;
            // Every meeting counts, also one within the margin by which the test calls a
            // crossing clear: dropping it near a corner would narrow the range.
            SegmentIntersect2D(projected[j], projected[(j + 1) % 3], from, to, r, s);
            if (!(r >= 0 && r <= 1 && s >= 0 && s <= 1)) continue;
            KxPoint2d point{from.x + (to.x - from.x) * s, from.y + (to.y - from.y) * s};
            double q = k == u ? point.x : point.y;
            lo = std::min(lo, q);
            hi = std::max(hi, q);
            Offer(q);
        }
    }
}

/// Clamps [lo, hi] into the cell's range [a, b] and settles the near-empty cases.
void Settle(ExtentClip& c, double a, double b)
{
    c.lo = std::min(c.lo, b);
    c.hi = std::max(c.hi, a);
    if (c.lo <= a) c.lo = a;
    if (c.hi >= b) {
        c.hi = b;
        c.hiFixed = 1;
    }
    // Ends within a rounding of a face snap onto it.
    if (c.lo - a > 0 && c.lo - a < kFlatRange) c.lo = a;
    if (c.hi - a > 0 && c.hi - a < kFlatRange) c.hi = a;
    if (b - c.hi > 0 && b - c.hi < kFlatRange) c.hi = b;
    if (b - c.lo > 0 && b - c.lo < kFlatRange) c.lo = b;
    // No point of the triangle was found in the cell: the whole range is the safe answer.
    if (c.hi < c.lo) {
        c.lo = a;
        c.hi = b;
        c.hiFixed = 1;
    }
    if (c.hi - c.lo < kFlatRange) {
        if (c.hiFixed)
            c.lo = c.hi;
        else
            c.hi = c.lo;
    }
}

/// The range on axis k of the triangle clipped to the cell of the search, as
/// KDTreeBuilder::ClippedTriangleExtent describes it.
std::pair<double, double> ExtentOnAxis(const CellTriangle& t, const SplitResult& cell, int unclipped, int k, int o1,
                                       int o2, double& centreCandidate)
{
    const double a = cell.boxMin[k], b = cell.boxMax[k];
    ExtentClip c(t, k, (a + b) * 0.5, centreCandidate);

    // Unclipped and flat triangles take their own range, clamped to the cell: a range that
    // reaches beyond it would count on neither side of any candidate.
    if (unclipped || c.x[c.imax] - c.x[c.imin] <= kFlatRange)
        return {std::clamp(c.x[c.imin], a, b), std::clamp(c.x[c.imax], a, b)};

    c.prism = {{cell.boxMin[0], cell.boxMin[1], cell.boxMin[2]}, {cell.boxMax[0], cell.boxMax[1], cell.boxMax[2]}};
    c.prism.min[k] = c.x[c.imin];
    c.prism.max[k] = c.x[c.imax];
    for (int j = 0; j < 3; ++j) c.inside[j] = c.WithinPrism(j);

    c.LowEnd();
    c.HighEnd();
    if (!c.inside[c.imin] || !c.inside[c.imax]) {
        int flat = -1;
        for (int axis = 0; axis < 3 && flat < 0; ++axis)
            if (c.prism.max[axis] - c.prism.min[axis] <= kFlatRange) flat = axis;
        if (flat < 0)
            c.PierceByPrismEdges(o1, o2);
        else
            c.CrossFlatPrism(flat);
    }
    Settle(c, a, b);
    return {c.lo, c.hi};
}

}  // namespace

void KDTreeBuilder::ClippedTriangleExtent(int unclipped, double extent[2], const KxVec3<float>* vertices, int i, int k,
                                          int o1, int o2, double& centreCandidate)
{
    const CellTriangle t(vertices, triangleIndices + 4 * currentList->data[i], searchResult);
    const auto [lo, hi] = ExtentOnAxis(t, searchResult, unclipped, k, o1, o2, centreCandidate);
    extent[0] = extentLow[i] = lo;
    extent[1] = extentHigh[i] = hi;
}

void KDTreeBuilder::ClipToCellOnAxes(int unclipped, const KxVec3<float>* vertices, int n, const bool axes[3],
                                     double* low, double* high)
{
    // One triangle after the other, its corners fetched once for all axes; each axis sees
    // the triangles in list order, so its centre candidate is the one its own sweep finds.
    SplitResult& cell = searchResult;
    for (int i = 0; i < n; ++i) {
        const CellTriangle t(vertices, triangleIndices + 4 * currentList->data[i], cell);
        for (int k = 0; k < 3; ++k) {
            if (!axes[k]) continue;
            const auto [lo, hi] = ExtentOnAxis(t, cell, unclipped, k, (k + 1) % 3, (k + 2) % 3, cell.centreCandidate[k]);
            low[k * n + i] = lo;
            high[k * n + i] = hi;
        }
    }
}
