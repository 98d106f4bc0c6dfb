// The kinds' constant answers, their places in the registry, and "EyeMat"'s hit record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "TracerFixtures.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/tracers/KxTracerColorMaterial.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/KxTracerLightColor.h"
#include "kxtrace/tracers/KxTracerLightColorMaterial.h"
#include "kxtrace/tracers/KxTracerLtSpecInst.h"

namespace {

struct KindRow {
    const char* kind;
    const char* className;
    int type, bytesPerPixel;
    const char* format;
    UpdateFrameFunc update;
};

const KindRow kKinds[] = {
    {"ShadowOnly", "KxTracerLight", 1, 4, "[L]xW/4xH", UpdateFrameLight},
    {"ShadowColor", "KxTracerLightColor", 2, 12, "[RGB]xW/4xH", UpdateFrameLightColor},
    {"ShadowMat", "KxTracerLightColorMaterial", 3, 24, "[RGBUVT]xW/4xH", UpdateFrameLightColorMaterial},
    {"ShadowMatSpecInst", "KxTracerLtSpecInst", 7, 12, "[RGB]xW/4xH", UpdateFrameLtSpecInst},
};

TEST(Kinds, NewInstancesAnswerTheirConstants)
{
    for (const KindRow& row : kKinds) {
        std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer(row.kind, 1));
        ASSERT_NE(tracer, nullptr) << row.kind;
        EXPECT_STREQ(tracer->GetName(), row.className);
        EXPECT_EQ(tracer->GetType(), row.type);
        EXPECT_EQ(tracer->GetBytesPerPixel(), row.bytesPerPixel);
        EXPECT_EQ(tracer->GetReflections(), 0);
        EXPECT_EQ(tracer->GetLightsNum(), 0);
        EXPECT_STREQ(KxTracer::GetTracerFormat(row.kind), row.format);
        EXPECT_EQ(KxTracer::GetTracerUpdateFrame(row.kind), row.update);
        // The lighting kinds keep the SetLights array as given.
        const KxLight lights[3] = {};
        tracer->SetLights(3, lights);
        EXPECT_EQ(tracer->GetLightsNum(), 3);
        EXPECT_EQ(static_cast<KxTracerLight*>(tracer.get())->GetLights(), lights);
    }
    KxTracerColorMaterial eyeMat;
    EXPECT_STREQ(eyeMat.GetName(), "KxTracerColorMaterial");
    EXPECT_EQ(eyeMat.GetType(), 4);
    EXPECT_EQ(eyeMat.GetBytesPerPixel(), 24);
}

// The registry order is an interface: the light kinds follow "Hit" one after another, full
// shading after them.
TEST(Kinds, RegistryOrder)
{
    const int hit = KxTracer::GetTracerIndex("Hit");
    ASSERT_GE(hit, 0);
    EXPECT_LT(KxTracer::GetTracerIndex("Eye"), hit);
    EXPECT_EQ(KxTracer::GetTracerIndex("ShadowOnly"), hit + 1);
    EXPECT_EQ(KxTracer::GetTracerIndex("ShadowColor"), hit + 2);
    EXPECT_EQ(KxTracer::GetTracerIndex("ShadowMat"), hit + 3);
    EXPECT_GT(KxTracer::GetTracerIndex("ShadowMatSpecInst"), hit + 3);
}

// A tracer refuses, and says so, a frame it cannot render: no world, or a band that is not
// whole blocks.
TEST(Kinds, RefuseFramesTheyCannotRender)
{
    kxtest::LitScene s;
    s.triangles = {{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}};
    s.Build({0, 0, 3}, {0, 0, -1});
    kxtest::TracerFrame frame(8, 8, 12), odd(6, 8, 12);
    for (const KindRow& row : kKinds) {
        std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer(row.kind, 1));
        tracer->SetCamera(&s.camera);
        EXPECT_EQ(tracer->RenderFrame(frame.frame, s.tree.get()), 0) << row.kind;  // no world
        tracer->SetEnvironment(&s.world);
        EXPECT_EQ(tracer->RenderFrame(odd.frame, s.tree.get()), 0) << row.kind;
        EXPECT_EQ(tracer->RenderFrame(frame.frame, s.tree.get()), 1) << row.kind;
    }
}

// "EyeMat": three zero vectors, then U, V, T, with U x corner 0 + V x corner 1 +
// (1 - U - V) x corner 2 on the pixel's ray; misses hold T = -1.
TEST(Kinds, EyeMatWritesBarycentricsOnThePixelsRay)
{
    kxtest::LitScene s;
    s.triangles = {{{-2, -1.5f, 0.2f}, {2, -1, -0.3f}, {0.3f, 1.8f, 0}}, {{-3, 1, -1}, {-1, 1, -1}, {-2, 2.5f, -1}}};
    s.Build({0, 0, 4}, {0, 0, -1});
    KxTracerColorMaterial eyeMat;
    eyeMat.SetCamera(&s.camera);
    kxtest::TracerFrame frame(16, 16, 24);
    ASSERT_EQ(eyeMat.RenderFrame(frame.frame, s.tree.get()), 1);
    const KxVec3d eye = s.camera.position.As<double>();
    int hits = 0, misses = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            for (int v = 0; v < 3; ++v) EXPECT_EQ(frame.At(x, y, v), 0.0f);
            const KxVec3d d = s.Direction(x, y, 16, 16);
            const kxtest::TrueHit truth = kxtest::TraceTruth(s.triangles, eye, d);
            if (truth.ambiguous) continue;
            const int t = frame.IntAt(x, y, 5);
            if (!truth.hit) {
                EXPECT_EQ(t, -1);
                ++misses;
                continue;
            }
            ASSERT_EQ(t, truth.triangle);
            const kxtest::Triangle& tri = s.triangles[static_cast<std::size_t>(t)];
            const double u = frame.At(x, y, 3), v = frame.At(x, y, 4);
            const KxVec3d p = tri.a.As<double>() * u + tri.b.As<double>() * v + tri.c.As<double>() * (1 - u - v);
            // The point's distance from the ray, relative to its distance along it.
            const KxVec3d off = Cross(p - eye, d);
            EXPECT_LT(Length(off) / (Length(d) * Length(p - eye)), 1e-5) << x << "," << y;
            ++hits;
        }
    EXPECT_GT(hits, 30);
    EXPECT_GT(misses, 30);
}

}  // namespace
