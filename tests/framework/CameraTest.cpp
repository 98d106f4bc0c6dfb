#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kxtrace/framework/KxCamera.h"

namespace {

constexpr float kTolerance = 2e-6f;  // a few units in the last place of values near 1

void ExpectVec(const KxVec3f& actual, double x, double y, double z, double tolerance = static_cast<double>(kTolerance))
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

double Len(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

TEST(Camera, NewCameraAfterUpdate)
{
    KxCameraPerspective camera;
    float l, r, b, t, n, f;
    camera.GetFrustum(l, r, b, t, n, f);
    EXPECT_EQ(l, -0.75f);
    EXPECT_EQ(r, 0.75f);
    EXPECT_EQ(b, -0.75f);
    EXPECT_EQ(t, 0.75f);
    EXPECT_EQ(n, 1.0f);
    EXPECT_EQ(f, 1000.0f);
    ExpectVec(camera.position, 0, 0, 0);
    ExpectVec(camera.direction, 0, 0, 1);
    ExpectVec(camera.right, 1, 0, 0);

    camera.Update();
    // The corner looks toward (-750, -750, 1000); the spans run along +x and +y, 1.5 / |(-.75, -.75, 1)| long.
    double k = 1 / Len(-0.75, -0.75, 1);
    ExpectVec(camera.corner, -0.75 * k, -0.75 * k, k);
    ExpectVec(camera.horizontalSpan, 1.5 * k, 0, 0);
    ExpectVec(camera.verticalSpan, 0, 1.5 * k, 0);
}

TEST(Camera, VirtualUpdateRecomputesOnlyWhatTheCameraHas)
{
    // Through the base class, the perspective camera rebuilds its corner and spans: a camera
    // turned to look along +x (so right is +z) has its corner at (1, -0.75, -0.75) over its
    // length, per the default frustum. The plain camera has nothing to rebuild and keeps its frame.
    KxCameraPerspective perspective;
    perspective.LookAt({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    static_cast<KxCamera&>(perspective).vUpdate();
    double k = 1 / Len(1, -0.75, 0.75);
    ExpectVec(perspective.corner, k, -0.75 * k, -0.75 * k);
    ExpectVec(perspective.horizontalSpan, 0, 0, 1.5 * k);

    KxCamera plain;
    plain.LookAt({1, 2, 3}, {0, 0, 1}, {0, 1, 0});
    plain.vUpdate();
    ExpectVec(plain.position, 1, 2, 3);
    ExpectVec(plain.direction, 0, 0, 1);
}

/// A look-at worked by hand: from (1, 2, 3) along -z with up +y, the frustum
/// [-0.4, 0.4] x [-0.3, 0.3] at near 0.5, far 100.
KxCameraPerspective HandCamera()
{
    KxCameraPerspective camera;
    camera.LookAt({1, 2, 3}, {0, 0, -2}, {0, 1, 0});
    camera.SetFrustum(-0.4f, 0.4f, -0.3f, 0.3f, 0.5f, 100.0f);
    camera.Update();
    return camera;
}

TEST(Camera, LookAtFrameMatricesAndSpans)
{
    KxCameraPerspective camera = HandCamera();
    ExpectVec(camera.direction, 0, 0, -1);
    ExpectVec(camera.right, 1, 0, 0);
    ExpectVec(camera.up, 0, 1, 0);

    // View matrix: rows right, up, -direction with the translations -(r.p), -(u.p), d.p.
    const double view[16] = {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1};
    // Frustum matrix: 2n / (r - l) = 1.25, 2n / (t - b) = 5/3, -(f + n) / (f - n), -2fn / (f - n).
    const double projection[16] = {1.25, 0, 0, 0, 0, 1.0 / 0.6, 0, 0, 0, 0, -100.5 / 99.5, -100.0 / 99.5,
                                   0, 0, -1, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(camera.viewMatrix.data[i], view[i], 1e-6) << i;
        EXPECT_NEAR(camera.projectionMatrix.data[i], projection[i], 1e-5) << i;
    }
    EXPECT_FALSE(camera.viewMatrix.identity);
    EXPECT_FALSE(camera.projectionMatrix.identity);

    // Corner (-0.4, -0.3, -0.5) over its length sqrt(0.5); spans 0.8 and 0.6 over the same.
    double k = 1 / std::sqrt(0.5);
    ExpectVec(camera.corner, -0.4 * k, -0.3 * k, -0.5 * k);
    ExpectVec(camera.horizontalSpan, 0.8 * k, 0, 0);
    ExpectVec(camera.verticalSpan, 0, 0.6 * k, 0);
}

TEST(Camera, TiltedLookAt)
{
    // Along (1, 1, 0) with up +z: right = d x up = (1, -1, 0) / sqrt 2, up = right x d = +z.
    KxCameraPerspective camera;
    camera.LookAt({0, 0, 0}, {3, 3, 0}, {0, 0, 1});
    camera.SetFrustum(-1, 1, -0.5f, 0.5f, 1, 10);
    camera.Update();
    double h = 1 / std::sqrt(2.0);
    ExpectVec(camera.direction, h, h, 0);
    ExpectVec(camera.right, h, -h, 0);
    ExpectVec(camera.up, 0, 0, 1);
    // Corner = -1 right - 0.5 up + 1 direction = (0, sqrt 2, -0.5), of length 1.5.
    ExpectVec(camera.corner, 0, std::sqrt(2.0) / 1.5, -0.5 / 1.5);
    ExpectVec(camera.horizontalSpan, 2 * h / 1.5, -2 * h / 1.5, 0);
    ExpectVec(camera.verticalSpan, 0, 0, 1 / 1.5);
}

TEST(Camera, SpansMapBackToTheImage)
{
    // position + corner + u h + v s projects to (2u - 1, 2v - 1).
    KxCameraPerspective camera = HandCamera();
    for (float u : {0.0f, 0.25f, 0.5f, 1.0f})
        for (float v : {0.0f, 0.7f, 1.0f}) {
            KxVec3f p = camera.position + camera.corner + camera.horizontalSpan * u + camera.verticalSpan * v;
            KxVec3f image;
            camera.WorldToImg(p, image);
            EXPECT_NEAR(image.x, 2 * u - 1, 1e-5) << u << ", " << v;
            EXPECT_NEAR(image.y, 2 * v - 1, 1e-5) << u << ", " << v;
        }
}

TEST(Camera, ImageAndWorldMappingsInvertEachOther)
{
    KxCameraPerspective camera = HandCamera();
    // The inverses multiply to the identity.
    for (const auto* pair : {&camera.viewMatrix, &camera.projectionMatrix}) {
        const KxMatrix4f& m = *pair;
        const KxMatrix4f& inverse = pair == &camera.viewMatrix ? camera.inverseViewMatrix : camera.inverseProjectionMatrix;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += double(m.data[4 * row + k]) * double(inverse.data[4 * k + column]);
                EXPECT_NEAR(sum, row == column ? 1 : 0, 1e-5) << row << ", " << column;
            }
    }
    // A world point through the image and back.
    KxVec3f p{1.3f, 2.1f, -4.0f}, image, back;
    camera.WorldToImg(p, image);
    camera.ImgToWorld(image, back);
    ExpectVec(back, 1.3, 2.1, -4.0, 1e-4);
    EXPECT_NE(camera.lastW, 0.0f);
    // The virtual forms are the same mappings; the plain camera's leave out as it was.
    KxVec3f viaVirtual;
    static_cast<KxCamera&>(camera).vWorldToImg(p, viaVirtual);
    EXPECT_EQ(viaVirtual, image);
    KxCamera plain;
    KxVec3f untouched{7, 8, 9};
    EXPECT_EQ(&plain.vImgToWorld(p, untouched), &untouched);
    EXPECT_EQ(untouched, (KxVec3f{7, 8, 9}));
}

TEST(Camera, SpansHoldForFarPlanesAndDistantPositions)
{
    KxCameraPerspective reference = HandCamera();
    for (auto [farPlane, offset] : {std::pair{1e9f, 0.0f}, std::pair{100.0f, 1e6f}, std::pair{1e9f, 1e6f}}) {
        KxCameraPerspective camera;
        camera.LookAt({1 + offset, 2, 3}, {0, 0, -2}, {0, 1, 0});
        camera.SetFrustum(-0.4f, 0.4f, -0.3f, 0.3f, 0.5f, farPlane);
        camera.Update();
        const KxVec3f* vectors[] = {&camera.corner, &camera.horizontalSpan, &camera.verticalSpan};
        const KxVec3f* expected[] = {&reference.corner, &reference.horizontalSpan, &reference.verticalSpan};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(std::isfinite(vectors[i]->x) && std::isfinite(vectors[i]->y) && std::isfinite(vectors[i]->z));
            ExpectVec(*vectors[i], static_cast<double>(expected[i]->x), static_cast<double>(expected[i]->y), static_cast<double>(expected[i]->z), 1e-5);
        }
    }
}

TEST(Camera, UpdateFromAGivenViewMatrix)
{
    // The hand camera's view matrix and position, handed to a camera whose frame points elsewhere.
    KxCameraPerspective reference = HandCamera();
    KxCameraPerspective camera;
    camera.SetFrustum(-0.4f, 0.4f, -0.3f, 0.3f, 0.5f, 100.0f);
    KxVec3f eye = reference.position;
    KxMatrix4f view = reference.viewMatrix;
    camera.Update(eye, view);
    ExpectVec(camera.direction, 0, 0, 1);  // the frame is left alone
    ExpectVec(camera.position, 1, 2, 3);
    ExpectVec(camera.corner, static_cast<double>(reference.corner.x), static_cast<double>(reference.corner.y), static_cast<double>(reference.corner.z), 1e-6);
    ExpectVec(camera.horizontalSpan, static_cast<double>(reference.horizontalSpan.x), static_cast<double>(reference.horizontalSpan.y),
              static_cast<double>(reference.horizontalSpan.z), 1e-6);
}

TEST(Camera, DegenerateVectorsFallBackToY)
{
    KxCamera camera;
    camera.LookAt({0, 0, 0}, {0, 1, 0});  // no direction at all
    ExpectVec(camera.direction, 0, 1, 0);
    ExpectVec(camera.right, 0, 1, 0);
    ExpectVec(camera.up, 0, 0, 0);

    camera.LookAt({0, 0, 5}, {0, 0, 1});  // up parallel to the direction
    ExpectVec(camera.direction, 0, 0, 1);
    ExpectVec(camera.right, 0, 1, 0);

    float nan = std::nanf("");
    camera.LookAt({nan, 0, 1}, {0, 1, 0});
    ExpectVec(camera.direction, 0, 1, 0);
}

TEST(Camera, LongDirectionsKeepTheirWay)
{
    // A camera 1e17 units from a scene of 1e16 looks along a vector of that length, and the
    // float range holds directions up to 3e38 long.
    for (float length : {4.6e15f, 1e17f, 1e19f, 3e38f}) {
        SCOPED_TRACE(length);
        KxCamera camera;
        camera.LookAt({0, 0, 0}, KxVec3f{0.6f, 0, -0.8f} * length, {0, 1, 0});
        ExpectVec(camera.direction, 0.6, 0, -0.8, 1e-6);
        ExpectVec(camera.up, 0, 1, 0, 1e-6);
    }
}

TEST(Camera, ConstructedRightIsNotDirectionCrossUp)
{
    KxCamera fresh;
    fresh.RotAxisUp(0);  // right is rebuilt as direction x up
    ExpectVec(fresh.right, -1, 0, 0);

    KxCamera aimed;
    aimed.LookAt({0, 0, 1}, {0, 1, 0});
    ExpectVec(aimed.right, -1, 0, 0);
    ExpectVec(aimed.up, 0, 1, 0);
    aimed.RotAxisUp(0);
    ExpectVec(aimed.right, -1, 0, 0);
    ExpectVec(aimed.direction, 0, 0, 1);
}

TEST(Camera, TurnsAboutItsOwnAxes)
{
    // From direction -z, up +y, right +x, by angle a (closed forms of the turned frame).
    for (float a : {0.0f, 0.3f, 1.5707964f, -2.0f}) {
        double s = std::sin(double(a)), c = std::cos(double(a));
        KxCamera pitch;
        pitch.LookAt({0, 0, -1}, {0, 1, 0});
        pitch.RotAxisRight(a);
        ExpectVec(pitch.up, 0, c, -s);
        ExpectVec(pitch.direction, 0, -s, -c);
        ExpectVec(pitch.right, 1, 0, 0);

        KxCamera roll;
        roll.LookAt({0, 0, -1}, {0, 1, 0});
        roll.RotAxisFwd(a);
        ExpectVec(roll.right, c, s, 0);
        ExpectVec(roll.up, -s, c, 0);
        ExpectVec(roll.direction, 0, 0, -1);

        KxCamera yaw;
        yaw.LookAt({0, 0, -1}, {0, 1, 0});
        yaw.RotAxisUp(a);
        ExpectVec(yaw.direction, s, 0, -c);
        ExpectVec(yaw.right, c, 0, s);
        ExpectVec(yaw.up, 0, 1, 0);
        EXPECT_TRUE(yaw.CheckValidate(1e-5f)) << a;
    }
}

TEST(Camera, OrbitsKeepLookingAtTheCentre)
{
    // Centre 4 ahead of (0, 0, 0) along -z, so at (0, 0, -4).
    KxCamera up;
    up.LookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    up.RotPointUp(4, 1.5707964f);  // a quarter turn: now above the centre, looking down
    ExpectVec(up.position, 0, 4, -4, 1e-5);
    ExpectVec(up.direction, 0, -1, 0);
    ExpectVec(up.up, 0, 0, -1);

    KxCamera side;
    side.LookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    side.RotPointRight(4, 1.5707964f);  // now right of the centre, looking left
    ExpectVec(side.position, 4, 0, -4, 1e-5);
    ExpectVec(side.direction, -1, 0, 0);
    ExpectVec(side.right, 0, 0, -1);

    KxCamera still;
    still.LookAt({1, 2, 3}, {0, 0, -1}, {0, 1, 0});
    still.RotPointUp(2.5f, 0);
    ExpectVec(still.position, 1, 2, 3, 1e-6);
    ExpectVec(still.direction, 0, 0, -1);
    ExpectVec(still.up, 0, 1, 0);
    still.RotPointUp(0, 0);  // no distance: no direction to the centre
    ExpectVec(still.direction, 0, 1, 0);
}

TEST(Camera, MovesAlongItsAxes)
{
    KxCamera camera;
    camera.LookAt({1, 1, 1}, {0, 0, -1}, {0, 1, 0});
    camera.MoveFwd(2);
    camera.MoveRight(3);
    camera.MoveUp(-1);
    camera.Move({0.5f, 0, 0});
    ExpectVec(camera.position, 4.5, 0, -1);
}

TEST(Camera, FieldOfViewAndValidity)
{
    KxCameraPerspective camera;
    float angle = 2 * std::atan(0.75f);
    camera.SetFrustum(angle, angle, 1, 1000);
    float l, r, b, t, n, f;
    camera.GetFrustum(l, r, b, t, n, f);
    EXPECT_NEAR(l, -0.75, 1e-6);
    EXPECT_NEAR(r, 0.75, 1e-6);
    EXPECT_NEAR(b, -0.75, 1e-6);
    EXPECT_NEAR(t, 0.75, 1e-6);
    EXPECT_EQ(n, 1.0f);
    EXPECT_EQ(f, 1000.0f);

    camera.LookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    EXPECT_TRUE(camera.CheckValidate(1e-3f));
    EXPECT_TRUE(camera.vCheckValidate(1e-3f));
    camera.SetFrustum(0.5f, 0.5f, -1, 1, 1, 10);  // no width
    EXPECT_FALSE(camera.CheckValidate(1e-3f));
    camera.SetFrustum(-1, 1, -1, 1, 5, 5);  // no depth
    EXPECT_FALSE(camera.CheckValidate(1e-3f));

    KxCamera skewed;
    skewed.up = {0, 1, 0.1f};  // not perpendicular to the direction (0, 0, 1)
    EXPECT_FALSE(skewed.CheckValidate(1e-3f));
    KxCamera degenerate;
    degenerate.LookAt({0, 0, 0}, {0, 1, 0});  // up collapses to zero
    EXPECT_FALSE(degenerate.CheckValidate(1e-3f));
}

TEST(Camera, MatrixPointProduct)
{
    KxMatrix4f m;
    for (int i = 0; i < 16; ++i) m.data[i] = float(i + 1);
    float h[4];
    MultiplyMatrixPoint(m, {1, -2, 3}, h);
    // Row i: (4i + 1) - 2 (4i + 2) + 3 (4i + 3) + (4i + 4) = 12i + 10.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h[i], float(12 * i + 10));
}

// A matrix's data pointer reads its own elements, in a copy too; a copied camera takes the
// frame but not the array its original owns, which a new camera does not have.
TEST(Camera, CopiesKeepTheirOwnElementsAndNoArray)
{
    KxCameraPerspective a;
    a.LookAt({1, 2, 3}, {0, 0, -1}, {0, 1, 0});
    a.Update();
    EXPECT_EQ(a.ownedArray.array, nullptr);
    a.ownedArray.array = std::make_unique<unsigned char[]>(8);
    KxCameraPerspective b = a;
    for (const KxMatrix4f* m : {&b.viewMatrix, &b.projectionMatrix, &b.inverseViewMatrix, &b.inverseProjectionMatrix})
        EXPECT_EQ(m->data, m->elements);
    EXPECT_EQ(b.viewMatrix.data[3], a.viewMatrix.data[3]);
    b.viewMatrix.data[3] = 42;
    EXPECT_NE(a.viewMatrix.elements[3], 42);
    EXPECT_EQ(b.ownedArray.array, nullptr);
    b = a;
    EXPECT_EQ(b.viewMatrix.data, b.viewMatrix.elements);
    EXPECT_EQ(b.viewMatrix.elements[3], a.viewMatrix.elements[3]);
    EXPECT_EQ(b.ownedArray.array, nullptr);
    EXPECT_NE(a.ownedArray.array, nullptr);
}

}  // namespace
