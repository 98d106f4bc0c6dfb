/*
 * Checks, through push_back and resize, how the integer array picks its capacity and when it keeps
 * or releases storage.
 */
#include "kxtrace/common/AlignedArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(AlignedArray, GrowsByMinStepThenDoublesUpToMaxStep)
{
    AlignedIntArray array;
    std::vector<int> capacities;
    for (int i = 0; i < 3400; ++i) {
        int before = array.capacity;
        EXPECT_EQ(array.push_back(i), i);
        if (array.capacity != before) capacities.push_back(array.capacity);
    }
    // After the first element the step equals the capacity, held between 4 and 1024: 1 grows to 5,
    // 5 to 10, but 1280 to 2304, not 2560.
    std::vector<int> expected = {1, 5, 10, 20, 40, 80, 160, 320, 640, 1280, 2304, 3328, 4352};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data) % 16, 0u);
    for (int i = 0; i < 3400; ++i) ASSERT_EQ(array[i], i);
}

TEST(AlignedArray, ResizeKeepsStorageReleasesAtZeroAndHonoursFixedStep)
{
    AlignedIntArray array;
    array.resize(10, 8, -1, -1);
    EXPECT_EQ(array.capacity, 10);
    for (int i = 0; i < 10; ++i) array[i] = i;
    int* storage = array.data;
    array.resize(4);
    EXPECT_EQ(array.data, storage);
    EXPECT_EQ(array.count, 4);
    // Growing back within the capacity exposes the old elements, so index 9 survives the shrink to
    // 4.
    array.resize(10);
    EXPECT_EQ(array[9], 9);
    array.push_back(10);
    // The fixed step of 8 from the first resize still applies: 10 + 8.
    EXPECT_EQ(array.capacity, 18);
    array.resize(0);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.capacity, 0);
}

}  // namespace
