/*
 * Gives single colours aligned storage, scales byte channels to floats, and takes the three square
 * roots in one four-lane pass.
 */
#include "kxtrace/common/KxSpectrum.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "kxtrace/common/Lanes.h"

void* KxSpectrum::operator new(std::size_t)
{
    // Sixteen bytes rather than the colour's twelve, so a four-lane read stays inside the block.
    void* p = std::aligned_alloc(16, 16);
    if (!p) throw std::bad_alloc();
    return p;
}

void KxSpectrum::operator delete(void* p) { std::free(p); }

void KxSpectrum::Set(unsigned char red, unsigned char green, unsigned char blue)
{
    constexpr float kByteScale = std::bit_cast<float>(uint32_t{0x3B808080});
    r = float(red) * kByteScale;
    g = float(green) * kByteScale;
    b = float(blue) * kByteScale;
}

void KxSpectrum::Sqrt()
{
    using kx::Float4;
    // Lane 3 is filler and is not read back.
    Float4 x(r, g, b, 1.0f);
    Float4 y = _mm_rsqrt_ps(x);
    // One Newton step, then x times 1/sqrt(x): x = 0.25 with y = 2 gives 0.25 * (2 * 0.5 * (3 -
    // 1)) = 0.5.
    Float4 root = x * (y * Float4(0.5f) * (Float4(3.0f) - x * y * y));
    // The estimate of 1/sqrt(0) is infinite and 0 * inf is not a number: a black channel stays black.
    root = kx::Select(x == Float4::Zero(), Float4::Zero(), root);
    r = root[0], g = root[1], b = root[2];
}
