#include "kxtrace/framework/KxCamera.h"

#include <xmmintrin.h>

#include <cmath>

namespace {

/// 1 / sqrt(q): the processor's estimate refined by one Newton step, r0 0.5 (3 - q r0 r0).
/// Infinite or NaN for q = 0, NaN for q infinite.
float RSqrtRefined(float q)
{
    float r0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(q)));
    return r0 * 0.5f * (3.0f - q * r0 * r0);
}

/// 1 / d: the processor's estimate refined by one Newton step, 2e - d e^2.
float RcpRefined(float d)
{
    float e = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d)));
    return 2.0f * e - d * e * e;
}

/// |v| as q r, with 0 for the zero vector.
float RefinedLength(const KxVec3f& v)
{
    float q = Dot(v, v);
    return q == 0 ? 0.0f : q * RSqrtRefined(q);
}

struct SinCos {
    float s, c;
};

/// Sine and cosine in double precision, rounded to float.
SinCos Turn(float angle)
{
    double a = static_cast<double>(angle);
    return {static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))};
}

/// Element (row, column) of a row-major matrix.
float& At(KxMatrix4f& m, int row, int column) { return m.data[4 * row + column]; }
float At(const KxMatrix4f& m, int row, int column) { return m.data[4 * row + column]; }

/// The first three rows of m applied to (p, 1).
KxVec3f TransformPoint(const KxMatrix4f& m, const KxVec3f& p)
{
    float h[4];
    MultiplyMatrixPoint(m, p, h);
    return {h[0], h[1], h[2]};
}

/// The upper 3x3 of m applied to v: a direction turned, not moved.
KxVec3f TransformDirection(const KxMatrix4f& m, const KxVec3f& v)
{
    return {At(m, 0, 0) * v.x + At(m, 0, 1) * v.y + At(m, 0, 2) * v.z,
            At(m, 1, 0) * v.x + At(m, 1, 1) * v.y + At(m, 1, 2) * v.z,
            At(m, 2, 0) * v.x + At(m, 2, 1) * v.y + At(m, 2, 2) * v.z};
}

/// result = source^-1 by cofactors, from the 2x2 minors of the top and bottom row pairs.
/// An identity source gives the identity, written only when the result is not one already.
void Invert(const KxMatrix4f& source, KxMatrix4f& result)
{
    if (source.identity) {
        if (!result.identity) result = KxMatrix4f{};
        return;
    }
    const float* a = source.data;
    // Minors of rows 0 and 1, and of rows 2 and 3.
    float s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2], s2 = a[0] * a[7] - a[4] * a[3];
    float s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
    float c0 = a[8] * a[13] - a[12] * a[9], c1 = a[8] * a[14] - a[12] * a[10], c2 = a[8] * a[15] - a[12] * a[11];
    float c3 = a[9] * a[14] - a[13] * a[10], c4 = a[9] * a[15] - a[13] * a[11], c5 = a[10] * a[15] - a[14] * a[11];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    float k = RcpRefined(det);

    float* b = result.data;
    b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * k;
    b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k;
    b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * k;
    b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k;
    b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k;
    b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * k;
    b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k;
    b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * k;
    b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * k;
    b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k;
    b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * k;
    b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k;
    b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k;
    b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * k;
    b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k;
    b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * k;
    result.identity = false;
}

}  // namespace

KxVec3f Normalise(const KxVec3f& v)
{
    // A vector whose square overflows is measured at 2^-64 of its length, which is exact.
    const KxVec3f w = std::isfinite(Dot(v, v)) ? v : v * 0x1p-64f;
    // The zero vector gives NaN (0 times infinity) and fails the test. A long vector, such as
    // the view direction of a camera far from a large scene, has a small reciprocal length
    // but a direction all the same.
    const float r = RSqrtRefined(Dot(w, w));
    if (r > 0 && r < HUGE_VALF) return w * r;
    return {0, 1, 0};
}

void MultiplyMatrixPoint(const KxMatrix4f& m, const KxVec3f& p, float (&result)[4])
{
    for (int i = 0; i < 4; ++i)
        result[i] = At(m, i, 0) * p.x + At(m, i, 1) * p.y + (At(m, i, 2) * p.z + At(m, i, 3));
}

// ---- KxCamera ------------------------------------------------------------------------

KxVec3f& KxCamera::vImgToWorld(const KxVec3f&, KxVec3f& out) { return out; }

KxVec3f& KxCamera::vWorldToImg(const KxVec3f&, KxVec3f& out) { return out; }

void KxCamera::LookAt(const KxVec3f& eye, const KxVec3f& towards, const KxVec3f& upHint)
{
    position = eye;
    LookAt(towards, upHint);
}

void KxCamera::LookAt(const KxVec3f& towards, const KxVec3f& upHint)
{
    direction = Normalise(towards);
    right = Normalise(Cross(direction, upHint));
    up = Cross(right, direction);
}

// In each turn the first vector is turned and kept as it comes; the second is rebuilt from
// it, so the frame stays perpendicular however many small turns accumulate.

void KxCamera::RotAxisRight(float angle)
{
    auto [s, c] = Turn(angle);
    up = up * c + direction * s;
    direction = Normalise(Cross(up, right));
}

void KxCamera::RotAxisFwd(float angle)
{
    auto [s, c] = Turn(angle);
    right = right * c + up * s;
    up = Normalise(Cross(right, direction));
}

void KxCamera::RotAxisUp(float angle)
{
    auto [s, c] = Turn(angle);
    direction = direction * c + right * s;
    right = Normalise(Cross(direction, up));
}

void KxCamera::RotPointUp(float distance, float angle)
{
    auto [s, c] = Turn(angle);
    KxVec3f centre = position + direction * distance;
    position = centre + (up * s - direction * c) * distance;
    direction = Normalise(centre - position);
    up = Cross(right, direction);
}

void KxCamera::RotPointRight(float distance, float angle)
{
    auto [s, c] = Turn(angle);
    KxVec3f centre = position + direction * distance;
    position = centre + (right * s - direction * c) * distance;
    direction = Normalise(centre - position);
    right = Cross(direction, up);
}

bool KxCamera::CheckValidate(float eps) const
{
    // NaN fails every comparison, so a frame that is not finite is never valid.
    auto small = [eps](float x) { return std::fabs(x) <= eps; };
    return small(RefinedLength(direction) - 1) && small(RefinedLength(up) - 1) && small(RefinedLength(right) - 1) &&
           small(Dot(direction, up)) && small(Dot(up, right)) && small(Dot(right, direction));
}

// ---- KxCameraPerspective -------------------------------------------------------------

void KxCameraPerspective::SetFrustum(float left, float rightEdge, float bottom, float top, float nearPlane,
                                     float farPlane)
{
    frustumLeft = left;
    frustumRight = rightEdge;
    frustumBottom = bottom;
    frustumTop = top;
    frustumNear = nearPlane;
    frustumFar = farPlane;
}

void KxCameraPerspective::SetFrustum(float fovX, float fovY, float nearPlane, float farPlane)
{
    float halfWidth = std::tan(fovX * 0.5f) * nearPlane;
    float halfHeight = std::tan(fovY * 0.5f) * nearPlane;
    SetFrustum(0 - halfWidth, halfWidth, 0 - halfHeight, halfHeight, nearPlane, farPlane);
}

void KxCameraPerspective::GetFrustum(float& left, float& rightEdge, float& bottom, float& top, float& nearPlane,
                                     float& farPlane) const
{
    left = frustumLeft;
    rightEdge = frustumRight;
    bottom = frustumBottom;
    top = frustumTop;
    nearPlane = frustumNear;
    farPlane = frustumFar;
}

void KxCameraPerspective::CalcutaleMatrixView()
{
    // The OpenGL look-at matrix: view space has right as x, up as y and looks along -z.
    KxMatrix4f& m = viewMatrix;
    const KxVec3f rows[3] = {right, up, -direction};
    for (int i = 0; i < 3; ++i) {
        At(m, i, 0) = rows[i].x;
        At(m, i, 1) = rows[i].y;
        At(m, i, 2) = rows[i].z;
        At(m, i, 3) = -Dot(rows[i], position);
    }
    At(m, 3, 0) = At(m, 3, 1) = At(m, 3, 2) = 0;
    At(m, 3, 3) = 1;
    m.identity = false;
}

void KxCameraPerspective::CalcutaleMatrixProj()
{
    // The OpenGL frustum matrix.
    float l = frustumLeft, r = frustumRight, b = frustumBottom, t = frustumTop, n = frustumNear, f = frustumFar;
    float width = RcpRefined(r - l), height = RcpRefined(t - b), depth = RcpRefined(f - n);
    KxMatrix4f& m = projectionMatrix;
    m = KxMatrix4f{};
    At(m, 0, 0) = 2 * n * width;
    At(m, 0, 2) = (r + l) * width;
    At(m, 1, 1) = 2 * n * height;
    At(m, 1, 2) = (t + b) * height;
    At(m, 2, 2) = -(f + n) * depth;
    At(m, 2, 3) = -2 * f * n * depth;
    At(m, 3, 2) = -1;
    At(m, 3, 3) = 0;
    m.identity = false;
}

void KxCameraPerspective::Update()
{
    CalcutaleMatrixView();
    CalcutaleMatrixProj();
    UpdateInversesAndSpans();
}

void KxCameraPerspective::Update(KxVec3f& eye, KxMatrix4f& view)
{
    position = eye;
    if (view.identity != viewMatrix.identity || !view.identity) viewMatrix = view;
    CalcutaleMatrixProj();
    UpdateInversesAndSpans();
}

void KxCameraPerspective::UpdateInversesAndSpans()
{
    Invert(projectionMatrix, inverseProjectionMatrix);
    Invert(viewMatrix, inverseViewMatrix);

    // The image corners on the near plane, in view space, turned into the world without the
    // translation. Unprojecting the far-plane corners instead would divide by a w that is the
    // difference of two nearly equal floats when far / near is large, and subtracting a
    // distant position from them would lose the digits that the spans are made of.
    KxVec3f nearCorner{frustumLeft, frustumBottom, -frustumNear};
    corner = TransformDirection(inverseViewMatrix, nearCorner);
    horizontalSpan = TransformDirection(inverseViewMatrix, {frustumRight - frustumLeft, 0, 0});
    verticalSpan = TransformDirection(inverseViewMatrix, {0, frustumTop - frustumBottom, 0});

    // Unit corner; the spans keep their proportion to it.
    float k = RSqrtRefined(Dot(corner, corner));
    corner = corner * k;
    horizontalSpan = horizontalSpan * k;
    verticalSpan = verticalSpan * k;
}

KxVec3f& KxCameraPerspective::ImgToWorld(const KxVec3f& in, KxVec3f& out)
{
    float h[4];
    MultiplyMatrixPoint(inverseProjectionMatrix, in, h);
    lastW = h[3];
    float k = RcpRefined(h[3]);
    out = TransformPoint(inverseViewMatrix, KxVec3f{h[0], h[1], h[2]} * k);
    return out;
}

KxVec3f& KxCameraPerspective::WorldToImg(const KxVec3f& in, KxVec3f& out) const
{
    float h[4];
    MultiplyMatrixPoint(projectionMatrix, TransformPoint(viewMatrix, in), h);
    out = KxVec3f{h[0], h[1], h[2]} * RcpRefined(h[3]);
    return out;
}

bool KxCameraPerspective::CheckValidate(float eps) const
{
    bool frustumOpen = frustumRight - frustumLeft >= eps && frustumTop - frustumBottom >= eps &&
                       frustumFar - frustumNear >= eps;
    return frustumOpen && KxCamera::CheckValidate(eps);
}
