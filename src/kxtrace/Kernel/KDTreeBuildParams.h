#pragma once
// The tunable numbers of the kd-tree builder. The words are stored in this order, 112
// bytes, in the trailer of a `.kdf` file, so the layout is part of that format.
#include "kxtrace/common/Export.h"

class KxWParser;

/// The 28 build parameter words with their defaults.
struct KDTreeBuildParams {
    int maxObjectsInCell = 1;             ///< max_n_objects_in_cell: a cell this small may be a leaf
    int maxDepth = 50;                    ///< max_depth of the depth rule (raised by soft_depth_scale)
    int maxPlungeWithoutReduction = 6;    ///< successive splits whose larger child keeps every triangle
    float worstCostDelta = 0.3f;          ///< factor of the cost rule
    float minAreaRatio = 1e-6f;           ///< smallest cell area worth splitting, relative to the root
    float maxStructureSizeRatio = 0;      ///< target size of the tree per triangle, 0 = off
    float softAreaScale = 64.0f;          ///< divides the triangle count in the area rule, 0 = off
    float softDepthScale = 0;             ///< triangles per extra level of depth limit, 0 = off
    int softCostUpperSize = 150;          ///< count at which the cost rule's allowance stops growing
    int softCostLowerSize = 50;           ///< divisor of the count in the cost rule's allowance
    float spaceBias = 0.2f;               ///< spacebias: cost factor of a split with an empty side
    float delta = 0;                      ///< length added to every extent in area terms
    float minEmptyCellRatio = 0.125f;     ///< a thinner empty slab is not cut off
    float avgRecProcessing = 15.0f;       ///< AvgRecProcessing: cost of visiting a cell
    float avgTriProcessing = 19.0f;       ///< AvgTriProcessing: cost of testing a triangle
    int nbins = 127;                      ///< bins of the split sweep, 1..256
    int projectionsThreshold = 0;         ///< count from which the sweep uses unclipped extents
    int encouragePerfectSplits = 0;       ///< exempts splits that share no triangle from the cost rule
    int need3D = 0;                       ///< need_3D: no split planes on a cell's own faces
    int forcedExternalBox = 0;            ///< root-sized cells first cut off the empty space around them
    float nmetric = 1.0f;                 ///< exponent of triangle counts in the split cost
    float ametric = 1.0f;                 ///< exponent of areas in the split cost
    float reserved22 = 1.0f;              ///< stored, never read
    float reserved23 = 0;                 ///< read by the sweep as an integer mode, always 0
    float reserved24 = 0;
    float reserved25 = 0;
    int activeProjectionsThreshold = 0;   ///< word 16 as in effect for the current cell
    float revokeThreshold = -1.0f;        ///< revoke_threshold: undo a split below this gain; -1 never
};
static_assert(sizeof(KDTreeBuildParams) == 112);

/// Overrides the words from the parameter set. Each key is asked for plainly first; the key
/// under `prefix` (may be null) is taken when the plain one is missing or gives the value the
/// word already holds. revoke_threshold and projections_threshold ignore their value on
/// entry and fall back to -1 and 0. nbins is clamped to 1..kMaxBins, with a report. A value
/// that does not parse (or parses as NaN) counts as missing; nothing else fails.
KX_API void ReadBuildParameters(const KxWParser& parser, const char* prefix, KDTreeBuildParams& params);
/// Lists the record through report(): a blank line, then 22 "key = value;" lines (no delta,
/// no reserved words).
KX_API void PrintBuildParameters(const KDTreeBuildParams& params);

/// Random perturbations for parameter studies; nothing in the library calls them. Each draws
/// one rand() value r in 0..32767 and u = r / 32767 - 0.5.
/// value += (value + offset) * scale * u.
KX_API void JitterParameter(float& value, float scale, float offset);
/// The same on an int, truncated toward zero and kept within the int range.
KX_API void JitterParameter(int& value, float scale, float offset);
/// Scales a positive value in log space: value = exp(L + L * 0.5 * u) with L = log(value).
KX_API void JitterParameter(float& value);
