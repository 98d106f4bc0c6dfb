/*
 * Checks that instances sharing one set of counters claim each 4 x 4 block of a band exactly once,
 * whether they run together, one works for all, or one runs without counters. These tests give a
 * tracer its instance number, instance count and slots before the first claim, then collect the
 * block corners handed out by ForEachClaimedBlock or BlockClaims. The last two tests cover the
 * spacing of the driver's slots and which frames count as bands of whole blocks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/framework/KxQueue.h"
#include "kxtrace/framework/KxTracer.h"

namespace {

/// A tracer reduced to what the block claims read.
class Claimant : public KxTracer {
public:
    int RenderFrame(const FrameBuffer&, KxSceneObject*) override { return 1; }
    const char* GetName() const override { return "Claimant"; }
};

using Block = std::pair<int, int>;

/// Counters of the test's own, 128-byte slots like the driver's.
struct Counters {
    KxQueue slots[kWorkCounterSlots];
};

struct BandCase {
    int instances, width, strips;
};

class WorkCounterBands : public testing::TestWithParam<BandCase> {};

TEST_P(WorkCounterBands, EveryBlockIsRenderedExactlyOnce)
{
    const BandCase c = GetParam();
    auto counters = std::make_unique<Counters>();
    // Here columns counts blocks while rows counts pixels: BandCase{1, 40, 37} gives 10 columns
    // and 148 rows, so 370 blocks.
    const int columns = c.width / 4, rows = 4 * c.strips;

    std::vector<Claimant> tracers(static_cast<std::size_t>(c.instances));
    std::vector<std::vector<Block>> rendered(tracers.size());
    // Holds the threads back until all have been started, so that their claims overlap; otherwise
    // an early thread could finish the band before the next one exists. Each thread appends only
    // to its own list, which is read after the join, so the lists need no lock.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < c.instances; ++i) {
        tracers[i].SetInterleave(i + 1, c.instances);
        tracers[i].SetQueue(counters->slots);
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            ForEachClaimedBlock(tracers[i], c.width, rows, [&](int x, int y) { rendered[i].push_back({x, y}); });
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();

    std::vector<int> times(static_cast<std::size_t>(columns * c.strips), 0);
    for (int i = 0; i < c.instances; ++i) {
        for (auto [x, y] : rendered[i]) {
            ASSERT_TRUE(x % 4 == 0 && y % 4 == 0 && x >= 0 && x < c.width && y >= 0 && y < rows) << x << ", " << y;
            // The corner (8, 12) in a band of 10 columns is block 3 * 10 + 2 = 32.
            ++times[static_cast<std::size_t>((y / 4) * columns + x / 4)];
        }
    }
    for (std::size_t b = 0; b < times.size(); ++b) ASSERT_EQ(times[b], 1) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(Instances, WorkCounterBands,
                         testing::Values(BandCase{1, 40, 37}, BandCase{3, 40, 37}, BandCase{20, 40, 37},
                                         BandCase{20, 8, 3},   // more instances than strips
                                         BandCase{3, 4, 50},   // one block per strip
                                         BandCase{2, 64, 1}));

TEST(WorkCounters, EachInstanceStartsOnItsOwnStrip)
{
    auto counters = std::make_unique<Counters>();
    std::vector<Claimant> tracers(5);
    std::vector<std::unique_ptr<BlockClaims>> claims;
    for (int i = 0; i < 5; ++i) {
        tracers[i].SetInterleave(i + 1, 5);
        tracers[i].SetQueue(counters->slots);
        claims.push_back(std::make_unique<BlockClaims>(tracers[i], 12, 40));
    }
    // Strip i, then across it; after strip i comes strip i + 5.
    for (int i = 0; i < 5; ++i) {
        // A width of 12 gives three blocks a strip, so the fourth claim moves on to the next
        // strip. For i = 1 the claims are y = 4 three times, then y = 4 * 6 = 24.
        std::vector<Block> first(4);
        for (Block& b : first) ASSERT_TRUE(claims[i]->Next(b.first, b.second));
        EXPECT_EQ(first, (std::vector<Block>{{0, 4 * i}, {4, 4 * i}, {8, 4 * i}, {0, 4 * (i + 5)}})) << i + 1;
    }
}

TEST(WorkCounters, LateInstancesAreCoveredByTheOthers)
{
    // Only instance 2 of 3 ever runs; it renders its own strips and then all the others'.
    auto counters = std::make_unique<Counters>();
    Claimant tracer;
    tracer.SetInterleave(2, 3);
    tracer.SetQueue(counters->slots);
    // The 40 x 32 band has 8 strips of 10 blocks, of which strips 1, 4 and 7 are instance 2's own.
    std::vector<int> times(10 * 8, 0);
    ForEachClaimedBlock(tracer, 40, 32, [&](int x, int y) { ++times[static_cast<std::size_t>((y / 4) * 10 + x / 4)]; });
    for (int t : times) ASSERT_EQ(t, 1);
}

TEST(WorkCounters, AloneWalksTheBlocksInOrderWithoutCounters)
{
    Claimant tracer;  // instance 1 of 1, no counters at all
    std::vector<Block> rendered;
    ForEachClaimedBlock(tracer, 8, 8, [&](int x, int y) { rendered.push_back({x, y}); });
    EXPECT_EQ(rendered, (std::vector<Block>{{0, 0}, {4, 0}, {0, 4}, {4, 4}}));
}

TEST(WorkCounters, SlotsLieOnTheirOwnCacheLines)
{
    KxQueue* slots = WorkCounters();
    // The distance alone says nothing about where a slot begins, so the start address is checked
    // as well.
    EXPECT_EQ(reinterpret_cast<char*>(&slots[1]) - reinterpret_cast<char*>(&slots[0]), 128);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slots) % 128, 0u);
}

TEST(WorkCounters, BandsOfWholeBlocksOnly)
{
    int pixels[64];
    struct Case {
        int width, rowCount;
        bool whole;
    };
    const Case cases[] = {{8, 8, true},   {4, 4, true},   {0, 8, false},  {3, 8, false}, {6, 8, false},
                          {-4, 8, false}, {8, 0, false},  {8, 2, false},  {8, -4, false}, {8, 9, false}};
    for (const Case& c : cases) {
        FrameBuffer frame;
        frame.width = c.width;
        frame.rowCount = c.rowCount;
        frame.data = pixels;
        EXPECT_EQ(IsBlockBand(frame, "test"), c.whole) << c.width << " x " << c.rowCount;
    }
    // Good dimensions are not enough: with data left at its default, the band is refused.
    FrameBuffer empty;
    empty.width = empty.rowCount = 8;
    EXPECT_FALSE(IsBlockBand(empty, "test"));
}

}  // namespace
