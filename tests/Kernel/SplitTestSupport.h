#pragma once
// A triangle soup with a builder record wired to it, and the outside truth of the split
// search: the triangle clipped to a box as a plain polygon in double precision.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"

namespace splittest {

using Vec3f = KxVec3<float>;
using Vec3d = KxVec3<double>;
using Boxd = TKxBox<double>;

/// A builder record for the search alone, rebuilt in place for every soup; the previous
/// one is destroyed first, so the work storage the search keeps is released.
inline KDTreeBuilder& FreshBuilder()
{
    static std::optional<KDTreeBuilder> builder;
    return builder.emplace();
}

/// Triangles as a mesh view and a cell list, with the work arrays of one search.
struct Soup {
    std::vector<Vec3f> vertices;
    std::vector<int> indices;
    AlignedIntArray list;
    std::vector<int> left, right;
    std::vector<double> low, high;
    KDTreeBuilder& builder = FreshBuilder();

    int Add(Vec3f a, Vec3f b, Vec3f c)
    {
        int first = static_cast<int>(vertices.size());
        vertices.insert(vertices.end(), {a, b, c});
        indices.insert(indices.end(), {first, first + 1, first + 2, 0});
        return list.push_back(static_cast<int>(indices.size() / 4 - 1));
    }
    int Count() const { return list.count; }
    MeshView View() const { return {vertices.data(), indices.data()}; }
    const Vec3f& Corner(int i, int c) const { return vertices[indices[4 * list[i] + c]]; }

    /// Points the builder at the soup and gives it work arrays, as a search would.
    void Attach()
    {
        builder.triangleIndices = indices.data();
        builder.currentList = &list;
        std::size_t n = std::max<std::size_t>(1, list.count);
        left.assign(3 * n, -7);
        right.assign(3 * n, -7);
        low.assign(n, 0);
        high.assign(n, 0);
        builder.leftIndex = left.data();
        builder.rightIndex = right.data();
        builder.extentLow = low.data();
        builder.extentHigh = high.data();
    }
    /// The result record for the cell, as the search sets it up.
    void BeginCell(const Boxd& box)
    {
        Attach();
        builder.SweepSplitDimension(-1, builder.params, vertices.data(), static_cast<int>(vertices.size()), Count(),
                                    box, 0, 0);
    }
    /// The sweep of one axis over the cell set up by BeginCell.
    SplitResult& Sweep(const Boxd& box, int k, int given = 0, int flatAxes = 0)
    {
        return *builder.SweepSplitDimension(k, builder.params, vertices.data(), static_cast<int>(vertices.size()),
                                            Count(), box, given, flatAxes);
    }
    std::pair<double, double> Extent(int i, int k, int unclipped = 0)
    {
        double extent[2] = {0, 0};
        builder.ClippedTriangleExtent(unclipped, extent, vertices.data(), i, k, (k + 1) % 3, (k + 2) % 3,
                                      builder.searchResult.centreCandidate[k]);
        return {extent[0], extent[1]};
    }
};

/// Quadruple precision, in software.
__extension__ typedef __float128 Quad;
using Vec3q = KxVec3<Quad>;

/// Keeps the part of the polygon with sign * (p[axis] - bound) >= 0.
inline std::vector<Vec3q> ClipHalfSpace(const std::vector<Vec3q>& polygon, int axis, Quad bound, Quad sign)
{
    std::vector<Vec3q> out;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec3q& p = polygon[i];
        const Vec3q& q = polygon[(i + 1) % polygon.size()];
        Quad dp = sign * (p[axis] - bound), dq = sign * (q[axis] - bound);
        if (dp >= 0) out.push_back(p);
        if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
            Vec3q x = p + (q - p) * (dp / (dp - dq));
            x[axis] = bound;
            out.push_back(x);
        }
    }
    return out;
}

/// The range on axis k of the triangle clipped to the box; none when they do not meet.
/// The clip runs in quadruple precision: cutting a face tilted by one unit in the last place
/// is ill-conditioned, and a double clip of it is itself off by about 1e-9.
inline std::optional<std::pair<double, double>> ClippedRange(const Vec3f corners[3], const Boxd& box, int k)
{
    std::vector<Vec3q> polygon;
    for (int c = 0; c < 3; ++c) polygon.push_back(corners[c].As<Quad>());
    for (int a = 0; a < 3 && !polygon.empty(); ++a) {
        polygon = ClipHalfSpace(polygon, a, static_cast<Quad>(box.min[a]), 1);
        if (!polygon.empty()) polygon = ClipHalfSpace(polygon, a, static_cast<Quad>(box.max[a]), -1);
    }
    if (polygon.empty()) return std::nullopt;
    Quad lo = polygon[0][k], hi = lo;
    for (const Vec3q& p : polygon) lo = std::min(lo, p[k]), hi = std::max(hi, p[k]);
    return std::make_pair(static_cast<double>(lo), static_cast<double>(hi));
}

/// Random cells and triangles, including vertices on the cell's faces and faces tilted by
/// one unit in the last place against an axis plane.
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    /// A cell, half of them with float bounds (so that vertices can lie on their faces), the
    /// others with double bounds as split positions give them; flatAxis >= 0 makes it flat.
    Boxd Cell(int flatAxis = -1)
    {
        const bool floatBounds = Pick(2) == 0;
        Boxd box;
        for (int a = 0; a < 3; ++a) {
            double lo = Uniform(-1, 0.5);
            double hi = a == flatAxis ? lo : lo + Uniform(0.05, 1.5);
            box.min[a] = floatBounds ? double(static_cast<float>(lo)) : lo;
            box.max[a] = floatBounds ? double(static_cast<float>(hi)) : hi;
            if (a == flatAxis) box.max[a] = box.min[a];
        }
        return box;
    }

    /// A coordinate near the cell on axis a: often on a face or one unit in the last place
    /// off it, else anywhere around it.
    float Coordinate(const Boxd& box, int a)
    {
        const float face = static_cast<float>(Pick(2) ? box.min[a] : box.max[a]);
        switch (Pick(5)) {
            case 0:
                return face;
            case 1:
                return std::nextafter(face, Pick(2) ? HUGE_VALF : -HUGE_VALF);
            default: {
                double margin = 0.5 * (box.max[a] - box.min[a]) + 0.1;
                return static_cast<float>(Uniform(box.min[a] - margin, box.max[a] + margin));
            }
        }
    }

    void Triangle(const Boxd& box, Vec3f corners[3])
    {
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a) corners[c][a] = Coordinate(box, a);
        if (Pick(3) == 0) Tilt(box, corners);
    }

private:
    /// Two corners in an axis plane (often a face of the cell), the third one unit in the
    /// last place off it.
    void Tilt(const Boxd& box, Vec3f corners[3])
    {
        int axis = Pick(3);
        float plane = Coordinate(box, axis);
        for (int c = 0; c < 3; ++c) corners[c][axis] = plane;
        int odd = Pick(3);
        corners[odd][axis] = std::nextafter(plane, Pick(2) ? HUGE_VALF : -HUGE_VALF);
    }

    std::mt19937 random_;
};

}  // namespace splittest
