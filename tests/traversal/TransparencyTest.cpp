// The transparency kernels against a brute-force product over every triangle a segment
// crosses, in double precision.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "kxtrace/common/KxSpectrum.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "support/TestScenes.h"
#include "traversal/PacketLanes.h"

namespace {

using kxtest::Scene;
using kxtest::Triangle;

/// A scene of panes z = const over [x0, x1] x [0, 10], each of one material, and optional
/// clutter of small triangles.
struct PaneScene {
    Scene triangles;
    std::vector<int> materialOf;
    KxWorld world;
    std::unique_ptr<KxSceneKDTree> tree;

    void Pane(float z, float x0, float x1, int material, float tilt = 0)
    {
        const auto at = [&](float x, float y) { return KxVec3f{x, y, z + tilt * x}; };
        triangles.push_back({at(x0, 0), at(x1, 0), at(x1, 10)});
        triangles.push_back({at(x0, 0), at(x1, 10), at(x0, 10)});
        materialOf.insert(materialOf.end(), {material, material});
    }

    void Build()
    {
        world.AddObject(materialOf.data(), static_cast<int>(materialOf.size()));
        tree = kxtest::BuildTree(triangles, world);
        ASSERT_NE(tree, nullptr);
        tree->GetMaterialPointers();
    }

    /// The light along the segment o + s d, s in (0, 0.999), in double precision; false when
    /// the answer is ambiguous (a crossing near an edge or an end of the segment).
    bool Expected(const KxVec3f& o, const KxVec3f& d, KxVec3d& light) const
    {
        light = {1, 1, 1};
        for (size_t i = 0; i < triangles.size(); ++i) {
            const double wide = kxtest::RayTriangle(o.As<double>(), d.As<double>(), triangles[i], 1e-3);
            const double narrow = kxtest::RayTriangle(o.As<double>(), d.As<double>(), triangles[i], -1e-3);
            const bool in = narrow > 1e-4 && narrow < 0.999 - 1e-4;
            const bool maybe = wide >= -1e-4 && wide < 0.999 + 1e-4;
            if (in != maybe) return false;
            if (!in) continue;
            const KxWMaterial* m = world.GetMaterial(static_cast<int>(i));
            if (!m || !(m->transparency > 0)) {
                light = {0, 0, 0};
                continue;
            }
            const double f = static_cast<double>(m->transparency);
            const KxVec3d colour = KxVec3f{m->red, m->green, m->blue}.As<double>();
            light = {light.x * colour.x * f, light.y * colour.y * f, light.z * colour.z * f};
        }
        return true;
    }
};

enum class Form { kPacket, kGroups };

/// Runs the kernel of `form` on the packet: the packet kernel once, or the group kernel on
/// each group with lane 0 leading (the tests keep a group's directions in one octant).
void Transmit(const KxSceneKDTree& tree, KxSSEIBlock& block, Form form)
{
    if (form == Form::kPacket)
        tree.IntersectTransparency4x4(block);
    else
        for (int g = 0; g < 4; ++g) tree.IntersectTransparency4x1(block, g);
}

void ExpectLight(const KxSpectrum& got, const KxVec3d& want, const char* what)
{
    EXPECT_NEAR(got.r, want.x, 2e-5) << what;
    EXPECT_NEAR(got.g, want.y, 2e-5) << what;
    EXPECT_NEAR(got.b, want.z, 2e-5) << what;
}

/// Fills the packet with the 16 segments from[r] + s along[r], each lane's light to out[r].
void AimSegments(KxSSEIBlock& block, const KxVec3f (&from)[16], const KxVec3f (&along)[16], KxSpectrum (&out)[16])
{
    kx::PresetHits(block);
    for (int r = 0; r < 16; ++r) {
        kxtest::SetRay(block, r, from[r], along[r]);
        block.transmittance[r / 4][r % 4] = &out[r];
    }
}

/// Traces the 16 segments from[r] + s along[r] as one packet and holds each lane's light
/// against brute force; returns how many lanes were unambiguous and checked.
int CheckSegments(const PaneScene& scene, Form form, const KxVec3f (&from)[16], const KxVec3f (&along)[16],
                  const char* what)
{
    alignas(16) KxSSEIBlock block;
    KxSpectrum out[16];
    AimSegments(block, from, along, out);
    Transmit(*scene.tree, block, form);
    int checked = 0;
    for (int r = 0; r < 16; ++r) {
        KxVec3d want;
        if (!scene.Expected(from[r], along[r], want)) continue;
        ExpectLight(out[r], want, what);
        ++checked;
    }
    return checked;
}

class Transparency : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        const int glassA = scene_.world.AddMaterial({.red = 0.9f, .green = 0.5f, .blue = 0.2f, .transparency = 0.8f});
        const int glassB = scene_.world.AddMaterial({.red = 0.3f, .green = 0.7f, .blue = 1.0f, .transparency = 0.5f});
        const int opaque = scene_.world.AddMaterial({.red = 0.5f, .green = 0.5f, .blue = 0.5f});
        const int negative = scene_.world.AddMaterial({.red = 1, .green = 1, .blue = 1, .transparency = -0.5f});
        scene_.Pane(2, 0, 10, glassA);
        scene_.Pane(5, 0, 10, glassB);
        scene_.Pane(8, 0, 5, opaque);
        scene_.Pane(8.5f, 5, 7.5f, negative);
        scene_.Pane(8.5f, 7.5f, 10, KxWorld::kNoMaterial);
        scene_.Build();
    }

    PaneScene scene_;
};

TEST_P(Transparency, SegmentsGetTheProductOfTheSurfacesTheyCross)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> where(0.2f, 9.8f), span(0.0f, 9.0f);
    int checked = 0;
    for (int round = 0; round < 300; ++round) {
        // One octant per packet, so that the packet kernel may carry it.
        const KxVec3f sign{random() % 2 ? 1.0f : -1.0f, random() % 2 ? 1.0f : -1.0f, random() % 2 ? 1.0f : -1.0f};
        KxVec3f from[16], along[16];
        for (int r = 0; r < 16; ++r) {
            from[r] = {where(random), where(random), where(random)};
            along[r] = {sign.x * span(random), sign.y * span(random), sign.z * span(random)};
        }
        checked += CheckSegments(scene_, GetParam(), from, along, "random segment");
    }
    EXPECT_GT(checked, 4000);
}

TEST_P(Transparency, OpaqueNegativeAndMissingMaterialsStopTheLightAndTheEndsDoNotCount)
{
    const KxVec3d a{0.72, 0.4, 0.16}, b{0.15, 0.35, 0.5};
    struct Case {
        const char* what;
        KxVec3f origin, dir;
        KxVec3d light;
    } cases[] = {
        {"both panes, upwards", {3, 2, 1}, {0.5f, 0.5f, 6}, {a.x * b.x, a.y * b.y, a.z * b.z}},
        {"both panes, downwards", {3.5f, 2.5f, 7}, {-0.5f, -0.5f, -6}, {a.x * b.x, a.y * b.y, a.z * b.z}},
        {"opaque pane", {2, 4, 1}, {0.5f, 0.5f, 8}, {0, 0, 0}},
        {"opaque pane from glass", {2, 4, 2}, {0.5f, 0.5f, 7}, {0, 0, 0}},
        {"the glass it starts on passes", {2, 4, 2}, {0.5f, 0.5f, 4}, b},
        {"a surface at the very end", {2, 4, 6}, {0, 0, 2}, {1, 1, 1}},
        {"negative transparency", {6, 3, 6}, {0, 0, 4}, {0, 0, 0}},
        {"no material", {9, 4, 6}, {0, 0, 4}, {0, 0, 0}},
        {"nothing crossed", {9, 4, 6}, {0, 0, 2}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        alignas(16) KxSSEIBlock block;
        kx::PresetHits(block);
        KxSpectrum out[16];
        for (int r = 0; r < 16; ++r) {
            kxtest::SetRay(block, r, c.origin, c.dir);
            block.transmittance[r / 4][r % 4] = &out[r];
        }
        Transmit(*scene_.tree, block, GetParam());
        for (const KxSpectrum& light : out) ExpectLight(light, c.light, c.what);
    }
}

TEST_P(Transparency, LanesWithoutOutputTakeNoPartAndTheHitRecordsStayAsTheyCame)
{
    alignas(16) KxSSEIBlock block;
    kx::PresetHits(block, 0.25f);
    block.hit[1].id[2] = 7;
    KxSpectrum out[16];
    for (int r = 0; r < 16; ++r) {
        kxtest::SetRay(block, r, {3, 2, 1}, {0.5f, 0.5f, 6});
        if (r % 3 != 0) block.transmittance[r / 4][r % 4] = &out[r];
        else out[r].Set(-1.0f);
    }
    KxSSEIntersection before[4];
    std::memcpy(before, block.hit, sizeof before);
    Transmit(*scene_.tree, block, GetParam());
    EXPECT_EQ(std::memcmp(before, block.hit, sizeof before), 0);
    for (int r = 0; r < 16; ++r) EXPECT_NEAR(out[r].r, r % 3 == 0 ? -1.0f : 0.72f * 0.15f, 1e-6f) << r;
}

TEST_P(Transparency, ASurfaceListedInManyCrowdedLeavesDimsALaneOnce)
{
    // A slightly tilted pane among thousands of small glass chips: a segment that runs
    // almost along it passes many leaves that list it, far more than a few dozen records apart.
    PaneScene crowded;
    const int glass = crowded.world.AddMaterial({.red = 0.5f, .green = 0.6f, .blue = 0.7f, .transparency = 0.9f});
    const int chips = crowded.world.AddMaterial({.red = 1, .green = 1, .blue = 1, .transparency = 0.5f});
    crowded.Pane(5, 0, 10, glass, 0.01f);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> x(0, 10), z(4.5f, 5.6f), tiny(-0.02f, 0.02f);
    for (int i = 0; i < 6000; ++i) {
        const KxVec3f c{x(random), x(random), z(random)};
        crowded.triangles.push_back({c, c + KxVec3f{0.03f, tiny(random), tiny(random)},
                                     c + KxVec3f{tiny(random), 0.03f, tiny(random)}});
        crowded.materialOf.push_back(chips);
    }
    crowded.Build();
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        KxVec3f from[16], along[16];
        for (int r = 0; r < 16; ++r) {
            const float y = 0.3f + 0.6f * static_cast<float>(r) + 0.01f * static_cast<float>(round);
            from[r] = {0.2f, y, 5.02f + 0.002f * static_cast<float>(round)};
            along[r] = {9.6f, 0.05f, 0.02f + 0.05f};
        }
        checked += CheckSegments(crowded, GetParam(), from, along, "grazing segment");
    }
    EXPECT_GT(checked, 300);
}

TEST_P(Transparency, APaneDimsALaneOnceHoweverManyClearSurfacesItCrossesBetweenItsLeaves)
{
    // A pane of half transparency lying nearly along 16 segments, and 400 clear triangles
    // across them that cut the pane's stretch into many leaves: between two leaves that list
    // the pane, far more surfaces are counted than any short record of them could hold.
    PaneScene scene;
    const int glass = scene.world.AddMaterial({.red = 0.5f, .green = 0.6f, .blue = 0.7f, .transparency = 0.5f});
    const int clear = scene.world.AddMaterial({.red = 1, .green = 1, .blue = 1, .transparency = 1});
    scene.Pane(5, 0, 10, glass, 0.01f);
    for (int i = 0; i < 400; ++i) {
        const float x = 0.25f + 0.023f * static_cast<float>(i);
        scene.triangles.push_back({{x, -1, 4.5f}, {x, 11, 4.5f}, {x, 5, 6.5f}});
        scene.materialOf.push_back(clear);
    }
    scene.Build();
    KxVec3f from[16], along[16];
    for (int r = 0; r < 16; ++r) {
        from[r] = {0.2f, 1 + 0.5f * static_cast<float>(r), 5.03f};
        along[r] = {9.6f, 0.01f, 0.02f};
    }
    EXPECT_GE(CheckSegments(scene, GetParam(), from, along, "a pane among clear surfaces"), 12);
}

TEST(TransparencyMaterials, ATreeLoadedAnewForgetsTheMaterialsOfItsOldTriangles)
{
    // A glass pane with its materials fetched, then a bigger tree loaded into the same object.
    PaneScene pane;
    const int glass = pane.world.AddMaterial({.red = 0.5f, .green = 0.6f, .blue = 0.7f, .transparency = 0.9f});
    pane.Pane(5, 0, 10, glass);
    pane.Build();
    PaneScene bigger;
    bigger.Pane(5, 0, 10, bigger.world.AddMaterial({.red = 1, .green = 1, .blue = 1, .transparency = 0.9f}));
    for (int i = 0; i < 500; ++i) {
        const KxVec3f c{0.02f * static_cast<float>(i), 1, 1};
        bigger.triangles.push_back({c, c + KxVec3f{0.01f, 0, 0}, c + KxVec3f{0, 0.01f, 0}});
        bigger.materialOf.push_back(0);
    }
    bigger.Build();
    const std::string file = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".kdf";
    ASSERT_TRUE(bigger.tree->Save(file.c_str(), "panes", true));

    KxVec3f from[16], along[16];
    for (int r = 0; r < 16; ++r) from[r] = {0.5f + 0.5f * static_cast<float>(r), 5, 4}, along[r] = {0, 0, 2};
    alignas(16) KxSSEIBlock block;
    KxSpectrum out[16];
    AimSegments(block, from, along, out);
    pane.tree->IntersectTransparency4x4(block);
    ExpectLight(out[0], {0.45, 0.54, 0.63}, "the pane's own glass");

    ASSERT_TRUE(pane.tree->Load(file.c_str(), 2));
    std::remove(file.c_str());
    ASSERT_EQ(pane.tree->triangleCount, 502);
    for (int i = 0; i < pane.tree->triangleCount; ++i) ASSERT_EQ(pane.tree->MaterialOf(i), nullptr) << i;
    pane.tree->UpdateAttributes();
    pane.tree->IntersectTransparency4x4(block);
    for (const KxSpectrum& light : out) ExpectLight(light, {0, 0, 0}, "a surface without a material");
}

INSTANTIATE_TEST_SUITE_P(BothForms, Transparency, ::testing::Values(Form::kPacket, Form::kGroups),
                         [](const auto& param) { return param.param == Form::kPacket ? "Packet" : "Groups"; });

}  // namespace
