#pragma once
#include <cstddef>

#include "kxtrace/common/Export.h"

/// An RGB colour of three floats. No operation clamps. Allocated on its own it is 16-byte
/// aligned, so a colour can be read as the first three lanes of a vector.
class KX_API KxSpectrum {
public:
    float r = 0, g = 0, b = 0;

    /// Black, or the given channels.
    KxSpectrum() = default;
    KxSpectrum(float red, float green, float blue) : r(red), g(green), b(blue) {}

    /// 16-byte-aligned storage for one colour, whatever size is asked for.
    static void* operator new(std::size_t);
    static void operator delete(void* p);

    /// Channelwise arithmetic, unclamped.
    KxSpectrum operator+(const KxSpectrum& o) const { return {r + o.r, g + o.g, b + o.b}; }
    KxSpectrum operator-(const KxSpectrum& o) const { return {r - o.r, g - o.g, b - o.b}; }
    KxSpectrum operator*(const KxSpectrum& o) const { return {r * o.r, g * o.g, b * o.b}; }
    KxSpectrum operator*(float s) const { return {r * s, g * s, b * s}; }
    KxSpectrum operator-() const { return {-r, -g, -b}; }
    KxSpectrum& operator+=(const KxSpectrum& o) { return *this = *this + o; }
    KxSpectrum& operator-=(const KxSpectrum& o) { return *this = *this - o; }
    KxSpectrum& operator*=(const KxSpectrum& o) { return *this = *this * o; }
    KxSpectrum& operator*=(float s) { return *this = *this * s; }

    /// Copies a colour, sets all channels to one value, or sets each.
    void Set(const KxSpectrum& o) { *this = o; }
    void Set(float all) { r = g = b = all; }
    void Set(float red, float green, float blue) { r = red, g = green, b = blue; }
    /// Each byte times 0.0039215684, the float just below 1/255: a multiplication, so 255
    /// gives 0.99999994 rather than 1.
    void Set(unsigned char red, unsigned char green, unsigned char blue);

    /// True when r + g + b > 0, the sum formed in double precision.
    bool noBlack() const { return double(r) + double(g) + double(b) > 0; }

    /// A reference to the channel: writing through it changes the colour.
    float& GetR() { return r; }
    float& GetG() { return g; }
    float& GetB() { return b; }
    const float& GetR() const { return r; }
    const float& GetG() const { return g; }
    const float& GetB() const { return b; }

    /// Square root per channel through the estimate and one Newton step (about 23 bits);
    /// a channel of 0 stays 0.
    void Sqrt();
};
static_assert(sizeof(KxSpectrum) == 12);
