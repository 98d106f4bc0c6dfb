/*
 * Drives KxDriver with the StripMarker test kind and checks that the tracer instances of one
 * context share out a frame so that no pixel is missed or rendered twice. A Band supplies zeroed
 * int pixels that count their own renderings, so after n good frames they hold n. KindLog, shared
 * by the tests and the kind, records renders, live instances and which instances ran, and can make
 * one instance refuse. A test creates a context first, then renders; without a context, or with a
 * band it cannot split, RenderFrame returns 0. The last test checks the stagger of the stack
 * between instances by itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/framework/KxQueue.h"
#include "kxtrace/framework/StackStagger.h"
#include "TestKinds.h"

namespace {

/// A band of int pixels, all 0, `rows` rows starting at frame row `firstRow`.
struct Band {
    // frame.data points into this vector: after a resize it must be set again, and a copied Band
    // would still render into the original's pixels.
    std::vector<int> pixels;
    FrameBuffer frame;

    Band(int width, int rows, int firstRow = 0) : pixels(static_cast<std::size_t>(width * rows), 0)
    {
        // The frame is described in full but only the band has memory: Band(36, 44, 8) gives
        // height 52 and pixelCount 1872, while pixels holds 36 * 44 = 1584, and data is the band's
        // first row, frame row 8.
        frame.width = width;
        frame.height = firstRow + rows;
        frame.pixelCount = width * frame.height;
        frame.stride = width * 4;
        frame.bytesPerPixel = 4;
        frame.firstRow = firstRow;
        frame.rowCount = rows;
        frame.data = pixels.data();
    }
    bool AllEqual(int times) const
    {
        // A skipped pixel is too low and one rendered twice too high, so one comparison finds
        // both. An empty band passes.
        return std::all_of(pixels.begin(), pixels.end(), [times](int p) { return p == times; });
    }
};

class DriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The kinds must be registered before CreateContext looks one up by name, and the log is
        // emptied because it outlives the single test.
        RegisterTestKinds();
        KindLog().Clear();
    }
    void TearDown() override { KindLog().Clear(); }
};

class DriverThreads : public DriverTest, public testing::WithParamInterface<int> {};

TEST_P(DriverThreads, EveryPixelOfTheBandOnceFromEveryInstance)
{
    // The parameter is the number of instances asked for, and so the interleave that each of them
    // must report.
    const int n = GetParam();
    KxDriver driver;
    driver.CreateContext("StripMarker", n, kAffinityNone);
    ASSERT_EQ(driver.GetTracerCount(), n);
    for (int i = 0; i < n; ++i) {
        KxTracer* tracer = driver.GetTracer(i);
        ASSERT_NE(tracer, nullptr);
        EXPECT_EQ(tracer->GetInstanceNumber(), i + 1);
        EXPECT_EQ(tracer->GetInterleave(), n);
        // The instances all get the start of the same counter array, not a slot of their own,
        // which lets them see each other's counts.
        EXPECT_EQ(tracer->GetQueue(), WorkCounters());
    }

    // Ten frames in a row, on a band that does not start at the frame's first row.
    Band band(36, 44, 8);
    for (int frame = 1; frame <= 10; ++frame) {
        ASSERT_EQ(driver.RenderFrame(band.frame, nullptr), 1);
        ASSERT_TRUE(band.AllEqual(frame)) << "frame " << frame;
    }
    // The total alone would not show one instance running twice in place of another, so the runs
    // are also counted by instance number.
    EXPECT_EQ(KindLog().renders, 10 * n);
    std::vector<int> seen = KindLog().seenInstances;
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(std::count(seen.begin(), seen.end(), i + 1), 10) << "instance " << i + 1;
    // Instance 1 works on the thread that calls RenderFrame, not on a worker.
    EXPECT_EQ(KindLog().firstInstanceThread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Threads, DriverThreads, testing::Values(1, 3, 20));

TEST_F(DriverTest, ManyFramesOnAllProcessorsDoNotHang)
{
    KxDriver driver;
    driver.CreateContext("StripMarker", 0, kAffinityNone);
    // A thread count of 0 asks for one instance per processor, still limited by the number of
    // counter slots.
    EXPECT_EQ(driver.GetTracerCount(), std::min(MTWorker::GetCPUCount(), kWorkCounterSlots));
    Band band(16, 16);
    for (int frame = 1; frame <= 500; ++frame) ASSERT_EQ(driver.RenderFrame(band.frame, nullptr), 1);
    EXPECT_TRUE(band.AllEqual(500));
}

TEST_F(DriverTest, ActsAsOneTracer)
{
    KxDriver driver;
    EXPECT_STREQ(driver.GetName(), "KxDriver");
    // Without a context, the base's answers.
    EXPECT_EQ(driver.GetType(), -1);
    EXPECT_EQ(driver.GetReflections(), 0);
    EXPECT_EQ(driver.GetBytesPerPixel(), 4);

    driver.CreateContext("StripMarker", 3, kAffinityNone);
    // These answers differ from the -1, 0 and 4 given without a context, so they can only come
    // from the kind.
    EXPECT_EQ(driver.GetType(), 7);
    EXPECT_EQ(driver.GetReflections(), 3);
    EXPECT_EQ(driver.GetBytesPerPixel(), 16);
    EXPECT_EQ(driver.GetMode(), kDriverPlain);

    // Configuration reaches every instance; the driver keeps no camera of its own.
    KxCameraPerspective camera;
    KxWorld worldObject;
    KxWorld* world = &worldObject;
    alignas(16) static const char lightRecords[72] = {};  // two records, only passed on, never read
    auto* lights = reinterpret_cast<const KxLight*>(lightRecords);
    driver.SetCamera(&camera);
    driver.SetLights(2, lights);
    driver.SetEnvironment(world);
    driver.SetRefOrder(4, 9);
    EXPECT_EQ(driver.GetCamera(), nullptr);
    EXPECT_EQ(driver.GetWorld(), world);
    for (int i = 0; i < 3; ++i) {
        // The cast holds because this context was made from StripMarker alone.
        auto* tracer = static_cast<StripMarker*>(driver.GetTracer(i));
        EXPECT_EQ(tracer->GetCamera(), &camera);
        EXPECT_EQ(tracer->settings.lightCount, 2);
        EXPECT_EQ(tracer->settings.lights, lights);
        EXPECT_EQ(tracer->settings.world, world);
        EXPECT_EQ(tracer->settings.order, 4);
        EXPECT_EQ(tracer->settings.second, 9);
    }
}

TEST_F(DriverTest, ANewContextReplacesTheOld)
{
    // Live instances are compared with the number at the start, so the checks don't depend on that
    // number being zero.
    const int before = KindLog().live;
    KxDriver driver;
    driver.CreateContext("StripMarker", 4, kAffinityNone);
    EXPECT_EQ(KindLog().live, before + 4);
    driver.CreateContext("StripMarker", 2, kAffinityNone);
    EXPECT_EQ(KindLog().live, before + 2);
    EXPECT_EQ(driver.GetTracerCount(), 2);
    driver.DestroyContext();
    EXPECT_EQ(KindLog().live, before);
    EXPECT_EQ(driver.GetTracerCount(), 0);
    driver.DestroyContext();  // nothing to destroy
    {
        KxDriver another;
        another.CreateContext("StripMarker", 3, kAffinityNone);
        EXPECT_EQ(KindLog().live, before + 3);
    }
    // The destructor of another has released its three instances without a call to DestroyContext.
    EXPECT_EQ(KindLog().live, before);
}

TEST_F(DriverTest, ImpossibleContextsLeaveNone)
{
    const int before = KindLog().live;
    struct Case {
        const char* name;
        int threads;
    };
    // Names are matched with their case, so "stripmarker" is unknown. Negative counts fail, unlike
    // 0, which means all processors.
    for (Case c : {Case{"Unknown", 2}, Case{nullptr, 2}, Case{"stripmarker", 2}, Case{"StripMarker", -1},
                   Case{"StripMarker", -1000}}) {
        KxDriver driver;
        driver.CreateContext("StripMarker", 2, kAffinityNone);  // replaced, even by a failure
        driver.CreateContext(c.name, c.threads, kAffinityNone);
        EXPECT_EQ(driver.GetTracerCount(), 0) << (c.name ? c.name : "null") << ", " << c.threads;
        EXPECT_EQ(driver.GetTracer(0), nullptr);
        EXPECT_EQ(driver.GetType(), -1);
        EXPECT_EQ(KindLog().live, before);
        // The band itself is a good one, so the refusal below comes from the lack of a context.
        Band band(8, 8);
        EXPECT_EQ(driver.RenderFrame(band.frame, nullptr), 0);
        EXPECT_TRUE(band.AllEqual(0));
    }
    EXPECT_EQ(KindLog().renders, 0);
}

TEST_F(DriverTest, ThreadCountsAboveTheCountersAreCapped)
{
    KxDriver driver;
    driver.CreateContext("StripMarker", 500, kAffinityNone);
    ASSERT_EQ(driver.GetTracerCount(), kWorkCounterSlots);
    // Instance numbers start at 1 and indices at 0, so the last valid index holds the instance
    // numbered kWorkCounterSlots.
    EXPECT_EQ(driver.GetTracer(kWorkCounterSlots - 1)->GetInstanceNumber(), kWorkCounterSlots);
    EXPECT_EQ(driver.GetTracer(kWorkCounterSlots), nullptr);
    EXPECT_EQ(driver.GetTracer(-1), nullptr);
    Band band(20, 600);
    EXPECT_EQ(driver.RenderFrame(band.frame, nullptr), 1);
    EXPECT_TRUE(band.AllEqual(1));
}

TEST_F(DriverTest, BandsOfPartialBlocksAreRefused)
{
    KxDriver driver;
    driver.CreateContext("StripMarker", 3, kAffinityNone);
    struct Case {
        int width, rows;
    };
    for (Case c : {Case{6, 8}, Case{2, 8}, Case{0, 8}, Case{8, 6}, Case{8, 0}, Case{-8, 8}}) {
        // Negative sizes are clamped for the allocation only; the frame then gets the case's own
        // width and row count back.
        Band band(std::max(c.width, 0), std::max(c.rows, 0));
        band.frame.width = c.width;
        band.frame.rowCount = c.rows;
        // An empty vector may have a null data pointer, which is refused for its own reason. One
        // element keeps the pointer non-null, so that the size is what gets tested.
        if (band.pixels.empty()) band.pixels.resize(1);
        band.frame.data = band.pixels.data();
        EXPECT_EQ(driver.RenderFrame(band.frame, nullptr), 0) << c.width << " x " << c.rows;
    }
    Band noData(8, 8);
    noData.frame.data = nullptr;
    EXPECT_EQ(driver.RenderFrame(noData.frame, nullptr), 0);
    EXPECT_EQ(KindLog().renders, 0);
}

TEST_F(DriverTest, AnInstanceRefusalFailsTheFrame)
{
    KxDriver driver;
    driver.CreateContext("StripMarker", 3, kAffinityNone);
    Band band(16, 16);
    // The refusing instance is neither the first nor the last of the three, so the frame's result
    // must take account of more than the caller's own job.
    KindLog().refusingInstance = 2;
    EXPECT_EQ(driver.RenderFrame(band.frame, nullptr), 0);
    KindLog().refusingInstance = 0;
    // A refusal does not stick: the same context renders the next frame.
    EXPECT_EQ(driver.RenderFrame(band.frame, nullptr), 1);
}

TEST_F(DriverTest, OnlyTheContextsCountersAreReset)
{
    KxDriver driver;
    driver.CreateContext("StripMarker", 3, kAffinityNone);
    KxQueue* counters = WorkCounters();
    // Stale counts in the context's slots would leave blocks unrendered.
    for (int i = 0; i < 3; ++i) counters[i].next = 1000;
    // Slot 3 is the first one beyond the three instances, and its value must survive the frame.
    counters[3].next = 77;
    Band band(16, 32);
    EXPECT_EQ(driver.RenderFrame(band.frame, nullptr), 1);
    EXPECT_TRUE(band.AllEqual(1));
    EXPECT_EQ(counters[3].next, 77);
    // The counter array outlives this driver, so the slot is put back for the tests that follow.
    counters[3].next = 0;
}

TEST_F(DriverTest, ModesWithoutPassesRefuseToRender)
{
    // The mode follows the kind's name; a mode's passes come from the code of its kinds.
    if (KxTracer::GetTracerIndex("KxTracerRadiosity") >= 0) GTEST_SKIP() << "the engine has its own radiosity kind";
    // The new kind and the mode's passes stay registered for the whole process, so they are set up
    // in a child that exits. The threadsafe style starts that child by running the test program
    // again, which suits a program that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KxTracer::AddTracerReg([]() -> KxTracer* { return new StripMarker; }, "KxTracerRadiosity", nullptr,
                                   nullptr);
            KxDriver driver;
            driver.CreateContext("KxTracerRadiosity", 2, kAffinityNone);
            Band band(8, 8);
            bool ok = driver.GetMode() == kDriverRadiosity && driver.RenderFrame(band.frame, nullptr) == 0 &&
                      band.AllEqual(0);
            // Passes that run the plain job twice.
            KxDriver::SetModePasses(kDriverRadiosity, [](KxDriver& d, const FrameBuffer& frame, KxSceneObject*) {
                // CurrentFrame names the frame only while its passes run; after RenderFrame it
                // must be null again.
                bool current = KxDriver::CurrentFrame() == &frame;
                d.RunPass(KxDriver::RenderFrameJob);
                // The second pass must hand out the blocks afresh: both together leave 2 in each
                // pixel, while counters still at their end from the first would leave 1.
                d.RunPass(KxDriver::RenderFrameJob);
                return current ? 1 : 0;
            });
            ok &= driver.RenderFrame(band.frame, nullptr) == 1 && band.AllEqual(2);
            ok &= KxDriver::CurrentFrame() == nullptr;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

/// The address of a local of a frame of its own, as a tracer's RenderFrame has.
[[gnu::noinline]] std::uintptr_t LocalAddress()
{
    char local = 0;
    char* address = &local;
    // The empty assembly hides where the pointer came from, so the compiler cannot reason about
    // returning a local's address. The number is only compared, never used as a pointer.
    __asm__ __volatile__("" : : "r"(address) : "memory");
    return reinterpret_cast<std::uintptr_t>(address);
}

TEST(StackStagger, LowersTheStackByInstance)
{
    // The stack grows downwards, so the higher instance has the lower address and first - third is
    // positive.
    std::uintptr_t first = 0, third = 0;
    CallOnStaggeredStack(1, [&] { first = LocalAddress(); });
    CallOnStaggeredStack(3, [&] { third = LocalAddress(); });
    // Compilers round a dynamic stack allocation to the stack alignment in their own ways, so
    // the two frames may differ by one alignment unit beyond the stagger.
    constexpr std::uintptr_t slack = alignof(std::max_align_t);
    EXPECT_GE(first - third, 2 * kStackStaggerBytes - slack);
    // Instances 1 and 3 are two staggers apart. Were third above first, the unsigned difference
    // would wrap to a huge value and fail here.
    EXPECT_LT(first - third, 2 * kStackStaggerBytes + 256);
}

}  // namespace
