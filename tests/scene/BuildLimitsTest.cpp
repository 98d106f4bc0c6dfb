// What a build gives does not depend on where it runs: the same tree on any number of
// threads and however many builds came before it in the process. And a build that runs out
// of memory, on whichever thread, is refused: the tree held before stays and the host's
// process goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/scene/TriAccel.h"
#include "support/AddressSpace.h"
#include "../../examples/GeneratedScene.h"
#include "SceneFixtures.h"

namespace {

using namespace scene_test;

/// The node block and the records of a built tree, byte for byte.
std::vector<unsigned char> TreeBytes(const KxSceneKDTree& tree)
{
    std::vector<unsigned char> bytes;
    auto add = [&bytes](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    add(tree.nodeBlock, static_cast<std::size_t>(tree.nodeBytes) + static_cast<std::size_t>(tree.itemBytes));
    add(tree.records, sizeof(TriAccel) * static_cast<std::size_t>(tree.triangleCount + tree.quadsUsed));
    return bytes;
}

/// A thousand triangles overlapping in one tilted plane: a tree that outgrows the size bound
/// and is steered back by the structure-size correction.
void FillTiltedSoup(KxSceneKDTree& tree)
{
    const generated_scene::Mesh soup = generated_scene::MakeFlatSoup(1000, 11);
    std::vector<KxVec3<float>> vertices = soup.vertices;
    for (KxVec3<float>& v : vertices) v.z = 0.3f * v.x + 0.2f * v.y;
    std::vector<std::array<int, 3>> triangles;
    for (std::size_t c = 0; c < soup.corners.size(); c += 3)
        triangles.push_back({soup.corners[c], soup.corners[c + 1], soup.corners[c + 2]});
    FillMesh(tree, vertices, triangles);
}

/// Restores the process's build thread setting when a test ends.
struct BuildThreads {
    int saved = BuilderProcess().buildThreads;
    ~BuildThreads() { BuilderProcess().buildThreads = saved; }
};

TEST(BuildLimits, AMeshGivesOneTreeOnAnyNumberOfThreadsAndAtAnyPlaceInARun)
{
    BuildThreads keep;
    // Each build is a fresh world and tree; 0 threads is one per core.
    const int runs[] = {1, 0, 1};
    std::vector<unsigned char> first;
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        SCOPED_TRACE("build " + std::to_string(i + 1) + " on " + std::to_string(runs[i]) + " threads");
        BuilderProcess().buildThreads = runs[i];
        KxWorld world;
        KxSceneKDTree tree;
        FillTiltedSoup(tree);
        std::string reports;
        {
            ReportCapture capture(reports);
            ASSERT_TRUE(tree.Build("soup", world));
        }
        ASSERT_NE(reports.find("the structure-size correction steers the rest of the build"), std::string::npos);
        if (i == 0)
            first = TreeBytes(tree);
        else
            EXPECT_TRUE(TreeBytes(tree) == first);
    }
}

// Half a million triangles need far more than the memory left to the build, which runs out
// in the middle of its subdivision, on the thread that starts it or on one it hands a
// subtree to, or where the node block is made. Each time the build is refused with one line,
// the small tree that the object held stays as it was, and building it again works.
TEST(BuildLimits, MemoryThatRunsOutOnAnyThreadRefusesTheBuildAndKeepsTheTree)
{
    if (!kxtest::kFailedAllocationThrows) GTEST_SKIP() << "this build's allocator ends the process when memory runs out";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto buildShort = [] {
        KxWorld world;
        KxSceneKDTree tree;
        FillSlope(tree, 4);
        if (!tree.Build("slope", world)) return 2;
        const std::vector<unsigned char> held = TreeBytes(tree);
        const KxKDTreeNode* nodes = tree.nodeBlock;
        kxtest::LimitAddressSpace(std::size_t{320} << 20);
        for (int attempt = 0; attempt < 3; ++attempt) {
            FillSlope(tree, 500);
            std::string reports;
            bool built;
            {
                ReportCapture capture(reports);
                built = tree.Build("slope", world);
            }
            if (built) return 3;
            if (reports.find("The tree build is refused: ") == std::string::npos &&
                reports.find("Failed to allocate ") == std::string::npos)
                return 4;
            if (reports.find("refused") != reports.rfind("refused")) return 5;
            FillSlope(tree, 4);
            if (tree.nodeBlock != nodes || TreeBytes(tree) != held) return 6;
        }
        if (!tree.Build("slope", world) || TreeBytes(tree) != held) return 7;
        return 0;
    };
    EXPECT_EXIT(std::exit(buildShort()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
