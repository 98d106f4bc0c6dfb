// The tile scheduler's order of tiles and its sharing: every tile is rendered exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kxtrace/viewer/TileScheduler.h"
#include "kxtrace/viewer/ViewerShared.h"

namespace {

using kx::viewer::ScheduleTiles;

std::vector<int> VisitsWithoutContention(int cpu, int threads, int tiles)
{
    std::vector<int> visited;
    ScheduleTiles(cpu, threads, tiles, [](int) { return true; }, [&](int t) { visited.push_back(t); });
    return visited;
}

TEST(TileSchedule, StrideTwoUntilPastTheLastTwoRounds)
{
    // Thread 1 of 4 over 40 tiles: its own, then every second from 5, one at a time after 33.
    std::vector<int> expected = {1};
    for (int t = 5; t <= 33; t += 2) expected.push_back(t);
    for (int t = 34; t < 40; ++t) expected.push_back(t);
    EXPECT_EQ(VisitsWithoutContention(1, 4, 40), expected);

    // Two threads go one at a time from the start.
    std::vector<int> two = {0};
    for (int t = 2; t < 10; ++t) two.push_back(t);
    EXPECT_EQ(VisitsWithoutContention(0, 2, 10), two);

    EXPECT_TRUE(VisitsWithoutContention(3, 4, 3).empty());  // no tile for a thread numbered past them
}

TEST(TileSchedule, ThreadsShareEveryTileExactlyOnce)
{
    constexpr int kTiles = 97;
    for (int threads : {1, 2, 3, 8}) {
        kx::viewer::TileFlags flags;
        flags.Reset(kTiles);
        std::vector<std::atomic<int>> renders(kTiles);
        std::vector<std::thread> pool;
        for (int cpu = 0; cpu < threads; ++cpu)
            pool.emplace_back([&, cpu] {
                ScheduleTiles(cpu, threads, kTiles, [&](int t) { return flags.Claim(t); }, [&](int t) { ++renders[t]; });
            });
        for (std::thread& t : pool) t.join();
        for (int t = 0; t < kTiles; ++t) EXPECT_EQ(renders[t].load(), 1) << "tile " << t << " with " << threads;
    }
}

TEST(TileSchedule, OnlyWholeTilesCount)
{
    EXPECT_EQ(kx::viewer::TileCount(200, 130), 3 * 2);
    EXPECT_EQ(kx::viewer::TileCount(63, 640), 0);
}

}  // namespace
