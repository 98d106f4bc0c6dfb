/*
 * Copies a host mesh into a kd-tree, has the tree built or loaded from a file, and readies it for
 * shading. FillTree writes vertices, corner indices and, where present, normals through the tree's
 * own array pointers. BuildOrLoadTree sees no mesh, only a triangle count to hold a loaded file
 * against; it throws HostError on failure and otherwise returns the time taken.
 */
#include "kxrender/TreeSetup.h"

#include <chrono>
#include <filesystem>

#include "kxrender/HostError.h"

namespace kxrender {

void FillTree(const HostMesh& mesh, KxSceneKDTree& tree)
{
    const int triangles = mesh.TriangleCount();
    tree.SetVCnt(static_cast<int>(mesh.vertices.size()));
    std::copy(mesh.vertices.begin(), mesh.vertices.end(), tree.vertices);
    // Corner records take four words each, so triangle 2 fills words 8 to 11; the normal indices
    // below are packed three to a triangle.
    tree.SetVICnt(4 * triangles);
    for (int t = 0; t < triangles; ++t) {
        int* record = tree.triIndices + 4 * t;
        record[0] = mesh.corners[3 * t], record[1] = mesh.corners[3 * t + 1], record[2] = mesh.corners[3 * t + 2];
        record[3] = 0;  // the mesh does not read the fourth word
    }
    tree.triangleCount = triangles;
    if (!mesh.normals.empty()) {
        tree.SetNVCnt(static_cast<int>(mesh.normals.size()));
        std::copy(mesh.normals.begin(), mesh.normals.end(), tree.vertexNormals);
        tree.SetNVICnt(3 * triangles);
        std::copy(mesh.normalCorners.begin(), mesh.normalCorners.end(), tree.normalIndices);
    }
}

TreeOutcome BuildOrLoadTree(KxSceneKDTree& tree, KxWorld& world, const std::string& sceneName, const std::string& treePath,
                            int triangleCount)
{
    TreeOutcome outcome;
    auto start = std::chrono::steady_clock::now();
    if (treePath.empty()) {
        if (tree.BuildFromWorld(sceneName.c_str(), world) == KxSceneKDTree::BuildOutcome::kFailed)
            throw HostError("the kd-tree of " + sceneName + " cannot be built");
    } else {
        // Asked before Build, because a build that saves its tree would leave a file there too and
        // blur the two cases. With an error code passed, exists returns false on trouble instead
        // of throwing.
        std::error_code error;
        outcome.loaded = std::filesystem::exists(treePath, error);
        // Mode 0 maps the file; the tree is used where it lies. Reading it into memory with huge
        // pages made no frame measurably faster and the load took over twice as long.
        if (!tree.Build(treePath.c_str(), sceneName.c_str(), world, 0))
            throw HostError(outcome.loaded ? "tree file " + treePath + " is damaged or is no kd-tree"
                                           : "the kd-tree of " + sceneName + " cannot be built and saved to " + treePath);
        // Only a loaded file is checked, since it may have been made from a mesh with another
        // number of triangles.
        if (outcome.loaded && tree.triangleCount != triangleCount)
            throw HostError("tree file " + treePath + " was made for " + std::to_string(tree.triangleCount) + " triangles; " +
                            sceneName + " has " + std::to_string(triangleCount));
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

void PrepareForShading(KxSceneKDTree& tree)
{
    tree.GetMaterialPointers();
    tree.UpdateAttributes();
}

}  // namespace kxrender
