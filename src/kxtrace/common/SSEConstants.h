#pragma once
// The four-lane constants that the kernels and the mesh code use as aligned operands.
// Each lane of a constant holds the same 32-bit pattern; the patterns are fixed so that
// a kernel compares against exactly the float the rest of the system assumes.
#include <cstdint>

#include "kxtrace/common/Lanes.h"

namespace kx {

/// The bit patterns, in the order of the constant table.
namespace bits {
inline constexpr uint32_t kFltMax = 0x7F7FFFFF;        ///< preset distance of a ray without a hit
inline constexpr uint32_t kOne = 0x3F800000;           ///< 1.0
inline constexpr uint32_t kAllOnes = 0xFFFFFFFF;       ///< lane masks; record index -1
inline constexpr uint32_t kAbsMask = 0x7FFFFFFF;       ///< clears the sign bit
inline constexpr uint32_t kNearZero = 0x38FA0000;      ///< 1.1920929e-4, a direction component this small is "zero"
inline constexpr uint32_t kNegNearZero = 0xB8FA0000;   ///< -1.1920929e-4
inline constexpr uint32_t kBlockedShare = 0x3F7EB852;  ///< 0.995: blocked below this share of the segment
inline constexpr uint32_t kSurfaceShare = 0x3F7FBE77;  ///< 0.999
inline constexpr uint32_t kActiveMin = 0x3727C5AC;     ///< 1e-5: a lane is traced while its t is above it
inline constexpr uint32_t kByteMax = 0x437F0000;       ///< 255.0
inline constexpr uint32_t kSignMask = 0x80000000;      ///< the sign bit alone
inline constexpr uint32_t kThree = 0x40400000;         ///< 3.0, Newton step of the reciprocal square root
inline constexpr uint32_t kMinusHalf = 0xBF000000;     ///< -0.5, the same
inline constexpr uint32_t kHalf = 0x3F000000;          ///< 0.5
inline constexpr uint32_t kHitTolerance = 0x3951B717;  ///< 2e-4, tolerance of the nearest-hit kernels
}  // namespace bits

/// The constant table, filled when the library loads, before any query can run.
struct alignas(16) SSEConstants {
    Float4 fltMax = Float4::FromBits(bits::kFltMax);
    Float4 one = Float4::FromBits(bits::kOne);
    Float4 allOnes = Float4::FromBits(bits::kAllOnes);
    Float4 absMask = Float4::FromBits(bits::kAbsMask);
    Float4 nearZero = Float4::FromBits(bits::kNearZero);
    Float4 negNearZero = Float4::FromBits(bits::kNegNearZero);
    Float4 blockedShare = Float4::FromBits(bits::kBlockedShare);
    Float4 surfaceShare = Float4::FromBits(bits::kSurfaceShare);
    Float4 activeMin = Float4::FromBits(bits::kActiveMin);
    Float4 byteMax = Float4::FromBits(bits::kByteMax);
    Float4 signMask = Float4::FromBits(bits::kSignMask);
    Float4 three = Float4::FromBits(bits::kThree);
    Float4 minusHalf = Float4::FromBits(bits::kMinusHalf);
    Float4 half = Float4::FromBits(bits::kHalf);
    Float4 hitTolerance = Float4::FromBits(bits::kHitTolerance);
};

/// One shared copy; a static initialiser fills it at load. Every unit reads this one block:
/// its patterns are the same in every unit and nothing writes them after load, so a copy per
/// unit (for the frame converters, which read only `one`, or the driver, which reads none)
/// would hold the same bits in more places. The units that sample directions keep their
/// angle constants beside the code that uses them.
inline const SSEConstants kSSE{};

/// Scalar values of the same constants, for code outside the lanes.
inline constexpr float kBlockedShare = 0.995f;
inline constexpr float kSurfaceShare = 0.999f;
inline constexpr float kActiveMin = 1e-5f;
inline constexpr float kHitTolerance = 2e-4f;

}  // namespace kx
