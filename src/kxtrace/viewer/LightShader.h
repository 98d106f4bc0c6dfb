#pragma once
// The render loop of the two light kinds: direct light with shadows at the primary hits and,
// for an order above 1, at the hits of that many - 1 mirror bounces, averaged.
#include "kxtrace/viewer/DirectLight.h"

class KxCameraPerspective;

namespace kx::viewer {

/// Renders the tiles that thread ctx.cpu of `threads` gets, shading `order` levels a pixel
/// (below 1 counts as 1), and writes the thread's per-thread minimum and maximum.
void RenderLightTiles(const LightContext& ctx, const KxCameraPerspective& camera, int threads, int order);

}  // namespace kx::viewer
