#pragma once
#include <cmath>

/// Three components x, y, z, stored contiguously; vertex and normal arrays are arrays of it.
/// A vector made without values is the zero vector.
template <class T>
struct KxVec3 {
    T x = 0, y = 0, z = 0;

    /// Component 0, 1 or 2 (x, y, z); the caller keeps `axis` in range, nothing checks it.
    T& operator[](int axis) { return (&x)[axis]; }
    const T& operator[](int axis) const { return (&x)[axis]; }

    /// Widens or narrows componentwise.
    template <class U>
    KxVec3<U> As() const
    {
        return {static_cast<U>(x), static_cast<U>(y), static_cast<U>(z)};
    }

    /// Componentwise arithmetic and exact comparison (so -0 equals 0 and NaN equals nothing).
    friend KxVec3 operator+(const KxVec3& a, const KxVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend KxVec3 operator-(const KxVec3& a, const KxVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend KxVec3 operator*(const KxVec3& a, T s) { return {a.x * s, a.y * s, a.z * s}; }
    friend KxVec3 operator-(const KxVec3& a) { return {-a.x, -a.y, -a.z}; }
    friend bool operator==(const KxVec3& a, const KxVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

/// a.b, summed in the order x, y, z.
template <class T>
inline T Dot(const KxVec3<T>& a, const KxVec3<T>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

/// a x b, right-handed.
template <class T>
inline KxVec3<T> Cross(const KxVec3<T>& a, const KxVec3<T>& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// |a|; overflows to infinity for components beyond the square root of the type's maximum.
template <class T>
inline T Length(const KxVec3<T>& a)
{
    return std::sqrt(Dot(a, a));
}

using KxVec3f = KxVec3<float>;
using KxVec3d = KxVec3<double>;
static_assert(sizeof(KxVec3f) == 12);
