#include "kxtrace/Kernel/CellTermination.h"

#include <algorithm>

namespace {

/// How many triangles per extra ten the area rule allows a smaller cell.
int AreaCountFactor(int n)
{
    return n / 10 + 1;
}

/// The area rule's allowance for crowded cells.
float AreaScale(int n, const KDTreeBuildParams& p)
{
    return p.softAreaScale != 0 ? static_cast<float>(n) / p.softAreaScale + 1.0f : 1.0f;
}

}  // namespace

char TerminationReason(const CellFigures& c, const KDTreeBuildParams& p)
{
    bool perfect = p.encouragePerfectSplits != 0 && c.nLeft + c.nRight == c.n;
    bool emptySide = c.nLeft == 0 || c.nRight == 0;
    // Two triangles that a forced split pushed down as far as one full penalty: the rules
    // that would stop them give way once, so that they can still be separated.
    bool lastChance = c.incomingPenalty == 1.0f && c.n == 2;

    // No split, or a cell (or child) that is flat in more than one axis.
    if (c.axis < 0) return 'f';
    if (c.flatCount > 1) return '1';
    if ((c.flatLeft > 1 || c.flatRight > 1) && c.costRatio > 0) return '1';

    // Cost: the allowance grows with the count up to soft_cost_upper_size.
    float allowance = static_cast<float>(std::min(c.n, p.softCostUpperSize)) / static_cast<float>(p.softCostLowerSize) *
                      p.worstCostDelta;
    if (c.costRatio > allowance && !perfect && !lastChance) return 'c';

    // Area: of the triangles' box when both sides get some, then of the cell.
    float scale = AreaScale(c.n, p);
    auto k = static_cast<float>(AreaCountFactor(c.n));
    if (c.nLeft > 0 && c.nRight > 0 && c.tightArea * k < c.minArea / scale) return 'a';
    if (c.area * k < c.minArea / scale && !emptySide && !lastChance) return 'a';

    // Children that keep everything, or few triangles.
    if (c.nLeft >= c.n && c.nRight >= c.n) return 's';
    if (c.n <= p.maxObjectsInCell && (!emptySide || c.costRatio > 0)) return 'n';

    // Depth, raised by the count; cuts of empty space are not stopped by it.
    float extraDepth = p.softDepthScale != 0 ? static_cast<float>(c.n) / p.softDepthScale : 0.0f;
    if (static_cast<float>(c.depth) >= static_cast<float>(p.maxDepth) + extraDepth && !emptySide && !lastChance)
        return 'd';

    // Too many splits in a row that reduced nothing.
    if (c.plunge >= p.maxPlungeWithoutReduction && std::max(c.nLeft, c.nRight) == c.n && !lastChance) return 'r';
    return '+';
}
