// Builds the kd-tree of a generated scene, saves it to a tree file, loads it back both ways
// the engine offers, checks that the loaded trees hold the nodes and records that were built,
// and prints the build statistics, the memory report and the load times. The walls and
// boxes of the scene become rectangle occluders.
//
//     kxtree_stats [TRIANGLES] [FILE.kdf]
//
// TRIANGLES (default 40000) sets the size of the generated scene; FILE (default
// "scene.kdf") is written in the working directory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxworld/KxWorld.h"
#include "kxtrace/kxtrace.h"
#include "GeneratedScene.h"

namespace {

using namespace generated_scene;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/// True when two trees hold the same node block and records, byte for byte.
bool SameTree(const KxSceneKDTree& a, const KxSceneKDTree& b)
{
    return a.nodeBytes == b.nodeBytes && a.itemBytes == b.itemBytes && a.triangleCount == b.triangleCount &&
           a.quadsUsed == b.quadsUsed &&
           std::memcmp(a.nodeBlock, b.nodeBlock, static_cast<std::size_t>(a.nodeBytes + a.itemBytes)) == 0 &&
           std::memcmp(a.records, b.records, sizeof(TriAccel) * static_cast<std::size_t>(a.triangleCount + a.quadsUsed)) ==
               0;
}

}  // namespace

int main(int argc, char** argv)
{
    int triangles = argc > 1 ? std::atoi(argv[1]) : 40000;
    const char* path = argc > 2 ? argv[2] : "scene.kdf";
    if (triangles < 100) {
        std::fprintf(stderr, "kxtree_stats: give at least 100 triangles\n");
        return 2;
    }
    std::remove(path);

    // The world's materials and the mesh in the tree object's own arrays.
    Mesh mesh = MakeRoom(triangles);
    KxWorld world;
    world.parser.programPath = argv[0];
    world.parser.AddSetting("quads");  // the walls and boxes become rectangle occluders
    KxSceneKDTree tree;
    mesh.Fill(tree, world);
    int n = tree.triangleCount;

    std::printf("Scene: %i triangles, %zu vertices\n", n, mesh.vertices.size());
    auto start = std::chrono::steady_clock::now();
    if (!tree.Build(path, "room", world, 1)) {
        std::fprintf(stderr, "kxtree_stats: the tree could not be built and saved to %s\n", path);
        return 1;
    }
    double buildTime = Seconds(start);

    // Load it back, mapped and read, and compare with what was built.
    KxSceneKDTree mapped, read;
    mapped.world = read.world = &world;
    start = std::chrono::steady_clock::now();
    bool mappedOk = mapped.Load(path, 1);
    double mapTime = Seconds(start);
    start = std::chrono::steady_clock::now();
    bool readOk = read.Load(path, 2);
    double readTime = Seconds(start);
    if (!mappedOk || !readOk) {
        std::fprintf(stderr, "kxtree_stats: %s could not be loaded back\n", path);
        return 1;
    }
    bool same = SameTree(tree, mapped) && SameTree(tree, read);

    std::printf("\nTree: %i node bytes, %i item bytes, %i records\n", tree.nodeBytes, tree.itemBytes,
                tree.triangleCount + tree.quadsUsed);
    std::printf("Build and save: %.3f s\n", buildTime);
    std::printf("Load, mapped:   %.6f s (%.2f %% of the build)\n", mapTime, 100 * mapTime / buildTime);
    std::printf("Load, read:     %.6f s (%.2f %% of the build)\n", readTime, 100 * readTime / buildTime);
    std::printf("Loaded trees hold the built nodes and records: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
