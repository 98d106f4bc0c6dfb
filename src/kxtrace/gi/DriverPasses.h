#pragma once
// The frame sequences of the two global-illumination kinds when they render through the
// driver. The driver declares the hook (KxDriver::SetModePasses); the kind list installs these.
class KxDriver;
class KxSceneObject;
struct FrameBuffer;

namespace kx::gi {

/// "KxTracerGI": prepares both photon maps as jobs of the driver's pool when they are not yet
/// built for this scene, its triangle count, the instance count and this context, then runs
/// the rendering job. Returns 1; 0 (reported) for instances of another kind, a frame they
/// would refuse (no world or camera, a scene with rectangle occluders or without a mesh to
/// place photons on: refused once, before any photon is shot), or memory too short for the
/// maps, which are then released.
int PhotonMapFramePasses(KxDriver& driver, const FrameBuffer& frame, KxSceneObject* scene);

/// "KxTracerRadiosity": without a stencil buffer one direct pass into the frame; with one, a
/// bounce pass into the stencil buffer, box-filtered, and a direct pass, leaving
/// 0.6 x filtered bounce + direct in the frame and the direct pass in the stencil buffer.
/// Returns 1; 0 (reported) without a world, for instances of another kind, or when the
/// frame is not one whole band of 12 bytes a pixel with a stencil buffer of its size.
int RadiosityFramePasses(KxDriver& driver, const FrameBuffer& frame, KxSceneObject* scene);

}  // namespace kx::gi
