/*
 * Aims the viewer's primary rays: a render call prepares its packet block once, then takes corner
 * directions for each square's entry search and 16 fresh directions for each packet traced.
 */
#include "kxtrace/viewer/PacketLayout.h"

#include "kxtrace/framework/KxCamera.h"

namespace kx::viewer {

EyeRays::EyeRays(const KxCameraPerspective& camera, int height)
    : origin(camera.position), corner(camera.corner)
{
    // One reciprocal for both spans: the frame height, not the width.
    const float inverseHeight = 1.0f / static_cast<float>(height);
    dx = camera.horizontalSpan * inverseHeight;
    dy = camera.verticalSpan * inverseHeight;
}

void PrepareEyePacket(KxSSEIBlock& block, const KxCameraPerspective& camera, float brightnessScale, int cpu)
{
    block.origin = Splat(camera.position);
    for (float& s : block.brightnessScale) s = brightnessScale;
    block.octant = -1;
    block.cpuIndex = cpu;
    block.occluderCache = nullptr;
}

void EyeRays::PacketDirections(int px, int py, KxSSERayGroup (&groups)[4]) const
{
    for (int g = 0; g < 4; ++g) {
        KxVec3f lanes[4];
        // The offsets must match the layout StorePacketPixels writes: group 3, lane 2 is pixel (px
        // + 1, py + 3).
        for (int lane = 0; lane < 4; ++lane) lanes[lane] = Direction(px + kPacketX[g][lane], py + kPacketY[g][lane]);
        groups[g].dir = Gather(lanes);
    }
}

void EyeRays::CornerDirections(int px, int py, int pixels, KxSSEVec3f& dirs) const
{
    // The last pixel inside the square, not one past it: 16 pixels from px = 32 end at 47, so the
    // corners are rays the packets also trace.
    const int far = pixels - 1;
    const KxVec3f c[4] = {Direction(px, py), Direction(px + far, py), Direction(px, py + far),
                          Direction(px + far, py + far)};
    dirs = Gather(c);
}

}  // namespace kx::viewer
