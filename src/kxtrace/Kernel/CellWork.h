#pragma once
// The working record of one cell of the subdivision and the steps that BuildCell calls on
// it, one group of rules each: preparation, split search, decision. Shared by the files of
// the cell subdivision only.
#include <cfloat>
#include <cstring>

#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"

namespace cells {

/// A cell extent at most this long counts as flat.
inline constexpr double kFlatExtent = 1.1920928955078125e-05;

/// One cell under way: what the call was given, the figures derived from its box, and the
/// decision taken so far.
struct CellWork {
    KDTreeCell& cell;
    const TKxBox<double>& box;
    AlignedIntArray& list;
    int depth, plunge, number;
    KDTreeCell* parent;
    float incomingPenalty;
    int incomingEmptyFlag;

    // Figures of the cell box, computed once.
    int n = 0;
    KxVec3<double> extent{};
    double maxExtent = 0;
    float area = 0;  ///< surface area, single precision
    float volume = 0;
    int flatCount = 0;
    int flatAxis = -1;
    float minArea = 0;

    // The decision.
    char reason = '+';
    char saved = '+';  ///< the reason before the quads-mode overrides
    bool occluderMark = false;
    float ownPenalty = 0;
    int nLeft = 0, nRight = 0;
    float costRatio = 0;  ///< starts at zero: a forced split may leave it unwritten
    double centre[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    bool plainSearch = false;  ///< the main search ran without a given plane
    bool faceSplit = false;
    int flatLeft = 0, flatRight = 0;

    bool Flat() const { return flatAxis >= 0; }
};

inline bool IsOneOf(char reason, const char* codes)
{
    return std::strchr(codes, reason) != nullptr;
}
inline bool QuadsMode(const KDTreeBuilder& b)
{
    return (b.quads & 1) != 0;
}
inline int LowestBit(int mask)
{
    return __builtin_ctz(static_cast<unsigned>(mask));
}

/// The plane of face bit i: the minimum of axis i / 2 for even i, its maximum for odd i.
inline double FacePosition(const TKxBox<double>& box, int i)
{
    return i % 2 == 0 ? box.min[i / 2] : box.max[i / 2];
}

/// How many extents of the box are flat.
inline int FlatCount(const TKxBox<double>& box)
{
    KxVec3<double> e = box.Extent();
    return (e.x <= kFlatExtent) + (e.y <= kFlatExtent) + (e.z <= kFlatExtent);
}

/// The child boxes below and above the split plane.
inline TKxBox<double> LeftBox(const TKxBox<double>& box, int axis, double split)
{
    TKxBox<double> left = box;
    left.max[axis] = split;
    return left;
}
inline TKxBox<double> RightBox(const TKxBox<double>& box, int axis, double split)
{
    TKxBox<double> right = box;
    right.min[axis] = split;
    return right;
}

/// Sets a parameter word for one search and restores it afterwards.
class ScopedParameter {
public:
    ScopedParameter(float& word, float value) : word_(word), saved_(word) { word_ = value; }
    ScopedParameter(const ScopedParameter&) = delete;
    ScopedParameter& operator=(const ScopedParameter&) = delete;
    ~ScopedParameter() { word_ = saved_; }

private:
    float& word_;
    float saved_;
};

/// The double box of one triangle's corners. Inline: the partition and the tight leaf box
/// take it for every triangle of every split cell.
inline TKxBox<double> TriangleBounds(MeshView mesh, int t)
{
    TKxBox<double> bounds = TKxBox<double>::Empty();
    for (int c = 0; c < 3; ++c) bounds.Grow(mesh.Corner(t, c));
    return bounds;
}

// Preparation (CellPreparation.cpp).
/// The figures of the cell box, in the precisions the rules compare them in.
void MeasureCell(CellWork& w);
/// Root setup: degenerate triangles, the per-build state, the parameters.
void PrepareRoot(KDTreeBuilder& b, CellWork& w);
/// Every cell: parameters in effect, tight box, inherited occluder axis, occluder analysis.
void PrepareCell(KDTreeBuilder& b, CellWork& w);

// Split search (CellSplitSearch.cpp).
/// One call of the split search with the cell's axis and split as given.
void RunSearch(KDTreeBuilder& b, CellWork& w, int given);
/// A fresh search over all axes, with one parameter word changed for its duration.
void SearchAllAxes(KDTreeBuilder& b, CellWork& w, float KDTreeBuildParams::*word, float value);
/// The search of the cell with its presets and retries, and the tight leaf box.
void SearchSplit(KDTreeBuilder& b, CellWork& w);

// Decision (CellDecision.cpp).
/// The steps after the termination rules, then the hard depth limit.
void Decide(KDTreeBuilder& b, CellWork& w);

}  // namespace cells
