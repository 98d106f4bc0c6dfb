#pragma once
#include <cfloat>

#include "kxtrace/common/KxVec3.h"

/// Axis-aligned box: minimum x, y, z, then maximum x, y, z.
/// The empty box has minima +FLT_MAX and maxima -FLT_MAX, also in double precision, so that
/// widening it by a point gives that point and an empty mesh keeps a recognisable box.
template <class T>
struct TKxBox {
    KxVec3<T> min, max;

    /// The empty box, the start of every bounding-box accumulation.
    static constexpr TKxBox Empty()
    {
        constexpr T big = static_cast<T>(FLT_MAX);
        return {{big, big, big}, {-big, -big, -big}};
    }

    /// Widens the box by one point; ties keep the current bound.
    template <class U>
    void Grow(const KxVec3<U>& p)
    {
        for (int a = 0; a < 3; ++a) {
            T c = static_cast<T>(p[a]);
            if (c < min[a]) min[a] = c;
            if (c > max[a]) max[a] = c;
        }
    }

    /// Maximum minus minimum per axis; negative on an empty box.
    KxVec3<T> Extent() const { return max - min; }

    /// Twice the area of three faces: the surface area of the box.
    T SurfaceArea() const
    {
        KxVec3<T> e = Extent();
        return 2 * (e.x * e.y + e.y * e.z + e.z * e.x);
    }

    /// The same box in another precision, each bound converted with static_cast (a double
    /// narrowed to float rounds to nearest).
    template <class U>
    TKxBox<U> As() const
    {
        return {min.template As<U>(), max.template As<U>()};
    }

    friend bool operator==(const TKxBox& a, const TKxBox& b) { return a.min == b.min && a.max == b.max; }
};

/// The flat axis of a box: 2 when its z extent is exactly zero, else 1 for y, else 0 for x,
/// else -1. The in-plane axes of flat axis k are u = (k == 0 ? 1 : 0) and v = (k == 2 ? 1 : 2).
template <class T>
inline int FlatAxisOfBox(const TKxBox<T>& box)
{
    for (int a = 2; a >= 0; --a)
        if (box.max[a] == box.min[a]) return a;
    return -1;
}

/// The first in-plane axis of a box flat along `flatAxis` (0, 1 or 2).
inline constexpr int InPlaneU(int flatAxis) { return flatAxis == 0 ? 1 : 0; }
/// The second in-plane axis of a box flat along `flatAxis` (0, 1 or 2).
inline constexpr int InPlaneV(int flatAxis) { return flatAxis == 2 ? 1 : 2; }

using KxBoxf = TKxBox<float>;
static_assert(sizeof(KxBoxf) == 24);
