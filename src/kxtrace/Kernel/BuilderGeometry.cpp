// Boxes, areas and the segment tests of the kd-tree builder.
#include "kxtrace/Kernel/BuilderGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "kxtrace/common/Lanes.h"

namespace {

/// The tolerance of a zero root extent: the value in force before the first build.
constexpr double kMinimumTolerance = 2.220446049250313e-14;

/// Parameters of a grazing slab intersection that are merged rather than rejected.
constexpr double kGrazingGap = 1e-12;

/// The smallest |det| of the line-triangle test: below it the line counts as parallel.
constexpr double kParallelDet = 2.220446049250313e-16;

/// Float coordinate a of p within the double bounds of the box, inclusive.
bool WithinOnAxis(const KxVec3<float>& p, const TKxBox<double>& box, int a)
{
    double c = static_cast<double>(p[a]);
    return c >= box.min[a] && c <= box.max[a];
}

/// Axis-parallel segment along axis a: it reaches the box when its fixed coordinates lie in
/// the box and its range on a meets the box's.
int ClipAxisParallel(const KxVec3<float>& p, const KxVec3<float>& q, const TKxBox<double>& box, int a,
                     KxVec3<double>& point)
{
    int f1 = (a + 1) % 3, f2 = (a + 2) % 3;
    int hit = WithinOnAxis(p, box, f1) && WithinOnAxis(p, box, f2) && double(std::min(p[a], q[a])) <= box.max[a] &&
              double(std::max(p[a], q[a])) >= box.min[a];
    // The entry point is p's own coordinate pulled onto the nearer face.
    point = p.As<double>();
    point[a] = std::clamp(point[a], box.min[a], box.max[a]);
    return hit;
}

/// A segment whose range on some axis only touches the box's range: the touching endpoint
/// is the one candidate. Returns -1 when no axis touches, else the result.
int ClipTouching(const KxVec3<float>& p, const KxVec3<float>& q, const TKxBox<double>& box, KxVec3<double>& point)
{
    for (int a = 0; a < 3; ++a) {
        if (p[a] == q[a]) continue;
        const KxVec3<float>& low = p[a] < q[a] ? p : q;
        const KxVec3<float>& high = p[a] < q[a] ? q : p;
        bool touchesMax = double(low[a]) == box.max[a];
        bool touchesMin = double(high[a]) == box.min[a];
        if (!touchesMax && !touchesMin) continue;
        const KxVec3<float>& candidate = touchesMin ? high : low;
        int f1 = (a + 1) % 3, f2 = (a + 2) % 3;
        if (!WithinOnAxis(candidate, box, f1) || !WithinOnAxis(candidate, box, f2)) return 0;
        point = candidate.As<double>();
        return 1;
    }
    return -1;
}

}  // namespace

double& BuilderTolerance()
{
    static double tolerance = kMinimumTolerance;
    return tolerance;
}

void BoundsOfPoints(TKxBox<float>& box, const KxVec3<float>* points, int n)
{
    box = TKxBox<float>::Empty();
    for (int i = 0; i < n; ++i) box.Grow(points[i]);
}

void BoundsOfPoints(TKxBox<double>& box, const KxVec3<double>* points, int n)
{
    box = TKxBox<double>::Empty();
    for (int i = 0; i < n; ++i) box.Grow(points[i]);
}

void IntersectBoxes(const TKxBox<double>& a, TKxBox<double>& out, const TKxBox<double>& b)
{
    for (int k = 0; k < 3; ++k) {
        out.min[k] = std::max(a.min[k], b.min[k]);
        out.max[k] = std::min(a.max[k], b.max[k]);
    }
}

int BoxInsideBox(const TKxBox<float>& a, const TKxBox<float>& b)
{
    for (int k = 0; k < 3; ++k)
        if (!(a.min[k] >= b.min[k] && a.max[k] <= b.max[k])) return 0;
    return 1;
}

void ClippedTriangleListBox(TKxBox<float>& out, const AlignedIntArray& list, MeshView mesh, const TKxBox<double>& cell)
{
    TKxBox<float> corners = TKxBox<float>::Empty();
    for (int t : list)
        for (int c = 0; c < 3; ++c) corners.Grow(mesh.Corner(t, c));
    // The cell's double bounds are rounded outwards, so that the float box still holds every
    // part of the triangles that lies in the cell.
    for (int k = 0; k < 3; ++k) {
        out.min[k] = std::max(RoundDownToFloat(cell.min[k]), corners.min[k]);
        out.max[k] = std::min(RoundUpToFloat(cell.max[k]), corners.max[k]);
    }
}

void TriangleListBoxD(TKxBox<double>& out, const AlignedIntArray& list, MeshView mesh)
{
    out = TKxBox<double>::Empty();
    for (int t : list)
        for (int c = 0; c < 3; ++c) out.Grow(mesh.Corner(t, c));
}

double TriangleArea(const KxVec3<float> corners[3])
{
    KxVec3<float> c = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    float s = Dot(c, c);
    if (s == 0) return 0;
    // |c| = s / sqrt(s), through the reciprocal square root estimate and one Newton step,
    // so the area matches the one the mesh code computes with the same instruction.
    float length = s * kx::RSqrt(kx::Float4(s))[0];
    return 0.5 * static_cast<double>(length);
}

double IntPower(int base, int exponent)
{
    // Repeated squaring in 32-bit unsigned arithmetic: wraps like the signed product would,
    // without undefined overflow.
    std::uint32_t result = 1, square = static_cast<std::uint32_t>(base);
    std::uint32_t magnitude = static_cast<std::uint32_t>(exponent);
    if (exponent < 0) magnitude = 0u - magnitude;
    for (std::uint32_t e = magnitude; e != 0; e >>= 1) {
        if (e & 1) result *= square;
        square *= square;
    }
    int power = static_cast<int>(result);
    if (exponent >= 0) return power;
    // The integer quotient 1 / power: +-1 for a power of +-1, 0 otherwise (also for base 0,
    // which has no quotient).
    return power == 1 || power == -1 ? power : 0;
}

int SegmentTriangleIntersect(const KxVec3<double>& origin, const KxVec3<double>& direction, const KxVec3<double>& p0,
                             const KxVec3<double>& p1, const KxVec3<double>& p2, double& t, double& u, double& v,
                             double& det)
{
    KxVec3<double> e1 = p1 - p0, e2 = p2 - p0;
    KxVec3<double> p = Cross(direction, e2);
    det = Dot(e1, p);
    if (det > -kParallelDet && det < kParallelDet) return 0;
    KxVec3<double> s = origin - p0;
    u = Dot(s, p) / det;
    KxVec3<double> q = Cross(s, e1);
    v = Dot(direction, q) / det;
    t = Dot(e2, q) / det;
    return u >= 0 && u <= 1 && v >= 0 && u + v <= 1;
}

int ClipEdgeToBox(const KxVec3<float>& p, const KxVec3<float>& q, const TKxBox<double>& box, KxVec3<double>& point,
                  int& hit)
{
    // Axis-parallel: the last matching pair of equal coordinates names the varying axis.
    int varying = -1;
    if (p.x == q.x && p.y == q.y) varying = 2;
    if (p.z == q.z && p.y == q.y) varying = 0;
    if (p.x == q.x && p.z == q.z) varying = 1;
    if (varying >= 0) return hit = ClipAxisParallel(p, q, box, varying, point);

    int touching = ClipTouching(p, q, box, point);
    if (touching >= 0) return touching;

    double tEnter = 0, tExit = 0;
    if (!SegmentSlabInterval(p, q, box, tEnter, tExit)) return 0;
    // A segment that starts inside has t = 0 and is not clipped. The entry point is formed in
    // double precision: snapping a t near 1 to q would move the entry by up to a float
    // rounding of the edge and lose the sliver of the triangle inside the cell.
    if (!(tEnter > 0 && tEnter <= 1)) return 0;
    KxVec3<double> from = p.As<double>(), to = q.As<double>();
    point = from + (to - from) * tEnter;
    return 1;
}

int SegmentSlabInterval(const KxVec3<float>& p, const KxVec3<float>& q, const TKxBox<double>& box, double& tEnter,
                        double& tExit)
{
    KxVec3<double> from = p.As<double>();
    KxVec3<double> d = q.As<double>() - from;
    for (int a = 0; a < 3; ++a)
        if (d[a] == 0 && !(from[a] >= box.min[a] && from[a] <= box.max[a])) return 0;

    tEnter = 0;
    tExit = DBL_MAX;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0) continue;
        double t1 = (box.min[a] - from[a]) / d[a];
        double t2 = (box.max[a] - from[a]) / d[a];
        if (d[a] < 0) std::swap(t1, t2);
        tEnter = std::max(tEnter, t1);
        tExit = std::min(tExit, t2);
        // The gap only widens over the remaining axes (rounding is monotone): a miss by
        // more than the grazing margin now is a miss at the end.
        if (tEnter - tExit > kGrazingGap) return 0;
    }

    double gap = tEnter - tExit;
    if (gap > kGrazingGap) return 0;
    if (gap > 0) tEnter = tExit = (tEnter + tExit) / 2;

    if (tEnter >= 0 && tEnter <= 1) return 1;
    if (tExit < 0) return 0;
    return tExit <= 1;
}

namespace {

/// The 2-D segment test over a point type; the products are formed in its precision and the
/// decision is made in double against the builder's tolerance.
template <class Point>
int SegmentIntersect2DIn(const Point& a, const Point& b, const Point& c, const Point& d, double& r, double& s)
{
    using Scalar = decltype(a.x);
    Scalar denominator = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
    Scalar rNumerator = (a.y - c.y) * (d.x - c.x) - (a.x - c.x) * (d.y - c.y);
    Scalar sNumerator = (a.y - c.y) * (b.x - a.x) - (a.x - c.x) * (b.y - a.y);
    double den = static_cast<double>(denominator), rn = static_cast<double>(rNumerator), sn = static_cast<double>(sNumerator);
    if (den == 0) {
        r = s = DBL_MAX;
        return 0;
    }

    // A crossing counts only clearly inside both segments.
    const double g = BuilderTolerance();
    const double m = 10 * g;
    auto inside = [&](double numerator) {
        return den > 0 ? m * den < numerator && numerator < (1 - m) * den
                       : m * den > numerator && numerator > (1 - m) * den;
    };
    int crossing = inside(rn) && inside(sn);

    // Parameters within g of an end snap onto it, so that callers can test ends exactly.
    r = rn / den;
    s = sn / den;
    if (-g < r && r < g) r = 0;
    if (-g < s && s < g) s = 0;
    if (1 - g < r && r < 1 + g) r = 1;
    if (1 - g < s && s < 1 + g) s = 1;
    return crossing;
}

bool Between(float x, float a, float b)
{
    return x >= std::min(a, b) && x <= std::max(a, b);
}

}  // namespace

int SegmentIntersect2D(const KxPoint2f& a, const KxPoint2f& b, const KxPoint2f& c, const KxPoint2f& d, double& r,
                       double& s)
{
    return SegmentIntersect2DIn(a, b, c, d, r, s);
}

int SegmentIntersect2D(const KxPoint2d& a, const KxPoint2d& b, const KxPoint2d& c, const KxPoint2d& d, double& r,
                       double& s)
{
    return SegmentIntersect2DIn(a, b, c, d, r, s);
}

int PointInPolygon2D(const KxPoint2f& p, const KxVec3<float>* vertices, int n, int u, int w, int skip)
{
    if (n < 1) return 0;
    int last = n - 1 == skip ? n - 2 : n - 1;
    if (last < 0) return 0;

    // Edges run from each kept vertex's predecessor to it, the closing edge first.
    bool inside = false;
    const KxVec3<float>* from = &vertices[last];
    for (int i = 0; i < n; ++i) {
        if (i == skip) continue;
        const KxVec3<float>& a = *from;
        const KxVec3<float>& b = vertices[i];
        from = &b;
        float au = a[u], aw = a[w], bu = b[u], bw = b[w];

        // Axis-parallel edges: the boundary counts as inside; a horizontal edge never crosses.
        if (au == bu && p.x == au && Between(p.y, aw, bw)) return 1;
        if (aw == bw) {
            if (p.y == aw && Between(p.x, au, bu)) return 1;
            continue;
        }
        // Half-open in w, so that a vertex shared by two edges is crossed once.
        if (!(p.y >= std::min(aw, bw) && p.y < std::max(aw, bw))) continue;
        float dw = aw - bw;
        float x1 = (p.x - bu) * dw;
        float x2 = (au - bu) * (p.y - bw);
        // Relative closeness of the two sides: the point lies on the edge.
        if (std::fabs(x1 - x2) / (std::fabs(x1 + x2) + 1.1920929e-07f) < 5.9604645e-06f) return 1;
        if ((dw > 0 && x1 < x2) || (dw < 0 && x1 > x2)) inside = !inside;
    }
    return inside;
}
