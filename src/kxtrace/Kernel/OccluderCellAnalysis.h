#pragma once
// Finds the cells that can stand for their triangles as one rectangle occluder: flat cells
// whose face is covered by coplanar triangles of one material with one consistent texture
// mapping.
#include "kxtrace/common/AlignedArray.h"
#include "kxtrace/common/KxBox.h"

class KDTreeBuilder;
struct KDTreeCell;

/// One cell as the analysis sees it during the cell's preparation.
struct OccluderCandidate {
    KDTreeCell& cell;           ///< its occluderAxis holds the inherited axis (or -1) on entry
    const TKxBox<double>& box;  ///< the cell box
    int flatAxis;               ///< 2, 1, 0 for a cell of zero extent in z, y, x; -1 otherwise
    const KDTreeCell* parent;   ///< null at the root
    AlignedIntArray& list;      ///< the cell's triangles; may come back shorter
    float area;                 ///< the cell's surface area, for the diagnostics
    int number;                 ///< the cell's sequence number
};

/// Coverage first: sets the cell's faceMask and occluderAxis (inherited from the parent, or
/// found by the flat-cell coverage, which also drops the triangles that play no part in a
/// covered flat cell). Then, in quads mode only, decides whether a cell with an occluder axis
/// is marked: its triangles share one material and map its texture consistently. A marked
/// cell gets materialKey, texRect and texSwap (and, when textured, buildId and
/// secondTriangle). Returns the mark. World data is read defensively: a null material is a
/// material without texture, a texture without an image is no texture, and texture indices
/// that are missing or out of range mean no texture data.
bool AnalyseOccluderCell(KDTreeBuilder& builder, const OccluderCandidate& candidate);
