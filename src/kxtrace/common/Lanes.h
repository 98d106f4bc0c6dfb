#pragma once
// Four-lane value types. Every vector instruction of the engine lives behind these few
// types, so the walks and the shading read as arithmetic on rays and the register width
// is this header's business alone. Lane 0 is the lowest element.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "kxtrace/common/KxVec3.h"

namespace kx {

struct Mask4;
struct Int4;

/// Four single-precision lanes.
struct Float4 {
    __m128 v;

    Float4() = default;
    Float4(__m128 value) : v(value) {}
    explicit Float4(float all) : v(_mm_set1_ps(all)) {}
    Float4(float a, float b, float c, float d) : v(_mm_setr_ps(a, b, c, d)) {}

    /// Reads four floats from 16-byte-aligned memory.
    static Float4 Load(const float* p) { return _mm_load_ps(p); }
    static Float4 LoadUnaligned(const float* p) { return _mm_loadu_ps(p); }
    static Float4 Zero() { return _mm_setzero_ps(); }
    /// The float whose bits are `bits`, in all four lanes.
    static Float4 FromBits(uint32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }

    void Store(float* p) const { _mm_store_ps(p, v); }
    void StoreUnaligned(float* p) const { _mm_storeu_ps(p, v); }

    float operator[](int lane) const
    {
        alignas(16) float out[4];
        _mm_store_ps(out, v);
        return out[lane];
    }
    operator __m128() const { return v; }
};

/// Four all-ones or all-zeros lanes, the result of a comparison.
struct Mask4 {
    __m128 v;

    Mask4() = default;
    Mask4(__m128 value) : v(value) {}
    static Mask4 None() { return _mm_setzero_ps(); }
    static Mask4 All() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
    /// Lanes i whose bit i of `bits` is set.
    static Mask4 FromBits(int bits)
    {
        return _mm_castsi128_ps(_mm_setr_epi32(-(bits & 1), -((bits >> 1) & 1), -((bits >> 2) & 1), -((bits >> 3) & 1)));
    }

    /// Bit i set when lane i is set.
    int Bits() const { return _mm_movemask_ps(v); }
    operator __m128() const { return v; }
};

/// Four 32-bit signed integer lanes.
struct Int4 {
    __m128i v;

    Int4() = default;
    Int4(__m128i value) : v(value) {}
    explicit Int4(int all) : v(_mm_set1_epi32(all)) {}
    Int4(int a, int b, int c, int d) : v(_mm_setr_epi32(a, b, c, d)) {}

    static Int4 Load(const int* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static Int4 Zero() { return _mm_setzero_si128(); }
    void Store(int* p) const { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    /// Writes the four lanes, lane 0 first, to memory of any alignment.
    void StoreUnaligned(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

    int operator[](int lane) const
    {
        alignas(16) int out[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
        return out[lane];
    }
    operator __m128i() const { return v; }
};

// Float arithmetic.
inline Float4 operator+(Float4 a, Float4 b) { return _mm_add_ps(a, b); }
inline Float4 operator-(Float4 a, Float4 b) { return _mm_sub_ps(a, b); }
inline Float4 operator*(Float4 a, Float4 b) { return _mm_mul_ps(a, b); }
inline Float4 operator/(Float4 a, Float4 b) { return _mm_div_ps(a, b); }
inline Float4 operator-(Float4 a) { return _mm_xor_ps(a, _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN))); }
inline Float4& operator+=(Float4& a, Float4 b) { return a = a + b; }
inline Float4& operator-=(Float4& a, Float4 b) { return a = a - b; }
inline Float4& operator*=(Float4& a, Float4 b) { return a = a * b; }

inline Float4 Min(Float4 a, Float4 b) { return _mm_min_ps(a, b); }
inline Float4 Max(Float4 a, Float4 b) { return _mm_max_ps(a, b); }
inline Float4 Abs(Float4 a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX))); }
inline Float4 Sqrt(Float4 a) { return _mm_sqrt_ps(a); }

/// Reciprocal: the processor's estimate refined by one Newton step, 2r - r*r*d. About 23 bits;
/// not exact, and 1/0 gives a huge or infinite value, so callers that need finite results clamp.
inline Float4 Rcp(Float4 d)
{
    Float4 r = _mm_rcp_ps(d);
    return (r + r) - (r * r) * d;
}

/// Reciprocal square root: the estimate refined by one Newton step, r * 0.5 * (3 - x*r*r).
inline Float4 RSqrt(Float4 x)
{
    Float4 r = _mm_rsqrt_ps(x);
    return r * (Float4(0.5f) * (Float4(3.0f) - x * r * r));
}

// Comparisons. Every comparison with a NaN is false except !=.
inline Mask4 operator<(Float4 a, Float4 b) { return _mm_cmplt_ps(a, b); }
inline Mask4 operator<=(Float4 a, Float4 b) { return _mm_cmple_ps(a, b); }
inline Mask4 operator>(Float4 a, Float4 b) { return _mm_cmpgt_ps(a, b); }
inline Mask4 operator>=(Float4 a, Float4 b) { return _mm_cmpge_ps(a, b); }
inline Mask4 operator==(Float4 a, Float4 b) { return _mm_cmpeq_ps(a, b); }
inline Mask4 operator!=(Float4 a, Float4 b) { return _mm_cmpneq_ps(a, b); }

// Mask logic.
inline Mask4 operator&(Mask4 a, Mask4 b) { return _mm_and_ps(a, b); }
inline Mask4 operator|(Mask4 a, Mask4 b) { return _mm_or_ps(a, b); }
inline Mask4 operator^(Mask4 a, Mask4 b) { return _mm_xor_ps(a, b); }
inline Mask4 operator~(Mask4 a) { return _mm_xor_ps(a, Mask4::All()); }
inline Mask4& operator&=(Mask4& a, Mask4 b) { return a = a & b; }
inline Mask4& operator|=(Mask4& a, Mask4 b) { return a = a | b; }
/// a and not b.
inline Mask4 AndNot(Mask4 a, Mask4 b) { return _mm_andnot_ps(b, a); }

inline bool Any(Mask4 m) { return m.Bits() != 0; }
inline bool All(Mask4 m) { return m.Bits() == 0xF; }
inline bool None(Mask4 m) { return m.Bits() == 0; }

/// Per lane: `ifSet` where the mask is set, else `ifClear`.
inline Float4 Select(Mask4 m, Float4 ifSet, Float4 ifClear)
{
    return _mm_or_ps(_mm_and_ps(m, ifSet), _mm_andnot_ps(m, ifClear));
}
inline Mask4 Select(Mask4 m, Mask4 ifSet, Mask4 ifClear)
{
    return _mm_or_ps(_mm_and_ps(m, ifSet), _mm_andnot_ps(m, ifClear));
}
inline Int4 Select(Mask4 m, Int4 ifSet, Int4 ifClear)
{
    __m128i mi = _mm_castps_si128(m);
    return _mm_or_si128(_mm_and_si128(mi, ifSet), _mm_andnot_si128(mi, ifClear));
}
/// Lanes of `a` where the mask is set, zero elsewhere.
inline Float4 Keep(Mask4 m, Float4 a) { return _mm_and_ps(m, a); }

/// Lanes that are neither infinite nor NaN (|a| < inf is false for both).
inline Mask4 IsFinite(Float4 a) { return Abs(a) < Float4::FromBits(0x7F800000u); }

/// Bit i set when the sign bit of lane i is set; -0.0 and negative NaNs count as negative.
inline int SignBits(Float4 a) { return _mm_movemask_ps(a); }
/// Lanes whose sign bit is set.
inline Mask4 SignMask(Float4 a) { return _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a), 31)); }

// Integer lanes.
inline Int4 operator+(Int4 a, Int4 b) { return _mm_add_epi32(a, b); }
inline Int4 operator-(Int4 a, Int4 b) { return _mm_sub_epi32(a, b); }
inline Int4 operator|(Int4 a, Int4 b) { return _mm_or_si128(a, b); }
/// Every lane shifted left by `bits` (0..31); zeros come in from the right.
inline Int4 operator<<(Int4 a, int bits) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(bits)); }
/// Arithmetic shift: the sign bit fills the vacated bits.
inline Int4 operator>>(Int4 a, int bits) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(bits)); }
inline Int4 operator&(Int4 a, Int4 b) { return _mm_and_si128(a, b); }
inline Mask4 operator==(Int4 a, Int4 b) { return _mm_castsi128_ps(_mm_cmpeq_epi32(a, b)); }
inline Mask4 operator<(Int4 a, Int4 b) { return _mm_castsi128_ps(_mm_cmplt_epi32(a, b)); }
inline Mask4 operator>(Int4 a, Int4 b) { return _mm_castsi128_ps(_mm_cmpgt_epi32(a, b)); }

/// The bits of each lane read as the other type; no conversion.
inline Int4 AsInt(Float4 a) { return _mm_castps_si128(a); }
inline Int4 AsInt(Mask4 a) { return _mm_castps_si128(a); }
inline Float4 AsFloat(Int4 a) { return _mm_castsi128_ps(a); }
/// Conversions that round (to nearest) or truncate toward zero.
inline Int4 RoundToInt(Float4 a) { return _mm_cvtps_epi32(a); }
inline Int4 TruncateToInt(Float4 a) { return _mm_cvttps_epi32(a); }
inline Float4 ToFloat(Int4 a) { return _mm_cvtepi32_ps(a); }

/// Every lane holds lane `i` of `a`.
template <int i>
inline Float4 Broadcast(Float4 a)
{
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(i, i, i, i));
}
/// The smallest and largest of the four lanes, in every lane.
inline Float4 HorizontalMin(Float4 a)
{
    Float4 m = Min(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
    return Min(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}
inline Float4 HorizontalMax(Float4 a)
{
    Float4 m = Max(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
    return Max(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Scalar twins of the lane operations, so that arithmetic written once over a lane type
// serves one ray as well as four. Each is the same instruction on one lane (min and max keep
// their operand order, the estimate is the same table), so one ray gets its lane's bits.
inline float Abs(float a) { return std::fabs(a); }
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline bool Any(bool b) { return b; }

/// The processor's reciprocal estimate (about 12 bits), before any refinement.
inline Float4 RcpEstimate(Float4 d) { return _mm_rcp_ps(d); }
inline float RcpEstimate(float d) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d))); }

/// The magnitude `m` (not negative) with the sign bit of `s`.
inline Float4 WithSignOf(Float4 m, Float4 s) { return _mm_or_ps(m, _mm_and_ps(s, _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN)))); }
inline float WithSignOf(float m, float s) { return std::copysign(m, s); }

/// Lanes whose three values have one sign bit: all >= +0, or all <= -0 (NaNs by their bit).
inline Mask4 SameSignBit(Float4 a, Float4 b, Float4 c)
{
    const Mask4 na = SignMask(a), nb = SignMask(b), nc = SignMask(c);
    return (na & nb & nc) | ~(na | nb | nc);
}
inline bool SameSignBit(float a, float b, float c)
{
    return std::signbit(a) == std::signbit(b) && std::signbit(b) == std::signbit(c);
}

/// Reciprocal of a ray direction component for slab and split distances: a component of
/// magnitude below `least`, zero included, is replaced by `least` with its sign, so the result
/// stays finite and (s - o) * r is never 0 * inf. Triangle and quad tests keep the true
/// direction. Where the Newton step's r * r would overflow (below 2^-32) the step runs at
/// 2^64 times the size: scaling by a power of two is exact, so the bits are those of Rcp
/// wherever Rcp is finite.
inline Float4 RcpDirection(Float4 d, Float4 least)
{
    const Float4 sign = _mm_and_ps(d, _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN)));
    const Float4 m = Max(Abs(d), least);
    const Mask4 small = m < Float4(0x1p-32f);
    const Float4 r = Rcp(Select(small, m * Float4(0x1p64f), m));
    return _mm_or_ps(Select(small, r * Float4(0x1p64f), r), sign);
}
/// With a floor of 0 it is the true refined reciprocal, finite for every nonzero component and
/// not a number for a zero one. The scalar twin is lane 0 of the same instructions.
inline float RcpDirection(float d, float least) { return _mm_cvtss_f32(RcpDirection(Float4(d), Float4(least))); }
/// The same with one floor for every lane, 1e-18: for a single direction component whose
/// ray is not at hand.
inline Float4 RcpDirection(Float4 d) { return RcpDirection(d, Float4(1e-18f)); }

/// Three four-lane vectors: the x, y and z of four rays, one ray per lane.
struct Vec3x4 {
    Float4 x, y, z;

    Float4& operator[](int axis) { return (&x)[axis]; }
    const Float4& operator[](int axis) const { return (&x)[axis]; }
};

inline Vec3x4 operator+(const Vec3x4& a, const Vec3x4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3x4 operator-(const Vec3x4& a, const Vec3x4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3x4 operator*(const Vec3x4& a, Float4 s) { return {a.x * s, a.y * s, a.z * s}; }
inline Float4 Dot(const Vec3x4& a, const Vec3x4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3x4 Cross(const Vec3x4& a, const Vec3x4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3x4 Select(Mask4 m, const Vec3x4& a, const Vec3x4& b)
{
    return {Select(m, a.x, b.x), Select(m, a.y, b.y), Select(m, a.z, b.z)};
}

/// The same vector in all four lanes.
inline Vec3x4 Splat(const KxVec3<float>& v) { return {Float4(v.x), Float4(v.y), Float4(v.z)}; }

/// Lane i of the result holds v[i].
inline Vec3x4 Gather(const KxVec3<float> (&v)[4])
{
    return {Float4(v[0].x, v[1].x, v[2].x, v[3].x), Float4(v[0].y, v[1].y, v[2].y, v[3].y),
            Float4(v[0].z, v[1].z, v[2].z, v[3].z)};
}

}  // namespace kx

/// The engine's name for three four-lane vectors; 48 bytes, 16-byte aligned.
using KxSSEVec3f = kx::Vec3x4;
static_assert(sizeof(KxSSEVec3f) == 48 && alignof(KxSSEVec3f) == 16);
