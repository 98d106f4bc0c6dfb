// "ShadowMatSpec" and "ShadowMatSpecLt": every level's light and hit against the mirror paths
// traced and lit in double precision, read at the byte offsets of the two layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TracerFixtures.h"

namespace {

using kxtest::LitScene;
using kxtest::TracerFrame;
using kxtest::TraceLevel;
using kxtest::TrueLevel;

/// Vector v (R, G, B, U, V, T) of level L of pixel (x, y) in a frame of width W, height H at
/// order r, at the byte offsets of each layout.
float LevelValue(const TracerFrame& frame, bool planes, int r, int x, int y, int L, int v)
{
    const std::size_t W = static_cast<std::size_t>(frame.frame.width), H = static_cast<std::size_t>(frame.frame.height);
    const std::size_t c = static_cast<std::size_t>(x / 4);
    const std::size_t group = planes ? L * W * H * 24 + y * W * 24 + c * 96
                                     : y * W * 24 * (r + 1) + c * 96 * (r + 1) + 96 * static_cast<std::size_t>(L);
    float value;
    std::memcpy(&value, static_cast<const char*>(frame.frame.data) + group + 16 * v + 4 * (x % 4), 4);
    return value;
}

int LevelId(const TracerFrame& frame, bool planes, int r, int x, int y, int L)
{
    const float f = LevelValue(frame, planes, r, x, y, L, 5);
    int id;
    std::memcpy(&id, &f, 4);
    return id;
}

// The worked offsets: frame 8 x 4, order 1, pixel (5, 2), level 1, G.
TEST(LightSpecular, LevelOffsets)
{
    TracerFrame frame(8, 4, 48);
    static_cast<float*>(frame.frame.data)[1076 / 4] = 1.0f;
    EXPECT_EQ(LevelValue(frame, false, 1, 5, 2, 1, 1), 1.0f);
    static_cast<float*>(frame.frame.data)[1268 / 4] = 2.0f;
    EXPECT_EQ(LevelValue(frame, true, 1, 5, 2, 1, 1), 2.0f);
}

// Level L holds the light at the L-th mirror hit alone, and that hit's triangle; a path
// that misses stores T = -1 and no light at every later level. Both layouts.
TEST(LightSpecular, EveryLevelHoldsTheLightAtItsOwnHit)
{
    for (bool planes : {false, true})
        for (int order : {0, 1, 3}) {
            LitScene s;
            kxtest::MakeMirrorScene(s);
            const int size = 24;
            TracerFrame frame(size, size, 24 * (order + 1));
            ASSERT_EQ(s.Render(planes ? "ShadowMatSpecLt" : "ShadowMatSpec", frame, 3, order), 1);
            const KxVec3d eye = s.camera.position.As<double>();
            int mirrored = 0, ended = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    KxVec3d from = eye, d = s.Direction(x, y, size, size);
                    bool missed = false;
                    for (int L = 0; L <= order; ++L) {
                        const TrueLevel level = missed ? TrueLevel{} : TraceLevel(s, from, d);
                        if (level.hit.ambiguous || level.light.ambiguous) break;
                        const int id = LevelId(frame, planes, order, x, y, L);
                        const double want[3] = {level.light.r, level.light.g, level.light.b};
                        if (!level.hit.hit) {
                            EXPECT_EQ(id, -1) << x << "," << y << " level " << L;
                            for (int c = 0; c < 3; ++c) EXPECT_EQ(LevelValue(frame, planes, order, x, y, L, c), 0.0f);
                            ended += missed;
                            missed = true;
                            continue;
                        }
                        ASSERT_EQ(id, level.hit.triangle) << x << "," << y << " level " << L;
                        for (int c = 0; c < 3; ++c)
                            EXPECT_TRUE(kxtest::Near(static_cast<double>(LevelValue(frame, planes, order, x, y, L, c)), want[c]))
                                << x << "," << y << " level " << L << " channel " << c;
                        mirrored += L > 0;
                        from = level.hit.point;
                        d = d - level.normal * (2 * Dot(d, level.normal));
                    }
                }
            if (order > 0) {
                EXPECT_GT(mirrored, 200) << order;
            }
            if (order > 1) {
                EXPECT_GT(ended, 20) << order;
            }
        }
}

// At order 0 both layouts are the "ShadowMat" record, byte for byte; and the two layouts
// hold the same levels at any order.
TEST(LightSpecular, LayoutsHoldTheSameRecords)
{
    LitScene s;
    kxtest::MakeMirrorScene(s);
    TracerFrame mat(16, 16, 24), mirrored(16, 16, 24), planes(16, 16, 24);
    ASSERT_EQ(s.Render("ShadowMat", mat), 1);
    ASSERT_EQ(s.Render("ShadowMatSpec", mirrored), 1);
    ASSERT_EQ(s.Render("ShadowMatSpecLt", planes), 1);
    EXPECT_TRUE(mat.SameBytes(mirrored));
    EXPECT_TRUE(mat.SameBytes(planes));

    const int order = 2;
    TracerFrame levels(16, 16, 72), levelPlanes(16, 16, 72);
    ASSERT_EQ(s.Render("ShadowMatSpec", levels, 1, order), 1);
    ASSERT_EQ(s.Render("ShadowMatSpecLt", levelPlanes, 20, order), 1);
    for (int L = 0; L <= order; ++L)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int v = 0; v < 6; ++v) {
                    const float a = LevelValue(levels, false, order, x, y, L, v), b = LevelValue(levelPlanes, true, order, x, y, L, v);
                    EXPECT_EQ(std::memcmp(&a, &b, 4), 0) << x << "," << y << " level " << L << " vector " << v;
                }
}

// Without lights every level's light is 0, and the hits are still recorded.
TEST(LightSpecular, NoLightsStillRecordTheHits)
{
    LitScene s;
    kxtest::MakeMirrorScene(s);
    s.world.ClearLights();
    TracerFrame frame(8, 8, 48);
    ASSERT_EQ(s.Render("ShadowMatSpec", frame, 1, 1), 1);
    int wall = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            for (int L = 0; L < 2; ++L)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(LevelValue(frame, false, 1, x, y, L, c), 0.0f);
            wall += LevelId(frame, false, 1, x, y, 1) >= 2;
        }
    EXPECT_GT(wall, 40);
}

}  // namespace
