#pragma once
// The termination rules of the cell subdivision: after the split search, they decide whether
// the best split found is worth making or the cell ends as a leaf, and why.
#include "kxtrace/Kernel/KDTreeBuildParams.h"

/// What the termination rules know of one cell and its best split.
struct CellFigures {
    int n = 0;                        ///< triangles in the cell
    int axis = -1;                    ///< axis of the best split, -1 when none was found
    int nLeft = 0, nRight = 0;        ///< triangles on either side of it
    float costRatio = 0;              ///< split cost relative to the leaf cost; negative: split is cheaper
    int flatCount = 0;                ///< extents of the cell that are practically zero
    int flatLeft = 0, flatRight = 0;  ///< the same for the two child boxes
    float tightArea = 0;              ///< surface area of the box of the cell's triangles
    float area = 0;                   ///< surface area of the cell
    float minArea = 0;                ///< smallest cell area worth splitting
    float incomingPenalty = 0;        ///< forced-split penalty accumulated on the path
    int depth = 0;
    int plunge = 0;  ///< ancestors in a row whose split kept every triangle on one side
};

/// The leaf reason of the first termination rule that applies ('f' no split, '1' flat,
/// 'c' cost, 'a' area, 's' equal children, 'n' few triangles, 'd' depth, 'r' no reduction),
/// or '+' when the split stands. Pure: reads the figures and the parameter words only.
char TerminationReason(const CellFigures& cell, const KDTreeBuildParams& params);
