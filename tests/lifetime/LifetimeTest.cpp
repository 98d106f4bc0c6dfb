// Creating and destroying the engine's long-lived objects a thousand times leaves the process
// as it found it: tracer contexts of every kind, trees built, saved, loaded and unloaded in
// every way, the flat C interface's loaded tree, and instance sets. The outside truth is the
// process itself: its resident memory, its mappings, its open files and its threads stay
// flat; in the sanitize build LeakSanitizer checks every allocation at exit besides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/traversal/KxSceneSolidDynamic.h"
#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/kvoda.h"
#include "support/Sanitizers.h"
#include "tracers/TracerFixtures.h"

namespace {

constexpr int kCycles = 1000;

// The address sanitizer holds freed memory in quarantine, so that resident memory, and the
// anonymous mappings its allocator grows into, grow there whatever is released;
// LeakSanitizer checks every allocation in its place. A file left mapped still shows.
constexpr bool kResidentMemoryTells = !kxtest::kAddressSanitizer;

/// What a leak of any kind would grow.
struct Footprint {
    long residentKiB = 0;
    int mappings = 0;      ///< every mapping, or under the address sanitizer those of files only
    int descriptors = 0;
    int threads = 0;

    static Footprint Now()
    {
        Footprint f;
        std::ifstream statm("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        f.residentKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
        std::ifstream maps("/proc/self/maps");
        // A line names the file it maps in its sixth field, a path.
        for (std::string line; std::getline(maps, line);)
            f.mappings += kResidentMemoryTells || line.find(" /") != std::string::npos;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++f.descriptors;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++f.threads;
        return f;
    }
};

/// Runs `cycle(i)` a few times to let the allocator and the caches settle, then kCycles times,
/// and expects the footprint to stay where it was. One leaked tree, mapping, file or thread
/// per cycle would grow it a thousandfold past the allowance.
template <class Cycle>
void ExpectFlat(Cycle cycle)
{
    for (int i = 0; i < 20; ++i) cycle(i);
    const Footprint before = Footprint::Now();
    for (int i = 0; i < kCycles; ++i) cycle(i);
    Footprint after = Footprint::Now();
    // A joined thread can stay listed for a moment while the kernel releases it: a thread
    // that is really left running is still there a second later.
    for (int wait = 0; wait < 100 && after.threads > before.threads; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = Footprint::Now();
    }
    if (kResidentMemoryTells) {
        EXPECT_LE(after.residentKiB - before.residentKiB, 8 * 1024) << "resident memory grew";
    }
    EXPECT_LE(after.mappings - before.mappings, 8) << "mappings were left behind";
    EXPECT_EQ(after.descriptors, before.descriptors) << "files were left open";
    EXPECT_EQ(after.threads, before.threads) << "threads were left running";
}

/// A lit room of a few dozen triangles, with a material and a light at its centre.
struct Room {
    kxtest::LitScene scene;
    KxLight light;

    Room()
    {
        scene.triangles = kxtest::Room(2, 12, 3);
        const int grey = scene.world.AddMaterial({.red = 0.6f, .green = 0.6f, .blue = 0.6f});
        const std::vector<int> materials(scene.triangles.size(), grey);
        scene.world.AddObject(materials.data(), static_cast<int>(materials.size()));
        scene.Build({2, 5, 2}, {1, -0.2f, 1});
        light.position = {5, 5, 5};
        light.power = {1, 1, 1};
    }
};

/// A scratch .kdf file in the working folder, removed afterwards.
struct ScratchTree {
    std::string path;
    explicit ScratchTree(const char* name) : path(std::string("lifetime-") + name + ".kdf") { std::remove(path.c_str()); }
    ~ScratchTree() { std::remove(path.c_str()); }
};

TEST(Lifetime, ContextsOfEveryKindComeAndGo)
{
    Room room;
    ASSERT_NE(room.scene.tree, nullptr);
    kxtest::TracerFrame frame(8, 8, 4);
    const int kinds = KxTracer::GetTracerCount();
    ASSERT_GT(kinds, 0);
    ExpectFlat([&](int i) {
        KxDriver driver;
        // One kind replaced by the next, as a host switching kinds does.
        driver.CreateContext(KxTracer::GetTracerName(i % kinds), 2, kAffinityNone);
        driver.CreateContext(KxTracer::GetTracerName((i + 1) % kinds), 2, kAffinityNone);
        driver.DestroyContext();
        // A context that renders before it goes, with the camera, world and lights it keeps.
        driver.CreateContext(i % 2 ? "Eye" : "ShadowOnly", 2, kAffinityNone);
        driver.SetCamera(&room.scene.camera);
        driver.SetEnvironment(&room.scene.world);
        driver.SetLights(1, &room.light);
        ASSERT_EQ(driver.RenderFrame(frame.frame, room.scene.tree.get()), 1);
    });
}

TEST(Lifetime, TreesBuiltSavedLoadedAndUnloaded)
{
    const kxtest::Scene triangles = kxtest::Room(1, 6, 7);
    const char* options[] = {"", "quads", "meta"};
    ScratchTree file("trees"), conservative("conservative");
    ExpectFlat([&](int i) {
        KxWorld world;
        if (*options[i % 3]) world.parser.AddSetting(options[i % 3]);
        const auto built = kxtest::BuildTree(triangles, world);
        ASSERT_NE(built, nullptr);
        ASSERT_TRUE(built->Save(file.path.c_str(), "room", i % 2 == 0));
        for (const int mode : {0, 2}) {
            KxSceneKDTree loaded;
            ASSERT_TRUE(loaded.Load(file.path.c_str(), mode));
            // A second load over the first replaces it; the copy holds its own image.
            ASSERT_TRUE(loaded.Load(file.path.c_str(), 2 - mode));
            EXPECT_NE(std::unique_ptr<KxSceneKDTree>(loaded.CopyIntoContinuousMemory(kKdfSaveMask, "room", nullptr, true)), nullptr);
            loaded.ReleaseAll();
        }
        // The conservative path maps its own file back, first writing through, then not.
        if (i % 10 == 0) {
            KxWorld saving;
            saving.parser.AddSetting("conservative");
            KxSceneKDTree tree;
            tree.SetVCnt(built->vertexCount);
            std::memcpy(tree.vertices, built->vertices, sizeof(KxVec3<float>) * static_cast<size_t>(built->vertexCount));
            tree.SetVICnt(built->triIndexCount);
            std::memcpy(tree.triIndices, built->triIndices, sizeof(int) * static_cast<size_t>(built->triIndexCount));
            tree.triangleCount = built->triangleCount;
            std::remove(conservative.path.c_str());
            ASSERT_TRUE(tree.Build(conservative.path.c_str(), "room", saving, 0));
        }
    });
}

TEST(Lifetime, FlatInterfaceLoadsAndUnloads)
{
    Room room;
    ScratchTree file("flat");
    ASSERT_TRUE(room.scene.tree->Save(file.path.c_str(), "room", true));
    const float origin[3] = {5, 5, 5}, direction[3] = {0.3f, -1, 0.2f};
    ExpectFlat([&](int i) {
        ASSERT_TRUE(kvodaLoadAS(file.path.c_str(), i % 2 ? 2 : 0));
        if (i % 3 == 0) {
            ASSERT_TRUE(kvodaLoadAS(file.path.c_str(), 0));  // replaces the loaded tree
        }
        double normal[3];
        float distance = 0;
        EXPECT_GE(kvodaIntersectAS(origin, direction, normal, &distance), 0);  // the closed room is hit
        kvodaUnloadAS();
    });
}

TEST(Lifetime, InstanceSetsComeAndGo)
{
    Room room;
    const KxSceneKDTree& tree = *room.scene.tree;
    kxtest::TracerFrame frame(4, 4, 4);
    const kx::PrimaryRays rays(room.scene.camera, frame.frame);
    ExpectFlat([&](int i) {
        KxSceneSolidDynamic set;
        const KxMatrix3f turn = {{0, -1, 0, 1, 0, 0, 0, 0, 1}};
        for (int k = 0; k < 4; ++k) {
            const KxVec3<float> at{static_cast<float>(k), 0, static_cast<float>(i % 5)};
            set.AddObject(&tree, k % 2 ? &turn : nullptr, &at);
        }
        set.SetTranslation(2, nullptr);
        set.TransformBB();
        alignas(64) KxSSEIBlock packet;
        rays.Aim(packet, 0, 0);
        kx::PresetHits(packet);
        set.IntersectEyeBlock(packet);
    });
}

}  // namespace
