#pragma once
#include <algorithm>

#include "kxtrace/common/KxVec3.h"

/// 3x3 rotation, row-major: row r is m[3r .. 3r + 2].
struct KxMatrix3f {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  ///< the identity until set

    /// The rotation that leaves every vector as it is.
    static constexpr KxMatrix3f Identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

    /// Entry (row, column), both 0 .. 2 and unchecked.
    float& operator()(int row, int column) { return m[3 * row + column]; }
    float operator()(int row, int column) const { return m[3 * row + column]; }

    /// M v: the rotated vector.
    KxVec3f operator*(const KxVec3f& v) const
    {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }

    /// The transpose, which for a rotation is its inverse.
    KxMatrix3f Transposed() const { return {{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}}; }
};

/// 4x4 matrix, row-major (entry (row, column) at 4 row + column), with a flag that lets
/// callers skip the identity. `data` points at the matrix's own elements, in a copy too, so
/// that code which takes the pointer reads and writes this matrix in place.
struct KxMatrix4f {
    float elements[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float* data = elements;
    bool identity = true;

    /// The identity.
    KxMatrix4f() = default;
    /// The elements and the flag; the pointer stays this matrix's own.
    KxMatrix4f(const KxMatrix4f& other) : identity(other.identity) { std::copy(other.elements, other.elements + 16, elements); }
    KxMatrix4f& operator=(const KxMatrix4f& other)
    {
        std::copy(other.elements, other.elements + 16, elements);
        identity = other.identity;
        return *this;
    }
};
