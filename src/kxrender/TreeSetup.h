#pragma once
#include <string>

#include "kxrender/Engine.h"
#include "kxrender/HostScene.h"

namespace kxrender {

/// Fills the tree's mesh arrays from the host's mesh: vertices, four ints per triangle
/// (three corners and a zero), and the vertex normals with their index triples when the mesh
/// has them. The mesh must have passed CheckMesh.
void FillTree(const HostMesh& mesh, KxSceneKDTree& tree);

/// How the tree came to be, for the closing line.
struct TreeOutcome {
    bool loaded = false;  ///< read from the tree file rather than built
    double seconds = 0;
};

/// Builds the tree over the filled mesh for the scene `sceneName`, or, with a tree file,
/// loads that file when it exists and otherwise builds and saves it there. Throws HostError
/// when the build fails, the file cannot be loaded (damaged, or not a tree) or saved, or the
/// loaded tree was made for another triangle count than `triangleCount`.
TreeOutcome BuildOrLoadTree(KxSceneKDTree& tree, KxWorld& world, const std::string& sceneName, const std::string& treePath,
                            int triangleCount);

/// Readies a built or loaded tree for shading: each triangle's material beside its record,
/// and the record flags derived from it (mirrors, transparency, surfaces that shadow rays
/// pass through). A loaded tree's file is not changed.
void PrepareForShading(KxSceneKDTree& tree);

}  // namespace kxrender
