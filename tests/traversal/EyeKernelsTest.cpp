// The packet-interval eye kernels against a brute-force tracer in double precision.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "support/TestScenes.h"

namespace {

using kxtest::Expected;

/// A 4x4 block of camera rays in the packet layout of the Process kernels: group 0 the four
/// corners, group 1 and 2 the middle rows, group 3 the middle of the top and bottom rows.
void AimBlock(KxSSEIBlock& block, const KxVec3f& eye, const KxVec3f& corner, const KxVec3f& right,
              const KxVec3f& up)
{
    static const int kColumn[4][4] = {{0, 3, 0, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 2, 1, 2}};
    static const int kRow[4][4] = {{0, 0, 3, 3}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 3, 3}};
    block.origin = kx::Splat(eye);
    for (int g = 0; g < 4; ++g) {
        KxVec3f d[4];
        for (int lane = 0; lane < 4; ++lane)
            d[lane] = corner + right * static_cast<float>(kColumn[g][lane]) + up * static_cast<float>(kRow[g][lane]);
        block.group[g].dir = kx::Gather(d);
    }
}

TEST(EyeKernels, CoherentPacketsAndSingleRaysFindTheNearestHit)
{
    KxWorld world;
    const kxtest::Scene scene = kxtest::Room(5, 400, 3);
    auto tree = kxtest::BuildTree(scene, world);
    ASSERT_NE(tree, nullptr);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> where(1, 9), spread(-1, 1);
    for (int round = 0; round < 500; ++round) {
        const KxVec3f eye{where(random), where(random), where(random)};
        const KxVec3f corner{spread(random), spread(random), spread(random)};
        const float pixel = 0.002f + 0.02f * (round % 5);
        const KxVec3f right{pixel, 0.3f * pixel, 0}, up{0, pixel, 0.2f * pixel};
        alignas(16) KxSSEIBlock block;
        AimBlock(block, eye, corner, right, up);
        block.eyeNode = tree->Root();
        block.clipBox = &tree->box;
        block.octant = -1;
        bool coherent = true;
        for (int axis = 0; axis < 3; ++axis) {
            const int signs = kx::SignBits(block.group[0].dir[axis]);
            coherent &= (signs == 0 || signs == 0xF) && None(kx::Abs(block.group[0].dir[axis]) < kx::Float4(1e-3f));
        }
        if (!coherent) continue;  // the per-lane kernel comes with the rest of the family
        tree->ProcessEye4x4Universal(block, 1);
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const KxVec3f d{block.group[g].dir.x[lane], block.group[g].dir.y[lane], block.group[g].dir.z[lane]};
                const float t = block.hit[g].t[lane];
                EXPECT_TRUE(Expected(scene, eye, d).Admits(t)) << "round " << round << " g " << g << " lane " << lane;

                // The same ray alone through the single-ray kernel.
                alignas(16) KxSSEIBlock single;
                single.origin = kx::Splat(eye);
                single.group[0].dir = kx::Splat(d);
                kx::PresetHits(single, 0.0f);
                single.hit[0].t[0] = FLT_MAX;
                single.eyeNode = tree->Root();
                tree->ProcessEye1x1(single);
                EXPECT_TRUE(Expected(scene, eye, d).Admits(single.hit[0].t[0]));
                EXPECT_EQ(single.packetCode, single.hit[0].id[0] >= 0 ? -3 : single.packetCode);
            }
    }
}

}  // namespace
