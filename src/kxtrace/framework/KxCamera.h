#pragma once
// Cameras. KxCamera is an orthonormal frame (position, viewing direction, up, right) with
// operations to aim, move and turn it; KxCameraPerspective adds a frustum, the OpenGL look-at
// and frustum matrices with their inverses, and the three vectors every tracer builds primary
// rays from: the direction to the image corner at normalised device coordinates (-1, -1) and
// the spans across the image to (1, -1) and (-1, 1). A primary ray for the image position
// (u, v) in [0, 1]^2 leaves the position along corner + u horizontalSpan + v verticalSpan;
// only the corner has unit length. Angles are in radians.
#include <memory>

#include "kxtrace/common/Export.h"
#include "kxtrace/common/KxMatrix.h"
#include "kxtrace/common/KxVec3.h"

/// v / |v| by the refined reciprocal square root, or (0, 1, 0) for a vector too short or not
/// finite to normalise: the rule every camera frame is rebuilt with. A long vector keeps its
/// direction, up to the float range, so a camera far out in a large scene still looks at it.
KX_API KxVec3f Normalise(const KxVec3f& v);

/// result = M (p.x, p.y, p.z, 1), all four rows: result[i] = M[i][0] x + M[i][1] y + (M[i][2] z + M[i][3]).
KX_API void MultiplyMatrixPoint(const KxMatrix4f& matrix, const KxVec3f& p, float (&result)[4]);

class KX_API KxCamera {
public:
    KxVec3f position{0, 0, 0};   ///< where every primary ray starts
    KxVec3f direction{0, 0, 1};  ///< unit viewing direction
    KxVec3f up{0, 1, 0};         ///< unit
    KxVec3f right{1, 0, 0};      ///< unit; note: not direction x up until the frame is rebuilt
    /// An array the camera's owner may hand over, released with the camera (array delete);
    /// null after construction, and no camera operation sets it. A copy of the camera takes
    /// its frame only: the array stays with the camera that owns it.
    struct OwnedArray {
        std::unique_ptr<unsigned char[]> array;
        OwnedArray() = default;
        OwnedArray(const OwnedArray&) {}
        OwnedArray& operator=(const OwnedArray&) { return *this; }
    } ownedArray;

    /// At the origin, looking along +z with up +y and right +x.
    KxCamera() = default;
    virtual ~KxCamera() = default;

    /// The plain camera has no image: both return `out` unchanged.
    virtual KxVec3f& vImgToWorld(const KxVec3f& in, KxVec3f& out);
    virtual KxVec3f& vWorldToImg(const KxVec3f& in, KxVec3f& out);
    /// Recomputes what depends on the frame; nothing for the plain camera.
    virtual void vUpdate() {}
    virtual bool vCheckValidate(float eps) { return CheckValidate(eps); }

    /// Sets the position, then aims as LookAt(towards, upHint).
    void LookAt(const KxVec3f& eye, const KxVec3f& towards, const KxVec3f& upHint);
    /// direction = normalise(towards), right = normalise(direction x upHint), up = right x
    /// direction. A degenerate vector (zero, not finite, or upHint parallel to the direction)
    /// normalises to (0, 1, 0) instead, so the caller picks another up when looking along y.
    void LookAt(const KxVec3f& towards, const KxVec3f& upHint);
    void Move(const KxVec3f& offset) { position = position + offset; }
    void MoveFwd(float d) { position = position + direction * d; }
    void MoveRight(float d) { position = position + right * d; }
    void MoveUp(float d) { position = position + up * d; }
    /// Pitch: up and direction turn about right.
    void RotAxisRight(float angle);
    /// Roll: right and up turn about direction.
    void RotAxisFwd(float angle);
    /// Yaw: direction and right turn about up.
    void RotAxisUp(float angle);
    /// Orbits about the point `distance` ahead, up and down; the camera keeps looking at it.
    void RotPointUp(float distance, float angle);
    /// Orbits about the point `distance` ahead, sideways; the camera keeps looking at it.
    void RotPointRight(float distance, float angle);
    /// True when the three axes have unit length and are pairwise perpendicular within eps.
    bool CheckValidate(float eps) const;
};

class KX_API KxCameraPerspective : public KxCamera {
public:
    KxVec3f corner{0, 0, 0};          ///< unit direction to the image corner at (-1, -1); valid after Update
    KxVec3f horizontalSpan{0, 0, 0};  ///< corner to the corner at (1, -1), scaled like the corner
    KxVec3f verticalSpan{0, 0, 0};    ///< corner to the corner at (-1, 1), scaled like the corner
    float frustumLeft = -0.75f, frustumRight = 0.75f, frustumBottom = -0.75f, frustumTop = 0.75f;
    float frustumNear = 1.0f, frustumFar = 1000.0f;  ///< distances of the clipping planes ahead
    float lastW = 0;  ///< w of the last ImgToWorld
    /// Row-major; valid after Update.
    KxMatrix4f viewMatrix, projectionMatrix, inverseViewMatrix, inverseProjectionMatrix;

    /// The virtual forms of ImgToWorld, WorldToImg, Update and CheckValidate, for owners that
    /// hold the camera as a KxCamera.
    KxVec3f& vImgToWorld(const KxVec3f& in, KxVec3f& out) override { return ImgToWorld(in, out); }
    KxVec3f& vWorldToImg(const KxVec3f& in, KxVec3f& out) override { return WorldToImg(in, out); }
    void vUpdate() override { Update(); }
    bool vCheckValidate(float eps) override { return CheckValidate(eps); }

    /// The frustum on the near plane, in view space (the camera looks along -z there).
    void SetFrustum(float left, float rightEdge, float bottom, float top, float nearPlane, float farPlane);
    /// A symmetric frustum of full angles fovX and fovY.
    void SetFrustum(float fovX, float fovY, float nearPlane, float farPlane);
    /// The six values of the frustum as last set.
    void GetFrustum(float& left, float& rightEdge, float& bottom, float& top, float& nearPlane, float& farPlane) const;

    /// Recomputes both matrices, their inverses, the corner and the spans from the frame and
    /// the frustum. Call after every move, turn or frustum change, before the next frame.
    /// A degenerate frustum (see CheckValidate) gives meaningless results.
    void Update();
    /// As Update, with the position and the view matrix taken from the arguments; the frame
    /// vectors are left as they are.
    void Update(KxVec3f& eye, KxMatrix4f& view);

    /// Normalised device coordinates to world space; returns out. Valid after Update.
    KxVec3f& ImgToWorld(const KxVec3f& in, KxVec3f& out);
    /// World space to normalised device coordinates; returns out. Valid after Update.
    KxVec3f& WorldToImg(const KxVec3f& in, KxVec3f& out) const;

    /// False when the frustum is narrower, lower or shallower than eps; else the frame check.
    bool CheckValidate(float eps) const;

protected:
    /// The OpenGL frustum matrix of the frustum.
    void CalcutaleMatrixProj();
    /// The OpenGL look-at matrix of the frame.
    void CalcutaleMatrixView();

private:
    void UpdateInversesAndSpans();
};
