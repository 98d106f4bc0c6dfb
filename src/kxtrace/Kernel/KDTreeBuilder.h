#pragma once
#include <cfloat>
#include <cstddef>
#include <iosfwd>
#include <limits>
#include <vector>

#include "kxtrace/common/AlignedArray.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/common/Export.h"
#include "kxtrace/common/KxBox.h"
#include "kxtrace/Kernel/BuildProgress.h"
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/KDTreeBuildParams.h"
#include "kxtrace/Kernel/KDTreeCell.h"
#include "kxtrace/Kernel/StructureBound.h"

class KxSceneKDTree;
class KxWorld;
struct ForkBudget;
struct SubtreeLog;
struct SubtreeStart;

/// Outcome of the split search of one cell; each builder has its own, one search at a time.
struct SplitResult {
    double extent[3];           ///< the cell box's size per axis
    double centreCandidate[3];  ///< per axis the clipped triangle end nearest the centre; DBL_MAX none
    double nodeCost;            ///< cost of the cell as an inner node
    double leafCost;            ///< cost of the cell as a leaf
    double bestCost;            ///< cost of the best split so far; DBL_MAX none
    double splitPosition;       ///< the best split; on entry of a given-split search, the position
    int axis;                   ///< axis of the best split, -1 none
    int candidateIndex;         ///< the chosen candidate in the compacted list of that axis
    double boxMin[3], boxMax[3];
};

/// The sweep tables hold 258 candidate slots and 257 counts, so nbins is at most 256.
inline constexpr int kMaxBins = 256;

/// The working record of one build: the mesh being built, its world and parameters, the
/// split search's work fields and the intermediate cell tree.
class KDTreeBuilder {
public:
    KDTreeCell* root = nullptr;
    KxSceneKDTree* mesh = nullptr;  ///< the tree being built; the builder reads it only through `view`
    BuilderMesh view;               ///< the mesh's arrays, counts and box, set before BuildTree
    int quads = 0;  ///< bit 0: quads mode
    KxWorld* world = nullptr;
    KDTreeBuildParams params;
    TKxBox<float> tightBounds = TKxBox<float>::Empty();
    const int* triangleIndices = nullptr;
    AlignedIntArray* currentList = nullptr;
    // Work arrays of one split search, per listed triangle.
    int* leftIndex = nullptr;    ///< 3n: per axis the first candidate whose left side holds it
    int* rightIndex = nullptr;   ///< 3n: per axis the last candidate whose right side holds it
    double* extentLow = nullptr;   ///< n: the clipped extents of the axis being swept
    double* extentHigh = nullptr;
    /// 3n: the clipped extents of all swept axes, axis k from k n, when the search clipped
    /// them at once before sweeping; null when each sweep clips its own axis.
    const double* axesLow = nullptr;
    const double* axesHigh = nullptr;
    /// The storage behind the work arrays, kept from one search to the next and grown only
    /// when a cell needs more than any before: the root comes first, so the build allocates
    /// about once instead of once per cell.
    struct SearchStorage {
        kx::AlignedPtr<int> left, right;
        kx::AlignedPtr<double> low, high;
        std::size_t capacity = 0;        ///< triangles the side arrays hold (3 entries each)
        std::size_t extentCapacity = 0;  ///< entries of low and high: n, or 3n when clipped at once
    } searchStorage;
    /// count^nmetric of the split cost by (aligned) leaf count, formed once per count; NaN
    /// marks a count not met yet. Valid for the exponent countPowerExponent only.
    std::vector<float> countPowers;
    float countPowerExponent = std::numeric_limits<float>::quiet_NaN();
    int nLeft = 0, nRight = 0;
    int candidateCount = 0;  ///< compacted candidates of the last sweep that placed any
    int alignLeafCounts = 0;
    double candidatePosition[kMaxBins + 2];
    int boundaryCandidate[kMaxBins + 2];
    const char* modelName = nullptr;
    int leftCount[kMaxBins + 1];
    int rightCount[kMaxBins + 1];
    BuildProgress progress;  ///< state of the build under way, shared by all its cells
    SplitResult searchResult{};  ///< the split search of the cell under way
    /// Where this builder's leaf and split counts go: null, straight into the process
    /// statistics; else a log that the builder of the parent cell replays in tree order.
    SubtreeLog* log = nullptr;
    /// The threads the build may still put to work on subtrees; null keeps it on this one.
    ForkBudget* forks = nullptr;
    /// The limits on the size of the cell tree, set at the root for the mesh.
    StructureBound bound;
    /// A worker's place in cell order, as far as it is known; null for the builder that
    /// started the build.
    const SubtreeStart* start = nullptr;

    KDTreeBuilder() = default;
    KDTreeBuilder(const KDTreeBuilder&) = delete;
    KDTreeBuilder& operator=(const KDTreeBuilder&) = delete;
    ~KDTreeBuilder() { FreeBuilderTree(); }

    /// Runs the whole subdivision of `mesh` (set, with `params` and `quads`, by the caller)
    /// for the scene `name` (not null): prints the banner line, picks the parameter prefix,
    /// drops triangles with coinciding corners and grows the cell tree from `root`. The
    /// statistics are printed when the root splits. Running out of memory on any of the build's
    /// threads throws std::bad_alloc here, with the cells made so far left to FreeBuilderTree.
    void BuildTree(const char* name, KxWorld& world);
    /// Builds one cell and its subtree: decides between leaf and split and recurses. The
    /// call consumes the storage of `list` (not the array object). `box` is the cell,
    /// `plunge` the run of ancestors whose split kept every triangle on one side, `penalty`
    /// the forced-split penalty of the path, `emptyFlag` what an empty leaf stores. Returns
    /// the subtree cost, 0 for a root that splits. A cell never splits at depth kMaxTreeDepth.
    /// On an exception the cell is left as one that BuildCellTreeFree can release.
    float BuildCell(KDTreeCell* cell, const TKxBox<double>& box, AlignedIntArray* list, int depth, int plunge,
                    int number, KDTreeCell* parent, float penalty, int emptyFlag);
    /// Joins the build that `from` runs, to work on a part of it: takes its mesh, world,
    /// parameters, quads bit, scene name and root figures. Work arrays stay its own.
    void JoinBuildOf(const KDTreeBuilder& from);
    /// True for the builder that started the build, which sees its cells in the order of a
    /// build on one thread; false for a worker that builds one subtree.
    bool InCellOrder() const { return log == nullptr; }
    /// Counts a finished leaf in the statistics (see BuildStatistics::CountLeaf).
    void CountLeaf(char reason, int n, int contribution, int depth, float area, float volume);
    /// Counts a split in the statistics, revoked or not.
    void CountInnerNode();
    /// Releases the subtree below `cell` (child pairs, leaf lists), not the cell itself.
    void BuildCellTreeFree(KDTreeCell* cell);
    /// Releases the whole cell tree, the root cell included; root becomes null.
    KX_API void FreeBuilderTree();

    /// Makes the corner order of edge-connected triangles of the mesh consistent, so that their
    /// normals point to the same side: each connected part takes the side of its highest
    /// triangle, turned to face +z. With `box` (6 floats: min x, y, z, max x, y, z), triangles
    /// lying in its faces are turned to face into it. Returns 1; 0, with nothing changed, when
    /// a corner names no vertex of the mesh; 0 when a work table cannot be allocated (the mesh
    /// may then be partly reordered). A host sets only `mesh` first.
    KX_API int UnifyWinding(const float* box);

    /// The cheapest split of the cell's n triangles (currentList into triangleIndices).
    /// axis in: -1 for all axes or the one axis; out: the chosen axis or -1. With `given`,
    /// the split at `position` on `axis`, moved to the nearest candidate plane. On a split:
    /// the flags of every triangle's sides (each triangle on one side at least), the side
    /// counts and costRatio, the split's cost over the leaf's (negative: cheaper than a leaf);
    /// without one, only centreCandidates. Throws std::bad_alloc when the work arrays cannot be had.
    void FindBestSplit(const KxVec3<float>* vertices, int vertexCount, int n, const TKxBox<double>& box, int flatAxes,
                       int alignLeafCounts, int& axis, double& position, double centreCandidates[3],
                       unsigned char* leftFlags, unsigned char* rightFlags, int& nLeftOut, int& nRightOut,
                       float& costRatio, int given);
    /// The sweep of all three axes of a cell of n triangles, without a given split, on three
    /// threads at once, with the outcome of sweeping them in order. False, with nothing
    /// swept, for a small cell or when the build has no threads to spare.
    bool SweepAxesConcurrently(const KxVec3<float>* vertices, int vertexCount, int n, const TKxBox<double>& box,
                               int flatAxes);
    /// Evaluates one axis and keeps its best candidate in the result when it is cheaper than
    /// the result's (or always, with `given`); axis -1 initialises the result for the cell.
    /// An axis thinner than 1.19e-5, one without candidates, or one whose triangles do not all
    /// count on a side (reported) leaves the result as it was.
    SplitResult* SweepSplitDimension(int axis, const KDTreeBuildParams& p, const KxVec3<float>* vertices,
                                     int vertexCount, int n, const TKxBox<double>& box, int given, int flatAxes);
    /// The range on axis k of triangle currentList[i] clipped to the search's cell box, always
    /// within the cell's range and never narrower than the exact cut; also stored in
    /// extentLow[i], extentHigh[i]. `unclipped` takes the triangle's own range, clamped. A
    /// triangle that misses the cell gets the whole range. Ends nearer the cell centre than
    /// centreCandidate replace it.
    void ClippedTriangleExtent(int unclipped, double extent[2], const KxVec3<float>* vertices, int i, int k, int o1,
                               int o2, double& centreCandidate);
    /// The same ranges for every listed triangle on each axis with axes[k] set, into low and
    /// high at k n + i (each array holds 3n), with the centre candidates of those axes; each
    /// triangle's corners are read once for all its axes. The results equal the one-axis ones.
    void ClipToCellOnAxes(int unclipped, const KxVec3<float>* vertices, int n, const bool axes[3], double* low,
                          double* high);

    /// Faces of the cell covered by coplanar triangles (bit 2a min, 2a + 1 max).
    int FlatCellCoverage(const TKxBox<double>& box, AlignedIntArray& list);
    /// 1, 2, 3 when triangle list[i] lies in an x, y, z = const plane, else 0.
    int AxisAlignedTriangleClass(const AlignedIntArray& list, int i) const;
};

/// Throws a std::bad_alloc that says "memory allocation failure in Kernel\KxKDTreeBuilder @
/// LINE": the build that ran out of memory is refused, and the process goes on.
[[noreturn]] void BuilderAllocationFailure(int line);

/// Removes from the list the triangles whose area is practically zero for the length of their
/// longest edge, or whose records, formed from the corners scaled by 2^-scaleExponent, would
/// not be finite; keeps the order of the others and reports how many went. A list without
/// such triangles is left alone.
void ExcludeDegenerateTriangles(AlignedIntArray& list, MeshView mesh, int scaleExponent = 0);

/// Writes "(x,y,z)" with the stream's current number format; returns the stream.
std::ostream& WriteVec3(std::ostream& out, const KxVec3<float>& v);
