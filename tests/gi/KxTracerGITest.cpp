// "KxTracerGI" through the driver and alone, against closed forms: the indirect light in a
// closed grey box, the emitted light that the ambient gather collects, where photons land,
// and the refusals of scenes the maps cannot be built on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kxtrace/scene/KxSceneTriMesh.h"
#include "gi/GIFixtures.h"

namespace {

using namespace kxtest;
using kx::gi::ProcessPhotonMaps;

/// The ambient gather of a new instance over the one block of a 4x4 frame of `s`, from the
/// block's eye packet, which is left in `packet`.
void AmbientGatherOfOneBlock(LitScene& s, KxSSEIBlock& packet, KxTracerGI::KxShaderBlock (&out)[4])
{
    auto tracer = std::unique_ptr<KxTracerGI>(static_cast<KxTracerGI*>(KxTracerGI::Create()));
    tracer->SetEnvironment(&s.world);
    const TracerFrame frame(4, 4, 48);
    const kx::PrimaryRays rays(s.camera, frame.frame);
    rays.Aim(packet, 0, 0);
    kx::PresetHits(packet);
    s.tree->IntersectEyeBlock(packet);
    tracer->AmbientStochasticSampler(out, &packet, s.tree.get());
}

/// Every pixel of a closed box of grey a gathers N^2 rays that all hit walls, each lit by a
/// control point that found the 100 nearest photons of power a: a^2 x 100/101 x N^2/(N^2 + 1).
TEST(KxTracerGI, ClosedGreyBoxGathersTheClosedForm)
{
    LitScene dark, light;
    GreyBox(dark, 0.5f);
    GreyBox(light, 0.8f);
    struct Run {
        LitScene& scene;
        float a;
        int threads;
        int samples;
    };
    // Scenes and thread counts change from run to run: the maps must follow each time.
    const Run runs[] = {{dark, 0.5f, 1, 2}, {light, 0.8f, 3, 3}, {dark, 0.5f, 70, 1}, {dark, 0.5f, 3, 2}};
    for (const Run& run : runs) {
        run.scene.world.gatherSamples = run.scene.world.gatherSamplesCoherent = run.samples;
        TracerFrame frame(16, 16, 48);
        ASSERT_EQ(RenderThroughDriver(run.scene, "KxTracerGI", frame, run.threads, {PhotonLight({5, 5, 5}, 20)}), 1);
        const double n2 = run.samples * run.samples;
        const double truth = double(run.a) * double(run.a) * 100.0 / 101.0 * n2 / (n2 + 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_NEAR(frame.At(x, y, c), 0.0f, 0.0f) << "no direct light without world lights";
                    ASSERT_NEAR(frame.At(x, y, 3 + c), truth, 1e-5 * truth) << x << "," << y << " on " << run.threads;
                    ASSERT_FLOAT_EQ(frame.At(x, y, 6 + c), run.a);
                }
            }
    }
}

/// In a closed box of grey a whose walls emit, every gather ray collects a: a N^2 / (N^2 + 1),
/// plus a fifth of the primary surface's colour, 0.2 a.
TEST(KxTracerGI, AmbientGatherCollectsEmittingWalls)
{
    LitScene s;
    const float a = 0.6f;
    GreyBox(s, a, 1.0f);
    s.world.gatherSamples = 3;
    alignas(16) KxSSEIBlock packet;
    KxTracerGI::KxShaderBlock out[4];
    AmbientGatherOfOneBlock(s, packet, out);
    const float truth = a * 9.0f / 10.0f + 0.2f * a;
    for (const auto& r : out)
        for (int l = 0; l < 4; ++l) {
            EXPECT_NEAR(r.sumR[l], truth, 1e-6f);
            EXPECT_NEAR(r.sumB[l], truth, 1e-6f);
            EXPECT_FLOAT_EQ(r.surfaceG[l], a);
        }
}

/// Under an emitting ceiling at height 1 over a floor of grey a, all gather rays of a floor
/// pixel meet the ceiling, whose normal is (1, -1, 1), the one direction whose first tangent
/// has no length: a N^2 / (N^2 + 1). A frame skewed off the normal sends some rays into the
/// floor, which does not emit.
TEST(KxTracerGI, AmbientGatherStaysAboveASurfaceFacingOneMinusOneOne)
{
    LitScene s;
    const float a = 0.7f;
    const float r3 = 1 / std::sqrt(3.0f), r2 = 1 / std::sqrt(2.0f);
    const KxVec3f n{r3, -r3, r3}, u{r2, r2, 0}, w = Cross(n, u);
    auto square = [&](KxVec3f centre, float half) {
        const KxVec3f p00 = centre - u * half - w * half, p10 = centre + u * half - w * half,
                      p11 = centre + u * half + w * half, p01 = centre - u * half + w * half;
        s.triangles.push_back({p00, p10, p11});
        s.triangles.push_back({p00, p11, p01});
    };
    square({0, 0, 0}, 50);
    square(n, 50);
    const int floor = s.world.AddMaterial({.red = a, .green = a, .blue = a});
    const int ceiling = s.world.AddMaterial({.red = a, .green = a, .blue = a, .emission = 1});
    const int materials[4] = {floor, floor, ceiling, ceiling};
    s.world.AddObject(materials, 4);
    s.Build(n * 0.5f, n * -1.0f);
    s.world.gatherSamples = 4;

    alignas(16) KxSSEIBlock packet;
    KxTracerGI::KxShaderBlock out[4];
    AmbientGatherOfOneBlock(s, packet, out);
    const float truth = a * 16.0f / 17.0f;
    for (int g = 0; g < 4; ++g)
        for (int l = 0; l < 4; ++l) {
            ASSERT_LT(packet.hit[g].id[l], 2) << "the camera sees the floor";
            EXPECT_NEAR(out[g].sumG[l], truth, 1e-6f) << g << "," << l;
        }
}

/// Photons in a closed box: n^2 of them for n = 4 x count strata a side, every one on its
/// own triangle and on the side that faces the box's inside, with power colour x light.
TEST(KxTracerGI, GlobalPhotonsLandOnTheInsideOfTheirTriangles)
{
    LitScene s;
    GreyBox(s, 0.5f);
    for (int threads : {1, 3}) {
        KxDriver driver;
        driver.CreateContext("KxTracerGI", threads, kAffinityNone);
        const KxLight photons = PhotonLight({5, 5, 5}, 3);
        driver.SetLights(1, &photons);
        driver.SetEnvironment(&s.world);
        auto& main = ProcessPhotonMaps().MainPhotonMap;
        auto* first = static_cast<KxTracerGI*>(driver.GetTracer(0));
        first->Initialize(s.tree.get());
        for (int i = 0; i < threads; ++i) static_cast<KxTracerGI*>(driver.GetTracer(i))->GeneratePhotonMap(s.tree.get(), main);
        main.SortIntoSlots();
        ASSERT_EQ(main.photonCount, 12 * 12);
        const KxVec3f centre{5, 5, 5};
        for (const kx::gi::PhotonItem& p : main.photons) {
            const Triangle& t = s.triangles[static_cast<std::size_t>(p.triangle)];
            const KxVec3d n = Cross(t.b.As<double>() - t.a.As<double>(), t.c.As<double>() - t.a.As<double>());
            const KxVec3d q = KxVec3f{p.x, p.y, p.z}.As<double>();
            ASSERT_NEAR(Dot(q - t.a.As<double>(), n) / Length(n), 0.0, 1e-3);
            // Travel towards the wall from inside: direction . n has the sign of (wall - centre) . n.
            const int inside = Dot(t.a.As<double>() - centre.As<double>(), n) >= 0 ? 1 : 0;
            ASSERT_EQ(p.side, inside);
            ASSERT_FLOAT_EQ(p.power[1], 0.5f);
        }
        // Counting sort: the runs of the slots hold each photon once, in its own slot.
        int total = 0;
        for (std::size_t slot = 0; slot < main.slotFirst.size(); ++slot) {
            if (main.slotFirst[slot] < 0) {
                EXPECT_EQ(main.slotCount[slot], 0);
                continue;
            }
            EXPECT_EQ(main.slotFirst[slot], total);
            for (int i = 0; i < main.slotCount[slot]; ++i) {
                const auto& p = main.photons[static_cast<std::size_t>(main.slotFirst[slot] + i)];
                EXPECT_EQ(2 * static_cast<std::size_t>(p.triangle) + p.side, slot);
            }
            total += main.slotCount[slot];
        }
        EXPECT_EQ(total, main.photonCount);
        main.Release();
    }
}

/// A mirror floor under a light sends caustic photons to the ceiling: every one lands there
/// with the mirror's colour x the light's power.
TEST(KxTracerGI, CausticPhotonsLandWhereTheMirrorSendsThem)
{
    LitScene s;
    s.triangles = {{{-50, 0, -50}, {50, 0, -50}, {50, 0, 50}}, {{-50, 0, -50}, {50, 0, 50}, {-50, 0, 50}},
                   {{-50, 4, -50}, {50, 4, 50}, {50, 4, -50}}, {{-50, 4, -50}, {-50, 4, 50}, {50, 4, 50}}};
    const int mirror = s.world.AddMaterial({.red = 0.9f, .green = 0.8f, .blue = 0.7f, .reflectivity = 1});
    const int wall = s.world.AddMaterial({.red = 0.5f, .green = 0.5f, .blue = 0.5f});
    const int materials[4] = {mirror, mirror, wall, wall};
    s.world.AddObject(materials, 4);
    s.Build({0, 2, -1}, {0, 0, 1});
    KxDriver driver;
    driver.CreateContext("KxTracerGI", 2, kAffinityNone);
    const KxLight light = PhotonLight({0.3f, 2, 0.1f}, 0, 5);
    driver.SetLights(1, &light);
    driver.SetEnvironment(&s.world);
    driver.SetCamera(&s.camera);
    TracerFrame frame(8, 8, 48);
    ASSERT_EQ(driver.RenderFrame(frame.frame, s.tree.get()), 1);
    const auto& caustic = ProcessPhotonMaps().CausticPhotonMap;
    // Half the 20 x 20 directions point down; nearly all of them reach the ceiling's 100 x 100.
    EXPECT_GT(caustic.photonCount, 150);
    EXPECT_LE(caustic.photonCount, 200);
    // The merged photons are the records of the map's one tree, their power where a
    // control point keeps its value.
    ASSERT_EQ(caustic.points.size(), static_cast<std::size_t>(caustic.photonCount));
    ASSERT_EQ(caustic.nodes.size(), 3 * caustic.points.size());
    for (const auto& p : caustic.points) {
        ASSERT_NEAR(p.y, 4.0f, 1e-3f);
        ASSERT_FLOAT_EQ(p.value[0], 0.9f);
        ASSERT_FLOAT_EQ(p.value[2], 0.7f);
    }
    EXPECT_EQ(ProcessPhotonMaps().MainPhotonMap.photonCount, 0);
}

/// No lights, an open scene, or no photons: a picture without indirect light, not a crash.
/// A scene the maps cannot be built on is refused before any preparation.
TEST(KxTracerGI, EmptyMapsGiveNoIndirectLightAndOddScenesAreRefused)
{
    LitScene s;
    s.triangles = {{{-5, 0, -5}, {5, 0, 5}, {5, 0, -5}}};
    const int grey = s.world.AddMaterial({.red = 0.5f, .green = 0.5f, .blue = 0.5f});
    s.world.AddObject(&grey, 1);
    s.world.AddPointLight(KxWLight::Point({0, 3, 0}, {1, 1, 1}));
    s.Build({0, 2, 3}, {0, -1, -1});
    for (int threads : {1, 4})
        for (int photons : {0, 50}) {
            TracerFrame frame(8, 8, 48);
            ASSERT_EQ(RenderThroughDriver(s, "KxTracerGI", frame, threads, {PhotonLight({0, 3, 0}, photons)}), 1);
            float direct = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    direct += frame.At(x, y, 0);
                    // A single plane: bounces leave the scene, so no photon is stored.
                    ASSERT_EQ(frame.At(x, y, 3), 0.0f);
                }
            EXPECT_GT(direct, 0.0f);
        }

    TracerFrame frame(8, 8, 48);
    CountingScene wrapped(*s.tree);
    EXPECT_EQ(RenderThroughDriver(s, "KxTracerGI", frame, 2, {}, 0, &wrapped), 0);
    EXPECT_EQ(RenderThroughDriver(s, "KxTracerGI", frame, 1, {}, 0, &wrapped), 0);
    KxSceneTriMesh bare;
    bare.triangleCount = 1;  // a tree saved without its geometry
    EXPECT_FALSE(kx::gi::IsPhotonMesh(&bare, "test"));
}

/// The direct set in front of a mirror: the mirror's colour x its light plus, from order 1 on,
/// its reflectivity x the wall's colour x the light at the mirrored point, traced and lit in
/// double precision; the surface set is the primary hit's colour. Without photons the
/// indirect set stays 0.
TEST(KxTracerGI, DirectLightFollowsTheMirrorLevels)
{
    for (int order : {0, 1, 3})
        for (int threads : {1, 3}) {
            LitScene s;
            MakeMirrorScene(s);
            TracerFrame frame(24, 24, 48);
            ASSERT_EQ(RenderThroughDriver(s, "KxTracerGI", frame, threads, {}, order), 1);
            int mirrored = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    const MirrorPixel truth = MirrorPixelTruth(s, s.Direction(x, y, 24, 24), order);
                    if (truth.ambiguous) continue;
                    mirrored += truth.mirrored;
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_TRUE(Near(static_cast<double>(frame.At(x, y, c)), truth.shown[c]))
                            << "order " << order << " pixel " << x << "," << y << ": " << frame.At(x, y, c) << " vs "
                            << truth.shown[c];
                        EXPECT_EQ(frame.At(x, y, 3 + c), 0.0f);
                        EXPECT_FLOAT_EQ(frame.At(x, y, 6 + c), static_cast<float>(truth.colour[c]));
                    }
                }
            if (order > 0) {
                EXPECT_GT(mirrored, 200);
            }
        }
}

TEST(KxTracerGI, KindConstants)
{
    auto tracer = std::unique_ptr<KxTracer>(KxTracer::CreateTracer("KxTracerGI", 1));
    ASSERT_NE(tracer, nullptr);
    EXPECT_EQ(tracer->GetBytesPerPixel(), 48);
    EXPECT_EQ(tracer->GetType(), 6);
    tracer->SetRefOrder(-5, 0);
    EXPECT_EQ(tracer->GetReflections(), 0);
    EXPECT_STREQ(KxTracer::GetTracerFormat("KxTracerGI"), "[RGBRGB]xW/4xH");
    EXPECT_EQ(KxTracer::GetTracerIndex("KxTracerGI"), KxTracer::GetTracerIndex("EyeMat") + 1);
    // A new record: sums and light 0, weight 1, all lanes alive, the rest as it was.
    KxTracerGI::KxShaderBlock record;
    std::memset(&record, 0x40, sizeof record);  // every float 3.0039
    KxTracerGI::InitShaderBlock(record);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(record.sumG[l], 0.0f);
        EXPECT_EQ(record.lightB[l], 0.0f);
        EXPECT_EQ(record.weight[l], 1.0f);
        EXPECT_EQ(record.surfaceR[l], record.colorG[l]);
        EXPECT_GT(record.colorG[l], 3.0f);
    }
    EXPECT_EQ(record.mask.Bits(), 0xF);
}

}  // namespace
