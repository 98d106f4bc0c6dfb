// Faces of a cell that triangles lying in them cover completely, so that the face stops
// rays like a wall. Per face, a polygon is grown from a seed triangle over shared edges,
// T-junctions and notches; the face counts as covered when that polygon holds the face
// rectangle and the triangles it absorbed fill the face's area.
#include <algorithm>
#include <vector>

#include "kxtrace/Kernel/BuilderGeometry.h"

namespace {

/// Share of the face area that the absorbed triangles must reach: a polygon whose border
/// holds the rectangle can still enclose an opening.
constexpr double kCoveredShare = 1 - 1e-6;

KxPoint2f Project(const KxVec3<float>& p, int u, int w)
{
    return {p[u], p[w]};
}

/// c + (d - c) * t, in single precision like the rectangle it walks along.
KxPoint2f Along(const KxPoint2f& c, const KxPoint2f& d, float t)
{
    return {c.x + (d.x - c.x) * t, c.y + (d.y - c.y) * t};
}

/// The area of the triangle (on axes u, w) inside the rectangle [u0, u1] x [w0, w1].
double AreaInRectangle(const KxVec3<float>* corners[3], int u, int w, const double low[2], const double high[2])
{
    std::vector<KxPoint2d> polygon;
    for (int c = 0; c < 3; ++c) polygon.push_back({double((*corners[c])[u]), double((*corners[c])[w])});
    // Sutherland-Hodgman against the four sides.
    for (int side = 0; side < 4 && !polygon.empty(); ++side) {
        const int axis = side % 2;
        const double bound = side < 2 ? low[axis] : high[axis], sign = side < 2 ? 1 : -1;
        auto distance = [&](const KxPoint2d& p) { return sign * ((axis == 0 ? p.x : p.y) - bound); };
        std::vector<KxPoint2d> kept;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const KxPoint2d &p = polygon[i], &q = polygon[(i + 1) % polygon.size()];
            const double dp = distance(p), dq = distance(q);
            if (dp >= 0) kept.push_back(p);
            if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
                const double t = dp / (dp - dq);
                kept.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        polygon = std::move(kept);
    }
    double twice = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const KxPoint2d &p = polygon[i], &q = polygon[(i + 1) % polygon.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    return std::fabs(twice) * 0.5;
}

/// A triangle that meets a polygon edge in a collinear part of one of its own edges (a
/// T-junction), with the two vertices to insert after that polygon edge's start.
struct Junction {
    int triangle = -1;
    int edge = 0;
    KxVec3<float> first, second;
};

/// One face of the cell and the polygon grown over it.
class FaceCover {
public:
    FaceCover(MeshView mesh, const AlignedIntArray& list, const TKxBox<double>& box, int face, std::vector<char>& used)
        : mesh_(mesh),
          list_(list),
          box_(box),
          used_(used),
          n_(list.count),
          a_(face / 2),
          u_(InPlaneU(a_)),
          w_(InPlaneV(a_)),
          long_(box.max[u_] - box.min[u_] < box.max[w_] - box.min[w_] ? w_ : u_),
          plane_(face % 2 ? box.max[a_] : box.min[a_]),
          lies_(n_),
          inPolygon_(n_, 0)
    {
        for (int i = 0; i < n_; ++i)
            lies_[i] = double(Corner(i, 0)[a_]) == plane_ && double(Corner(i, 1)[a_]) == plane_ &&
                       double(Corner(i, 2)[a_]) == plane_;
    }

    bool Covered()
    {
        const int seed = Seed();
        if (seed < 0) return false;
        Absorb(seed);
        polygon_ = {Corner(seed, 0), Corner(seed, 1), Corner(seed, 2)};
        if (n_ >= 2) {
            Grow();
            DropCollinearStart();
        }
        return BorderHolds() && AreaHolds();
    }

private:
    enum class Scan { kNothing, kInserted, kRepeated };

    const KxVec3<float>& Corner(int i, int c) const { return mesh_.Corner(list_[i], c); }
    int Count() const { return static_cast<int>(polygon_.size()); }
    const KxVec3<float>& Vertex(int e) const { return polygon_[e % Count()]; }
    bool Open(int i) const { return lies_[i] && !inPolygon_[i]; }
    void Absorb(int i)
    {
        inPolygon_[i] = used_[i] = 1;
        ++absorbed_;
    }
    bool Inside(const KxPoint2f& q) const { return PointInPolygon2D(q, polygon_.data(), Count(), u_, w_, -1); }
    bool Contains(const KxVec3<float>& v) const
    {
        return std::find(polygon_.begin(), polygon_.end(), v) != polygon_.end();
    }
    bool CloseNotch(int middle);

    int Seed() const;
    void Grow();
    Scan ScanEdges(Junction& junction);
    void FindJunction(int i, int e, const KxVec3<float>& tj, const KxVec3<float>& tk, const KxVec3<float>& opposite,
                      Junction& junction) const;
    void FillNotch();
    void DropCollinearStart();
    bool BorderHolds() const;
    bool AreaHolds() const;

    MeshView mesh_;
    const AlignedIntArray& list_;
    const TKxBox<double>& box_;
    std::vector<char>& used_;  ///< across all faces: the triangle took part somewhere
    const int n_, a_, u_, w_, long_;
    const double plane_;
    std::vector<char> lies_, inPolygon_;
    std::vector<KxVec3<float>> polygon_;
    int absorbed_ = 0;
};

/// The lying triangle with the corner lowest along the face's longer side.
int FaceCover::Seed() const
{
    int seed = -1;
    float lowest = 0;
    for (int i = 0; i < n_; ++i) {
        if (!lies_[i]) continue;
        for (int c = 0; c < 3; ++c) {
            float x = Corner(i, c)[long_];
            if (seed < 0 || x < lowest) seed = i, lowest = x;
        }
    }
    return seed;
}

/// One triangle per round: over a shared edge first, else over a T-junction, then a notch.
void FaceCover::Grow()
{
    while (absorbed_ < n_) {
        Junction junction;
        Scan scan = ScanEdges(junction);
        if (scan == Scan::kRepeated) continue;
        if (scan == Scan::kNothing) {
            if (junction.triangle < 0) return;
            Absorb(junction.triangle);
            polygon_.insert(polygon_.begin() + junction.edge + 1, {junction.first, junction.second});
        }
        if (Count() >= 3) FillNotch();
    }
}

/// Absorbs the first open triangle that shares an edge with the polygon, inserting its
/// opposite corner into that edge; records the first T-junction met on the way.
FaceCover::Scan FaceCover::ScanEdges(Junction& junction)
{
    for (int i = 0; i < n_; ++i) {
        if (!Open(i)) continue;
        const KxVec3<float>* t[3] = {&Corner(i, 0), &Corner(i, 1), &Corner(i, 2)};
        for (int e = 0; e < Count(); ++e) {
            const KxVec3<float>&p = Vertex(e), &q = Vertex(e + 1);
            for (int j = 0; j < 3; ++j) {
                const KxVec3<float>&tj = *t[j], &tk = *t[(j + 1) % 3], &opposite = *t[(j + 2) % 3];
                if (CompareEdges(p, q, tj, tk) != 0) {
                    Absorb(i);
                    if (!Contains(opposite)) {
                        polygon_.insert(polygon_.begin() + e + 1, opposite);
                        return Scan::kInserted;
                    }
                    // A corner already on the polygon: the triangle may fill the notch at
                    // either end of the shared edge, as the notch pass would have.
                    if (opposite == Vertex(e + 2))
                        CloseNotch((e + 1) % Count());
                    else if (opposite == Vertex(e + Count() - 1))
                        CloseNotch(e);
                    return Scan::kRepeated;
                }
                if (junction.triangle < 0 && EdgeCross2D(p, q, tj, tk, u_, w_) == 0)
                    FindJunction(i, e, tj, tk, opposite, junction);
            }
        }
    }
    return Scan::kNothing;
}

/// A triangle edge (tj, tk) parallel to polygon edge e that starts at one of its ends and
/// runs along it; the later of the four tests wins.
void FaceCover::FindJunction(int i, int e, const KxVec3<float>& tj, const KxVec3<float>& tk,
                             const KxVec3<float>& opposite, Junction& junction) const
{
    const KxVec3<float>&p = Vertex(e), &q = Vertex(e + 1);
    auto record = [&](const KxVec3<float>& first, const KxVec3<float>& second) { junction = {i, e, first, second}; };
    if (p == tj && Dot(q - p, tk - p) > 0) record(opposite, tk);
    if (p == tk && Dot(q - p, tj - p) > 0) record(opposite, tj);
    if (q == tj && Dot(p - q, tk - q) > 0) record(tk, opposite);
    if (q == tk && Dot(p - q, tj - q) > 0) record(tj, opposite);
}

/// Removes vertex `middle` when it lies inside the polygon the others form: the triangle of
/// it and its two neighbours has filled the notch there.
bool FaceCover::CloseNotch(int middle)
{
    if (Count() <= 3) return false;
    if (!PointInPolygon2D(Project(polygon_[middle], u_, w_), polygon_.data(), Count(), u_, w_, middle)) return false;
    polygon_.erase(polygon_.begin() + middle);
    return true;
}

/// The first open triangle that fills the notch at a polygon vertex lying inside the rest of
/// the polygon: absorbed, and the vertex removed.
void FaceCover::FillNotch()
{
    for (int i = 0; i < n_; ++i) {
        if (!Open(i)) continue;
        for (int e = 0; e < Count(); ++e) {
            const int middle = (e + 1) % Count();
            if (!SameCorners(Vertex(e), Vertex(e + 1), Vertex(e + 2), Corner(i, 0), Corner(i, 1), Corner(i, 2)))
                continue;
            if (!CloseNotch(middle)) continue;
            Absorb(i);
            return;
        }
    }
}

/// The seed's first corner stays in the polygon; when it ends up inside a straight side, it
/// goes, so that the border test sees no vertex there.
void FaceCover::DropCollinearStart()
{
    const int last = Count() - 1;
    if (Count() > 4 && Cross2D(Project(polygon_[0], u_, w_), Project(polygon_[1], u_, w_),
                               Project(polygon_[last], u_, w_), Project(polygon_[0], u_, w_)) == 0)
        polygon_.erase(polygon_.begin());
}

/// The polygon holds the face rectangle: no polygon edge crosses a rectangle edge, points
/// just beside every touching point lie inside, and so do the four corners.
bool FaceCover::BorderHolds() const
{
    const float g = static_cast<float>(BuilderTolerance());
    const float u0 = static_cast<float>(box_.min[u_]), u1 = static_cast<float>(box_.max[u_]);
    const float w0 = static_cast<float>(box_.min[w_]), w1 = static_cast<float>(box_.max[w_]);
    const KxPoint2f r[4] = {{u0, w0}, {u1, w0}, {u1, w1}, {u0, w1}};
    for (int i = 0; i < Count(); ++i) {
        const KxPoint2f a = Project(Vertex(i), u_, w_), b = Project(Vertex(i + 1), u_, w_);
        for (int m = 0; m < 4; ++m) {
            const KxPoint2f &from = r[m], &to = r[(m + 1) % 4];
            double s = 0, t = 0;  // t on the polygon edge, s on the rectangle's
            bool ok = !SegmentIntersect2D(a, b, from, to, t, s);
            // The polygon edge meets a rectangle corner: both sides of the corner must be in.
            if ((s == 0 || s == 1) && t >= 0 && t <= 1 && ok) {
                const int c = s == 0 ? m : (m + 1) % 4;
                ok = Inside(Along(r[c], r[(c + 3) % 4], g)) && Inside(Along(r[c], r[(c + 1) % 4], g));
            }
            // A polygon vertex on a rectangle edge: the edge must go on inside past it.
            if ((t == 0 || t == 1) && s >= 0 && s <= 1) {
                if (!ok) return false;
                if (s + double(g) <= 1 && !Inside(Along(from, to, static_cast<float>(s) + g))) return false;
                if (s - double(g) >= 0) ok = Inside(Along(from, to, static_cast<float>(s) - g));
            }
            if (!ok) return false;
        }
    }
    for (const KxPoint2f& corner : r)
        if (!Inside(corner)) return false;
    return true;
}

/// The absorbed triangles clipped to the face, each set of corners once, fill its area.
bool FaceCover::AreaHolds() const
{
    const double low[2] = {box_.min[u_], box_.min[w_]}, high[2] = {box_.max[u_], box_.max[w_]};
    const double faceArea = (high[0] - low[0]) * (high[1] - low[1]);
    double area = 0;
    std::vector<int> counted;
    for (int i = 0; i < n_; ++i) {
        if (!inPolygon_[i]) continue;
        const KxVec3<float>* t[3] = {&Corner(i, 0), &Corner(i, 1), &Corner(i, 2)};
        bool repeated = false;
        for (int j : counted)
            repeated = repeated || (SameCorners(*t[0], *t[1], *t[2], Corner(j, 0), Corner(j, 1), Corner(j, 2)) &&
                                    SameCorners(Corner(j, 0), Corner(j, 1), Corner(j, 2), *t[0], *t[1], *t[2]));
        if (repeated) continue;
        counted.push_back(i);
        area += AreaInRectangle(t, u_, w_, low, high);
    }
    return area >= kCoveredShare * faceArea;
}

}  // namespace

int FlatCellCoverage(MeshView mesh, const TKxBox<double>& box, AlignedIntArray& list)
{
    const int n = list.count;
    if (n == 0 || n > kMaxCoverageTriangles) return 0;
    // A flat cell has one face worth testing; its other face is the same rectangle.
    const int flat = FlatAxisOfBox(box);
    std::vector<char> used(n, 0);
    int mask = 0;
    for (int face = 0; face < 6; ++face) {
        if (flat >= 0 && face != 2 * flat) continue;
        if (FaceCover(mesh, list, box, face, used).Covered()) mask |= 1 << face;
    }
    if (flat >= 0 && mask != 0) {
        mask |= 1 << (2 * flat + 1);
        // Triangles that played no part in covering the face are left to the cell builder.
        for (int i = 0; i < n; ++i)
            if (!used[i]) list[i] = -1;
    }
    return mask;
}

int AxisAlignedTriangleClass(MeshView mesh, const AlignedIntArray& list, int i)
{
    const KxVec3<float>&p0 = mesh.Corner(list[i], 0), &p1 = mesh.Corner(list[i], 1), &p2 = mesh.Corner(list[i], 2);
    for (int a = 0; a < 3; ++a)
        if (p0[a] == p1[a] && p0[a] == p2[a]) return a + 1;
    return 0;
}
