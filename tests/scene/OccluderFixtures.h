#pragma once
// Small hand-made meshes and cell trees for the occluder, dump and mesh-utility tests.
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "kxtrace/common/KxBox.h"
#include "kxtrace/Kernel/KDTreeCell.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace kxtest {

/// A mesh whose arrays the test owns. Equal positions share one vertex, so that shared
/// edges are shared by index as well as by position.
class TestMesh {
public:
    KxSceneKDTree tree;

    int Vertex(const KxVec3f& p)
    {
        for (std::size_t i = 0; i < vertices_.size(); ++i)
            if (vertices_[i] == p) return static_cast<int>(i);
        vertices_.push_back(p);
        Attach();
        return static_cast<int>(vertices_.size()) - 1;
    }

    /// Adds the triangle (a, b, c) and returns its index.
    int Triangle(const KxVec3f& a, const KxVec3f& b, const KxVec3f& c)
    {
        int ia = Vertex(a), ib = Vertex(b), ic = Vertex(c);
        indices_.insert(indices_.end(), {ia, ib, ic, 0});
        Attach();
        return tree.triangleCount - 1;
    }

    /// Adds a triangle by vertex indices, repeats allowed.
    int TriangleByIndex(int a, int b, int c)
    {
        indices_.insert(indices_.end(), {a, b, c, 0});
        Attach();
        return tree.triangleCount - 1;
    }

    /// The triangle's corner positions.
    std::array<KxVec3f, 3> Corners(int t) const
    {
        const int* i = tree.triIndices + 4 * t;
        return {tree.vertices[i[0]], tree.vertices[i[1]], tree.vertices[i[2]]};
    }

    ~TestMesh()
    {
        // The arrays are ours, not the mesh's.
        tree.vertices = nullptr;
        tree.triIndices = nullptr;
    }

private:
    void Attach()
    {
        tree.vertices = vertices_.data();
        tree.vertexCount = static_cast<int>(vertices_.size());
        tree.triIndices = indices_.data();
        tree.triIndexCount = static_cast<int>(indices_.size());
        tree.triangleCount = static_cast<int>(indices_.size() / 4);
    }

    std::vector<KxVec3f> vertices_;
    std::vector<int> indices_;
};

/// A cell tree built by hand; the test owns every pair and list.
class CellTree {
public:
    KDTreeCell root;

    /// Splits `cell` and returns its two children (below, above).
    KDTreeCell* Split(KDTreeCell& cell, int axis, double at)
    {
        pairs_.push_back(std::make_unique<KDTreeCell[]>(2));
        cell.children = pairs_.back().get();
        cell.axis = axis;
        cell.split = at;
        return cell.children;
    }

    /// Makes `cell` a leaf of the listed triangles, with the box its header stores.
    void Leaf(KDTreeCell& cell, std::vector<int> triangles, const KxBoxf& box)
    {
        lists_.push_back(std::move(triangles));
        cell.children = nullptr;
        cell.count = static_cast<int>(lists_.back().size());
        cell.list = lists_.back().empty() ? nullptr : lists_.back().data();
        cell.box = box;
    }

    /// Makes `cell` a flat occluder leaf that stands for `count` triangles.
    void OccluderLeaf(KDTreeCell& cell, int flatAxis, int count, const KxBoxf& box)
    {
        cell.children = nullptr;
        cell.count = count;
        cell.list = nullptr;
        cell.occluderAxis = flatAxis;
        cell.box = box;
    }

private:
    std::deque<std::unique_ptr<KDTreeCell[]>> pairs_;
    std::deque<std::vector<int>> lists_;
};

/// A square wall x = 5 across the cell [0,10]^3 with a square hole [4,6]^2 in (y, z), as eight
/// triangles whose hole edge is each triangle's last edge. `twins` adds each triangle again
/// with the opposite winding, whose hole edge is its last edge as well. Returns the triangles.
inline std::vector<int> HoledWall(TestMesh& m, bool twins)
{
    const float o[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const float h[4][2] = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
    auto p = [](const float (&q)[2]) { return KxVec3f{5, q[0], q[1]}; };
    std::vector<int> list;
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        const KxVec3f tris[2][3] = {{p(o[i]), p(o[j]), p(h[j])}, {p(h[i]), p(o[i]), p(h[j])}};
        for (const auto& t : tris) {
            list.push_back(m.Triangle(t[0], t[1], t[2]));
            if (twins) list.push_back(m.Triangle(t[2], t[1], t[0]));
        }
    }
    return list;
}

inline KxBoxf Box(float x0, float y0, float z0, float x1, float y1, float z1) { return {{x0, y0, z0}, {x1, y1, z1}}; }

}  // namespace kxtest
