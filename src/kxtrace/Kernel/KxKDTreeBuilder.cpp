// The builder's entry: the root list and cell, and the release of the cell tree.
#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iostream>
#include <new>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/BuilderScale.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/Kernel/MeshCorners.h"
#include "kxtrace/Kernel/SubtreeFork.h"

namespace {

/// A triangle whose corners do not all differ spans no area and never enters the tree.
bool HasCoincidingCorners(const TriangleCorners& t)
{
    return t.p[0] == t.p[1] || t.p[0] == t.p[2] || t.p[1] == t.p[2];
}

/// The largest |(A - B) x (A - C)|^2 that still counts as no area at all, for a triangle
/// whose longest edge is one unit long; it scales with the fourth power of that edge, so that
/// a triangle's verdict does not depend on the units of its mesh.
constexpr double kDegenerateNormalSquare = 1.4210854715202003e-20;

/// A triangle that spans no area for its own size, or whose normal, at the mesh's own scale
/// (the corners' times 2^-2 scaleExponent), is too small for the reciprocal that its record
/// holds to be a float.
bool IsDegenerate(const TriangleCorners& t, int scaleExponent)
{
    KxVec3<float> c = t.Normal();
    float largest = std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
    if (!std::isfinite(1.0f / std::ldexp(largest, -2 * scaleExponent))) return true;
    double edge = 0;
    for (int i = 0; i < 3; ++i) {
        const KxVec3<double> d = t.p[i].As<double>() - t.p[(i + 1) % 3].As<double>();
        edge = std::max(edge, Dot(d, d));
    }
    const KxVec3<double> n = c.As<double>();
    return Dot(n, n) <= kDegenerateNormalSquare * edge * edge;
}

/// Line of the allocation failure exit when the root cell cannot be had (a cell record, like
/// the child pairs).
constexpr int kCellAllocationLine = 2602;

/// The lists that worker threads freed stay in their own allocator arenas, where the
/// conversion of the cell tree, on this thread, cannot reuse them: give them back instead.
void ReturnWorkerMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace

std::ostream& WriteVec3(std::ostream& out, const KxVec3<float>& v)
{
    return out << "(" << v.x << "," << v.y << "," << v.z << ")";
}

void ExcludeDegenerateTriangles(AlignedIntArray& list, MeshView mesh, int scaleExponent)
{
    // Mark: the single-precision normal against the triangle's own longest edge.
    int removed = 0;
    for (int& t : list) {
        if (IsDegenerate(TriangleCorners(mesh, t), scaleExponent)) {
            t = -1;
            ++removed;
        }
    }
    if (removed == 0) return;

    // Compact, keeping the order of the triangles that stay.
    report("Excluded %i degenerative triangles\n", removed);
    int kept = 0;
    for (int t : list)
        if (t != -1) list[kept++] = t;
    list.count = kept;
}

void KDTreeBuilder::BuildTree(const char* name, KxWorld& buildWorld)
{
    // Banner, in the host's own number format.
    ReadyStandardStreams();
    std::cout << " KxKDTree:Building Tree : " << view.triangleCount << " tri, bounds = "
              << "(";
    WriteVec3(std::cout, view.box.min) << ",";
    WriteVec3(std::cout, view.box.max) << ")" << std::endl;

    // A scene name with an extension is a file name: the model profile names the prefix.
    modelName = std::strchr(name, '.') ? buildWorld.parser.GetString("model", "profile") : name;

    // Root list: every triangle whose corners all differ.
    AlignedIntArray list;
    list.resize(view.triangleCount);
    list.count = 0;
    for (int t = 0; t < view.triangleCount; ++t)
        if (!HasCoincidingCorners(TriangleCorners(view, t))) list.push_back(t);
    if (list.count == 0) list.clear();

    // The builder's own scale, at which its lengths and areas suit the scene.
    const int exponent = BuilderScaleExponent(view.box);
    const ScaledBuilderMesh scaled(view, exponent);
    const BuilderMesh plain = view;
    view = scaled.View();

    // Root cell, over the scene box.
    FreeBuilderTree();
    root = new (std::nothrow) KDTreeCell;
    if (!root) BuilderAllocationFailure(kCellAllocationLine);
    InitCells(root, 1);
    root->MetaValue() = -1.0f;
    world = &buildWorld;
    ForkBudget budget;
    budget.limit = BuildThreadLimit();
    forks = &budget;
    // However the build ends, its workers are done by now and their memory goes back, and the
    // builder sees the mesh at its own scale again rather than the scaled copy that ends here.
    struct EndOfBuild {
        KDTreeBuilder& b;
        const BuilderMesh& plain;
        ~EndOfBuild()
        {
            b.view = plain;
            b.forks = nullptr;
            b.progress.goesLeft.reset();
            b.progress.goesRight.reset();
            ReturnWorkerMemory();
        }
    } end{*this, plain};
    BuildCell(root, view.box.As<double>(), &list, 0, 0, 0, nullptr, 0.0f, 0);
    ScaleCellTree(root, -exponent);

    // The root's list and the side flags end with the build (also when the root is a leaf).
    list.clear();
}

void KDTreeBuilder::JoinBuildOf(const KDTreeBuilder& from)
{
    mesh = from.mesh;
    view = from.view;
    quads = from.quads;
    world = from.world;
    params = from.params;
    triangleIndices = from.triangleIndices;
    modelName = from.modelName;
    alignLeafCounts = from.alignLeafCounts;
    progress.rootVolume = from.progress.rootVolume;
    progress.rootArea = from.progress.rootArea;
    forks = from.forks;
    bound = from.bound;
}

void KDTreeBuilder::CountLeaf(char reason, int n, int contribution, int depth, float area, float volume)
{
    if (log)
        log->counts.CountLeaf(reason, n, contribution, depth, area, volume, &log->terms);
    else
        BuilderProcess().statistics.CountLeaf(reason, n, contribution, depth, area, volume);
}

void KDTreeBuilder::CountInnerNode()
{
    (log ? log->counts : BuilderProcess().statistics).innerNodes += 1;
}

void KDTreeBuilder::BuildCellTreeFree(KDTreeCell* cell)
{
    if (cell->IsLeaf()) {
        // Occluder leaves and empty leaves own no list.
        if (cell->count != 0 && cell->occluderAxis == -1) delete[] cell->list;
        cell->list = nullptr;
        return;
    }
    BuildCellTreeFree(&cell->children[0]);
    BuildCellTreeFree(&cell->children[1]);
    delete[] cell->children;
    cell->children = nullptr;
}

void KDTreeBuilder::FreeBuilderTree()
{
    if (!root) return;
    BuildCellTreeFree(root);
    delete root;
    root = nullptr;
}
