#pragma once
// The engine's random numbers: the 31-bit linear congruential generator
// s' = (s x 1103515245 + 12345) mod 2^31, run on four independent states at once.
#include <emmintrin.h>

#include <cstdint>

#include "kxtrace/common/Lanes.h"

namespace kx {

/// The next state of each lane. The product is taken modulo 2^32 and the top bit dropped,
/// which is the same as working modulo 2^31.
inline Int4 NextLcgState(Int4 s)
{
    // SSE2 multiplies only the even lanes to 64 bits: do the odd ones shifted down, then
    // interleave the low halves back into place.
    const __m128i a = _mm_set1_epi32(1103515245);
    const __m128i even = _mm_mul_epu32(s, a);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(s, 32), a);
    const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    const __m128i next = _mm_add_epi32(product, _mm_set1_epi32(12345));
    return _mm_and_si128(next, _mm_set1_epi32(0x7FFFFFFF));
}

/// A number in [0, 1) from each state: bits 8..30 become the mantissa of a float in [1, 2),
/// from which 1 is taken, so every value is a multiple of 2^-23 and exactly representable.
inline Float4 UnitFromLcgState(Int4 s)
{
    const __m128i mantissa = _mm_srli_epi32(s, 8);
    return AsFloat(Int4(_mm_or_si128(mantissa, _mm_set1_epi32(0x3F800000)))) - Float4(1.0f);
}

/// The scalar generator, one lane's worth: the next state of s.
inline uint32_t NextLcgState(uint32_t s) { return (s * 1103515245u + 12345u) & 0x7FFFFFFFu; }

/// The 15-bit generator of the C runtime, for the passes whose sample windows and jitter
/// follow its sequence: s = 214013 s + 2531011 (mod 2^32), each draw bits 16..30 of s, in
/// 0 .. 32767.
struct Random15 {
    uint32_t state = 1;

    int Draw()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
};

/// The generator state of instance `instance` of a tracer that keeps one state and the
/// instance number it was started for (`startedFor`): restarted at `start` when the tracer
/// last drew for another instance, so that every instance runs a sequence of its own.
inline uint32_t& StateOfInstance(uint32_t& state, int& startedFor, int instance, uint32_t start)
{
    if (startedFor != instance) {
        state = start;
        startedFor = instance;
    }
    return state;
}

/// The scalar generator on a state the caller keeps, for the kinds that draw one number at
/// a time. Each draw is float(s) x 2^-31 in [0, 1]: the state is rounded to a float first,
/// and a state within 64 of 2^31 rounds up to exactly 1.
struct ScalarRandom {
    uint32_t& state;

    float Draw()
    {
        state = NextLcgState(state);
        return static_cast<float>(state) * 4.656613e-10f;
    }
    /// Four draws, the first for lane 0.
    Float4 LanesInOrder()
    {
        const float a = Draw(), b = Draw(), c = Draw(), d = Draw();
        return Float4(a, b, c, d);
    }
    /// Four draws, the first for lane 3.
    Float4 LanesFromLast()
    {
        const float d = Draw(), c = Draw(), b = Draw(), a = Draw();
        return Float4(a, b, c, d);
    }
};

}  // namespace kx
