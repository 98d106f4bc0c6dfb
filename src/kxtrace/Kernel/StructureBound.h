#pragma once
// The memory a build may give its cell tree. Triangles that overlap in one plane make every
// split keep most of them on both sides, and the default rules then go on cutting cells far
// smaller than any ray would need, each listing almost all triangles again: the tree grows
// with the square of the triangle count or worse, until the machine runs out. Ordinary
// meshes need well under a kilobyte per triangle; the bound lies far above what they make,
// so their trees never meet it.
#include <algorithm>

#include "kxtrace/Kernel/BuildProgress.h"
#include "kxtrace/Kernel/KDTreeCell.h"

/// Limits on a build's cell tree, in proportion to the triangle count and in absolute terms.
/// Past the first, more cells or more leaf references per triangle than any ordinary mesh
/// needs, or half of what the node block can address, the build steers its size with the
/// structure-size correction; past the last, where the cell tree holds too many bytes or
/// one more split could carry the node block past its 32-bit offsets, it splits no more.
struct StructureBound {
    /// Ordinary meshes make 3 to 8 cells and put 3 to 5 references in leaves per triangle.
    static constexpr int kCellsPerTriangle = 32;
    static constexpr int kReferencesPerTriangle = 64;
    /// Tree bytes per triangle (cells and leaf references) where splitting stops.
    static constexpr double kStopBytesPerTriangle = 16384;
    /// Small meshes are bounded as if they had this many triangles.
    static constexpr int kFewestTriangles = 1024;
    /// The cells per triangle that the correction steers towards once it takes over.
    static constexpr float kCorrectedSizeRatio = 4;
    /// Every node of the block reaches its child pair and its leaf items by a byte offset of
    /// 31 bits, and the block's sizes are stored as ints: the whole block stays within this.
    static constexpr double kBlockBytes = 2147483647.0;

    long long correctCells = 0;
    long long correctReferences = 0;
    double stopBytes = 0;

    static StructureBound For(int triangles)
    {
        long long t = std::max(triangles, kFewestTriangles);
        return {kCellsPerTriangle * t, kReferencesPerTriangle * t, kStopBytesPerTriangle * static_cast<double>(t)};
    }
    /// The most bytes that the node block of a tree of that many cells and leaf references
    /// can take: a node per cell, a plane record per inner cell and a leaf header per leaf
    /// (a full binary tree of c cells has (c + 1) / 2 leaves), and the references.
    static double BlockBytes(long long cells, long long references)
    {
        double c = static_cast<double>(cells);
        return 16 + 8 * c + 32 * (c - 1) / 2 + 56 * (c + 1) / 2 + 4 * static_cast<double>(references);
    }
    /// A tree of that many cells and leaf references calls for the correction.
    bool Outgrown(long long cells, long long references) const
    {
        return cells > correctCells || references > correctReferences ||
               BlockBytes(cells, references) > kBlockBytes / 2;
    }
    /// The node block that the tree would need at most if the cell of n triangles under way
    /// split, every triangle of it going to both sides, and every cell not yet finished
    /// became a leaf of all its triangles.
    static double BlockBytesAfterSplit(const BuildProgress& p, int n)
    {
        return BlockBytes(static_cast<long long>(p.cellsDone) + 2,
                          p.leafReferences + p.refsToDo + 2 * static_cast<long long>(n));
    }
};

/// The bytes of the cell tree that a build holds: every cell made and every triangle
/// reference put in a leaf, also those a revoked split has freed again, so that the figure
/// only grows and does not depend on the order of release.
inline double StructureBytes(const BuildProgress& p)
{
    return static_cast<double>(p.cellsDone) * sizeof(KDTreeCell) +
           static_cast<double>(p.leafReferences) * sizeof(int);
}
