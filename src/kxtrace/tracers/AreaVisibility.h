#pragma once
// The shared steps of the two area-light visibility passes: their block order, their
// primary rays, the random start of a light's sample windows and the visibility estimate of
// one point, the fraction of the tested samples of the world's area lights that it sees.
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"

#include "kxtrace/tracers/BlockLoop.h"

class KxSceneObject;
class KxTracerLight;
class KxWorld;
struct FrameBuffer;

namespace kx {

/// A window start in 0 .. q from the calling thread's own generator, which starts at 1 on
/// every thread: trunc(draw / 32767 x q) in single precision, the draw from the C runtime's
/// 15-bit sequence.
int RandomWindowStart(int q);

/// True when `tracer` can run a visibility pass over `frame` of `scene`: a world, a camera,
/// a scene without rectangle occluders, frame data and a width and height that are positive
/// multiples of 4; otherwise reports why, naming `kind`.
bool CanRunVisibilityPass(const KxTracerLight& tracer, const FrameBuffer& frame, const KxSceneObject* scene,
                          const char* kind);

/// The primary rays of the whole frame: the passes render every row of the frame they are
/// given, whatever band it claims to be.
PrimaryRays WholeFrameRays(const KxCameraPerspective& camera, const FrameBuffer& frame);

/// Traces the eye rays of block (x, y) into `primary` and puts their hits' surface into
/// `surf`: normals, points, directions and D.N.
void TracePrimaryBlock(const PrimaryRays& rays, int x, int y, const KxSceneObject& scene, KxSSEIBlock& primary,
                       KxSurfBlock& surf);

/// The blocks of a visibility pass for instance i of n, without work counters: block rows
/// y = 4 (i - 1) + 4 n j below the height, and in each the blocks x = 0, 4, ... across.
template <class Render>
void ForEachVisibilityBlock(int instance, int interleave, int width, int height, Render&& render)
{
    for (int y = 4 * (instance - 1); y < height - 1; y += 4 * interleave)
        for (int x = 0; x + 4 <= width; x += 4) render(x, y);
}

/// Where the visibility estimate samples one point: the point, its shading normal and
/// c = N.D along the ray that found it.
struct VisibilityPoint {
    KxVec3f p, n;
    float ndotd;
};

/// Lane l of group g of the surface's hits.
inline VisibilityPoint PointOf(const KxSurfBlock& surf, int g, int l)
{
    return {{surf.point[g].x[l], surf.point[g].y[l], surf.point[g].z[l]},
            {surf.normal[g].x[l], surf.normal[g].y[l], surf.normal[g].z[l]},
            surf.ndotd[g][l]};
}

/// The fraction of the tested samples of the world's area lights that the point sees. Each
/// light facing the point (its lightNormal towards it) gives windows of 16 samples, sample k
/// of a window at start + k q, the start advancing by 16 q while a window fits; the first
/// start is `sharedStart`, or drawn for each light when it is negative. A sample on the far
/// side of the surface, as the ray saw it, counts in the total but never as seen. 0 without
/// a window. q must be at least 1; `packet` is scratch.
float AreaLightVisibility(const KxWorld& world, const VisibilityPoint& at, int q, int sharedStart,
                          const KxSceneObject& scene, KxSSEIBlock& packet);

/// The light value of the block's 16 points, per group: the mean over every q-th sample of
/// every area light with samples of |L.N| / |L|^3, L from the point to the sample, for the
/// samples on the viewer's side of the surface (0 elsewhere, and where there is no sample).
void AreaLightValue(const KxWorld& world, const KxSurfBlock& surf, int q, Float4 (&value)[4]);

}  // namespace kx
