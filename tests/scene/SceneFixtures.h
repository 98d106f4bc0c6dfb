#pragma once
// Small meshes and hand-made cell trees for the tree-object tests, and file helpers.
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxworld/KxWorld.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace scene_test {

/// Puts the vertices and triangles (three corners each) into the mesh arrays of `tree`.
inline void FillMesh(KxSceneKDTree& tree, const std::vector<KxVec3<float>>& vertices,
                     const std::vector<std::array<int, 3>>& triangles)
{
    tree.SetVCnt(static_cast<int>(vertices.size()));
    for (std::size_t i = 0; i < vertices.size(); ++i) tree.vertices[i] = vertices[i];
    tree.SetVICnt(4 * static_cast<int>(triangles.size()));
    for (std::size_t t = 0; t < triangles.size(); ++t)
        for (int c = 0; c < 4; ++c) tree.triIndices[4 * t + c] = c < 3 ? triangles[t][c] : 0;
    tree.triangleCount = static_cast<int>(triangles.size());
}

/// A grid of n x n unit squares in the plane z = x * 0.25 + y * 0.125, two triangles each:
/// no triangle lies in an axis plane.
inline void FillSlope(KxSceneKDTree& tree, int n)
{
    std::vector<KxVec3<float>> v;
    std::vector<std::array<int, 3>> t;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) v.push_back({float(x), float(y), 0.25f * float(x) + 0.125f * float(y)});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            t.push_back({a, b, d});
            t.push_back({a, d, c});
        }
    FillMesh(tree, v, t);
}

/// A leaf listing `triangles`, allocated as the builder allocates its cells.
inline void MakeLeaf(KDTreeCell& cell, const std::vector<int>& triangles, const TKxBox<float>& box)
{
    cell.children = nullptr;
    cell.count = static_cast<int>(triangles.size());
    cell.list = nullptr;
    if (cell.count) {
        cell.list = new int[triangles.size()];
        for (std::size_t i = 0; i < triangles.size(); ++i) cell.list[i] = triangles[i];
    }
    cell.box = box;
}

/// Splits `cell` at `split` on `axis`, the two children left as default leaves.
inline KDTreeCell* Split(KDTreeCell& cell, int axis, double split)
{
    cell.children = new KDTreeCell[2];
    cell.axis = axis;
    cell.split = split;
    return cell.children;
}

/// A cell tree that halves the box along x, y, z in turn down to `depth`, each leaf listing
/// every triangle whose box meets it (brute force in double precision).
inline void MakeGridCells(KDTreeCell& cell, const KxSceneKDTree& mesh, const TKxBox<double>& box, int depth)
{
    if (depth == 0) {
        std::vector<int> list;
        for (int t = 0; t < mesh.triangleCount; ++t) {
            TKxBox<double> own = TKxBox<double>::Empty();
            for (int c = 0; c < 3; ++c) own.Grow(mesh.vertices[mesh.triIndices[4 * t + c]]);
            bool meets = true;
            for (int a = 0; a < 3; ++a) meets = meets && own.min[a] <= box.max[a] && own.max[a] >= box.min[a];
            if (meets) list.push_back(t);
        }
        MakeLeaf(cell, list, box.As<float>());
        return;
    }
    int axis = depth % 3;
    double split = static_cast<double>(static_cast<float>(0.5 * (box.min[axis] + box.max[axis])));
    KDTreeCell* children = Split(cell, axis, split);
    TKxBox<double> left = box, right = box;
    left.max[axis] = split;
    right.min[axis] = split;
    MakeGridCells(children[0], mesh, left, depth - 1);
    MakeGridCells(children[1], mesh, right, depth - 1);
}

/// Runs the compact-tree transform of `tree` on the cell tree under `root` (which it frees),
/// as a build does after the builder.
inline KxSceneKDTree::BuildOutcome TransformCells(KxSceneKDTree& tree, KxWorld& world, KDTreeCell* root)
{
    tree.world = &world;
    tree.box = TKxBox<float>::Empty();
    for (int i = 0; i < tree.vertexCount; ++i) tree.box.Grow(tree.vertices[i]);
    KDTreeBuilder builder;
    builder.root = root;
    builder.mesh = &tree;
    builder.view = tree.BuilderView();
    tree.builder = &builder;
    KxSceneKDTree::BuildOutcome outcome = tree.Transform();
    tree.builder = nullptr;
    return outcome;
}

/// The grid cell tree of depth `depth` over the tree's own mesh, transformed.
inline KxSceneKDTree::BuildOutcome TransformGrid(KxSceneKDTree& tree, KxWorld& world, int depth)
{
    TKxBox<double> box = TKxBox<double>::Empty();
    for (int i = 0; i < tree.vertexCount; ++i) box.Grow(tree.vertices[i]);
    auto* root = new KDTreeCell;
    MakeGridCells(*root, tree, box, depth);
    return TransformCells(tree, world, root);
}

/// Bytes that the allocator has handed out and not had back.
inline std::size_t BytesInUse()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A file name in the test's working directory, removed when the object ends. The name
/// carries the test's own, since the tests of a folder run in parallel processes there.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const std::string& name)
        : path(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name)
    {
        std::remove(path.c_str());
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    const char* c_str() const { return path.c_str(); }
};

}  // namespace scene_test
