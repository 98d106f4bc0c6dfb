#pragma once
// How the viewer's kinds lay a 4 x 4 block of pixels into the four groups of a packet, and
// how they aim its rays. Group 0 holds the block's corner rays, so whatever bounds group 0
// bounds the whole packet:
//
//   group 0: (0,0) (3,0) (0,3) (3,3)        group 2: (0,2) (1,2) (2,2) (3,2)
//   group 1: (0,1) (1,1) (2,1) (3,1)        group 3: (1,0) (2,0) (1,3) (2,3)
#include <cstddef>
#include <cstdint>

#include "kxtrace/common/KxVec3.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"

class KxCameraPerspective;

namespace kx::viewer {

/// Pixel column and row within the block of each group's lanes.
inline constexpr int kPacketX[4][4] = {{0, 3, 0, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 2, 1, 2}};
inline constexpr int kPacketY[4][4] = {{0, 0, 3, 3}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 3, 3}};

/// The primary rays of a frame: all start at the camera position; pixel (px, py) looks along
/// corner + px dx + py dy, unnormalised and without a half-pixel offset. Both spans are divided
/// by the frame height, so a host that wants square pixels makes its frustum W/H times wider.
struct EyeRays {
    KxVec3f origin, corner, dx, dy;

    /// From the camera's corner and spans after Update; `height` must be positive.
    EyeRays(const KxCameraPerspective& camera, int height);

    KxVec3f Direction(int px, int py) const
    {
        return corner + dx * static_cast<float>(px) + dy * static_cast<float>(py);
    }
    /// The 16 directions of the block whose top-left pixel is (px, py), in packet order.
    void PacketDirections(int px, int py, KxSSERayGroup (&groups)[4]) const;
    /// The corner rays of the square of `pixels` a side at (px, py): top-left, top-right,
    /// bottom-left, bottom-right, in lane order.
    void CornerDirections(int px, int py, int pixels, KxSSEVec3f& dirs) const;
};

/// Writes 16 pixels, given by group and lane, as the block's four rows: rows 1 and 2 are
/// groups 1 and 2; row 0 is (g0.0, g3.0, g3.1, g0.1), row 3 (g0.2, g3.2, g3.3, g0.3).
/// `pixels` is the block's top-left pixel, 16-byte aligned; rows are rowLength pixels apart.
inline void StorePacketPixels(const Int4 (&groups)[4], uint32_t* pixels, int rowLength)
{
    const __m128 g0 = _mm_castsi128_ps(groups[0]), g3 = _mm_castsi128_ps(groups[3]);
    // unpack gives (g0.0, g3.0, g0.1, g3.1); swapping the last two lanes gives the row.
    const __m128 top = _mm_unpacklo_ps(g0, g3), bottom = _mm_unpackhi_ps(g0, g3);
    const Int4 rows[4] = {_mm_castps_si128(_mm_shuffle_ps(top, top, _MM_SHUFFLE(2, 3, 1, 0))), groups[1], groups[2],
                          _mm_castps_si128(_mm_shuffle_ps(bottom, bottom, _MM_SHUFFLE(2, 3, 1, 0)))};
    for (int r = 0; r < 4; ++r) rows[r].Store(reinterpret_cast<int*>(pixels + static_cast<ptrdiff_t>(r) * rowLength));
}

/// Sets what every eye packet of a render call shares: the common origin at the camera,
/// the brightness scale in all lanes, the thread number, and no remembered octant.
void PrepareEyePacket(KxSSEIBlock& block, const KxCameraPerspective& camera, float brightnessScale, int cpu);

/// The squared length of each lane's direction.
inline Float4 SquaredLength(const KxSSEVec3f& d) { return Dot(d, d); }

}  // namespace kx::viewer
