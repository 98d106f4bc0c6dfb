#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxTracer.h"
#include "TestKinds.h"

namespace {

// The kinds the engine registers at load, counted before any test adds its own.
const int kLoadedKinds = KxTracer::GetTracerCount();

// The kinds of the engine, in the order hosts address them by index.
const char* const kSpecifiedOrder[] = {
    "DEye",       "DShadowOnly",   "DShadowMatSpecInst", "Eye",           "AmbientOcclusion",  "EyeMat",
    "KxTracerGI", "Hit",           "ShadowOnly",         "ShadowColor",   "ShadowMat",         "ShadowMatSpec",
    "ShadowMatSpecInst", "ShadowMatSpecInstTF", "ShadowMatSpecLt", "KxTracerLVI", "KxTracerRadiosity",
    "SpecComplete"};

int SpecifiedPosition(const char* name)
{
    for (int i = 0; i < 18; ++i)
        if (std::strcmp(kSpecifiedOrder[i], name) == 0) return i;
    return -1;
}

TEST(Registry, LoadedKindsKeepTheSpecifiedOrder)
{
    // While the list grows towards all 18 kinds, the ones present keep their relative order,
    // and with all 18 present, index n is row n.
    int previous = -1;
    for (int i = 0; i < kLoadedKinds; ++i) {
        const char* name = KxTracer::GetTracerName(i);
        ASSERT_NE(name, nullptr);
        int position = SpecifiedPosition(name);
        EXPECT_GT(position, previous) << name << " at index " << i;
        previous = position;
    }
    if (kLoadedKinds == 18) {
        EXPECT_EQ(previous, 17);
    }
}

TEST(Registry, AnchorSumsTheListedResults)
{
    // Each loaded kind's registration returned its index + 1; the anchor adds those of the 13
    // kinds that render through the driver, the last of them twice.
    const char* counted[] = {"Eye",           "AmbientOcclusion",  "EyeMat",          "KxTracerGI",
                             "ShadowOnly",    "ShadowColor",       "ShadowMat",       "ShadowMatSpec",
                             "ShadowMatSpecInst", "ShadowMatSpecInstTF", "ShadowMatSpecLt", "KxTracerRadiosity",
                             "SpecComplete"};
    int expected = 0;
    for (const char* name : counted) {
        int index = KxTracer::GetTracerIndex(name);
        if (index >= 0 && index < kLoadedKinds) expected += index + 1;
    }
    int last = KxTracer::GetTracerIndex("SpecComplete");
    if (last >= 0 && last < kLoadedKinds) expected += last + 1;
    StripMarker tracer;
    EXPECT_EQ(tracer.RegistrationAnchor(), expected);
}

TEST(Registry, AddsInOrderAndFindsByExactName)
{
    int marker = RegisterTestKinds();
    ASSERT_GE(marker, kLoadedKinds);
    int noFormat = marker + 1;
    EXPECT_GE(KxTracer::GetTracerCount(), noFormat + 1);

    EXPECT_EQ(KxTracer::GetTracerIndex("StripMarker"), marker);
    EXPECT_EQ(KxTracer::GetTracerIndex("NoFormat"), noFormat);
    EXPECT_STREQ(KxTracer::GetTracerName(marker), "StripMarker");
    EXPECT_STREQ(KxTracer::GetTracerFormat("StripMarker"), "[t]xWxH");
    EXPECT_STREQ(KxTracer::GetTracerFormat(marker), "[t]xWxH");
    EXPECT_EQ(KxTracer::GetTracerUpdateFrame("StripMarker"), &StripMarkerUpdate);
    EXPECT_EQ(KxTracer::GetTracerUpdateFrame(marker), &StripMarkerUpdate);
    // A kind may register no format, which reads like an unknown name.
    EXPECT_EQ(KxTracer::GetTracerFormat("NoFormat"), nullptr);
    EXPECT_EQ(KxTracer::GetTracerUpdateFrame("NoFormat"), nullptr);

    // The comparison is exact: case, prefixes and longer names do not match.
    for (const char* name : {"stripmarker", "Strip", "StripMarker ", "StripMarkerX", "", "Unknown"}) {
        EXPECT_EQ(KxTracer::GetTracerIndex(name), -1) << '"' << name << '"';
        EXPECT_EQ(KxTracer::GetTracerFormat(name), nullptr) << name;
        EXPECT_EQ(KxTracer::GetTracerUpdateFrame(name), nullptr) << name;
        EXPECT_EQ(KxTracer::CreateTracer(name, 2), nullptr) << name;
    }
    EXPECT_EQ(KxTracer::GetTracerIndex(nullptr), -1);

    // Indices outside 0 .. count - 1.
    for (int index : {-1, KxTracer::GetTracerCount(), KxTracer::kRegistryCapacity, 1 << 30}) {
        EXPECT_EQ(KxTracer::GetTracerName(index), nullptr) << index;
        EXPECT_EQ(KxTracer::GetTracerFormat(index), nullptr) << index;
        EXPECT_EQ(KxTracer::GetTracerUpdateFrame(index), nullptr) << index;
        EXPECT_EQ(KxTracer::CreateTracer(index), nullptr) << index;
    }
}

TEST(Registry, CreatesTracersWithTheBaseDefaults)
{
    int marker = RegisterTestKinds();
    std::unique_ptr<KxTracer> byName(KxTracer::CreateTracer("StripMarker", 4));
    ASSERT_NE(byName, nullptr);
    EXPECT_STREQ(byName->GetName(), "StripMarker");
    EXPECT_EQ(byName->GetInstanceIndex(), 0);
    EXPECT_EQ(byName->GetInterleave(), 4);

    std::unique_ptr<KxTracer> byIndex(KxTracer::CreateTracer(marker));
    ASSERT_NE(byIndex, nullptr);
    EXPECT_EQ(byIndex->GetInstanceNumber(), 1);
    EXPECT_EQ(byIndex->GetInterleave(), 1);
    EXPECT_EQ(byIndex->GetQueue(), nullptr);
    EXPECT_EQ(byIndex->GetCamera(), nullptr);
}

/// A kind that keeps every base operation.
class PlainKind : public KxTracer {
public:
    int RenderFrame(const FrameBuffer&, KxSceneObject*) override { return 1; }
    const char* GetName() const override { return "PlainKind"; }
};

TEST(Registry, BaseOperationsAndFields)
{
    PlainKind tracer;
    EXPECT_EQ(tracer.GetType(), -1);
    EXPECT_EQ(tracer.GetLightsNum(), 0);
    EXPECT_EQ(tracer.GetReflections(), 0);
    EXPECT_EQ(tracer.GetBytesPerPixel(), 4);

    KxCameraPerspective camera;
    tracer.SetCamera(&camera);
    EXPECT_EQ(tracer.GetCamera(), &camera);
    tracer.SetInterleave(5, 9);
    EXPECT_EQ(tracer.GetInstanceNumber(), 5);
    EXPECT_EQ(tracer.GetInstanceIndex(), 4);
    EXPECT_EQ(tracer.GetInterleave(), 9);
}

TEST(RegistryDeathTest, AFullTableIsLeftAsItIs)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Filling the table is for ever, so it happens in a child process.
    EXPECT_EXIT(
        {
            RegisterTestKinds();
            int count = KxTracer::GetTracerCount();
            static std::vector<std::string> names;  // the registry does not copy its strings
            names.reserve(KxTracer::kRegistryCapacity);
            bool ok = true;
            for (int i = count; i < KxTracer::kRegistryCapacity; ++i) {
                names.push_back("Filler" + std::to_string(i));
                ok &= KxTracer::AddTracerReg(nullptr, names.back().c_str(), nullptr, nullptr) == i + 1;
            }
            // Full: the count comes back unchanged and nothing is written past the table.
            ok &= KxTracer::AddTracerReg(nullptr, "OneTooMany", nullptr, nullptr) == KxTracer::kRegistryCapacity;
            ok &= KxTracer::GetTracerCount() == KxTracer::kRegistryCapacity;
            ok &= KxTracer::GetTracerIndex("OneTooMany") == -1;
            ok &= std::strcmp(KxTracer::GetTracerName(KxTracer::kRegistryCapacity - 1),
                              names.back().c_str()) == 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(RegistryDeathTest, DuplicateNamesResolveToTheFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int first = RegisterTestKinds();
            int count = KxTracer::AddTracerReg(nullptr, "StripMarker", nullptr, "other");
            bool ok = count == KxTracer::GetTracerCount() && KxTracer::GetTracerIndex("StripMarker") == first &&
                      std::strcmp(KxTracer::GetTracerFormat("StripMarker"), "[t]xWxH") == 0 &&
                      std::strcmp(KxTracer::GetTracerFormat(count - 1), "other") == 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(FlushToZero, ChangesBit15AndNothingElse)
{
    const unsigned original = _mm_getcsr();
    // Start from a word with other control bits set too: round toward zero, all exceptions masked.
    const unsigned start = (original & ~0x8000u) | 0x6000u;
    _mm_setcsr(start);
    SSEInexact();
    unsigned inexact = _mm_getcsr();
    SSEExact();
    unsigned exact = _mm_getcsr();
    _mm_setcsr(original);

    EXPECT_EQ(inexact & ~0x3Fu, (start | 0x8000u) & ~0x3Fu);  // the low six bits are sticky flags
    EXPECT_EQ(exact & ~0x3Fu, start & ~0x3Fu);

    // What the bit does: a product below the smallest normal float becomes zero.
    volatile float small = 1e-30f, factor = 1e-10f;
    SSEInexact();
    float flushed = small * factor;
    SSEExact();
    float kept = small * factor;
    _mm_setcsr(original);
    EXPECT_EQ(flushed, 0.0f);
    EXPECT_NEAR(kept, 1e-40f, 1e-44f);
    set_trace_mode(3);  // has no effect
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, original & ~0x3Fu);
}

}  // namespace
