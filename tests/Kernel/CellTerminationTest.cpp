/*
 * Drives TerminationReason through a table of small changes to one baseline cell that would
 * otherwise be split. Each row takes a fresh baseline and default build parameters, applies its
 * change to them and compares the returned character. Since the baseline trips no rule, a letter
 * other than '+' comes from what the row changed.
 */
#include "kxtrace/Kernel/CellTermination.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A cell of 10 triangles at depth 3 whose best split is cheap and shares nothing: it stands.
CellFigures SplittableCell()
{
    CellFigures c;
    c.n = 10;
    c.axis = 0;
    c.nLeft = 6;
    c.nRight = 4;
    // A negative ratio passes the cost rule, so rows about other rules need not touch it.
    c.costRatio = -0.5f;
    c.tightArea = 10.0f;
    c.area = 12.0f;
    c.minArea = 1e-3f;
    // Equal to the maxDepth of 3 set in the "deep" rows, which shows that the limit already
    // applies at equality.
    c.depth = 3;
    return c;
}

// One row: `change` edits the cell and the parameters in place, and `reason` is the expected
// result, '+' when the split stands.
struct Case {
    const char* what;
    std::function<void(CellFigures&, KDTreeBuildParams&)> change;
    char reason;
};

// Each rule at its boundary, and the exceptions to them: perfect splits escape
// the cost rule, the last chance of two triangles at penalty 1 escapes cost, cell area,
// depth and reduction, and an empty side escapes cell area and depth.
TEST(CellTermination, EachRuleAtItsBoundary)
{
    // Some values keep a neighbouring rule out of the way. The costly flat child has ratio 0.01,
    // under the 0.06 allowance, so the answer is '1' and not 'c'. With 400 triangles an uncapped
    // allowance would be 400 / 50 * 0.3 = 2.4, so 0.91 yields 'c' only because of the cap.
    const Case cases[] = {
        {"split stands", [](CellFigures&, KDTreeBuildParams&) {}, '+'},
        {"no split", [](CellFigures& c, KDTreeBuildParams&) { c.axis = -1; }, 'f'},
        {"flat in two axes", [](CellFigures& c, KDTreeBuildParams&) { c.flatCount = 2; }, '1'},
        {"flat child, costly", [](CellFigures& c, KDTreeBuildParams&) { c.flatLeft = 2, c.costRatio = 0.01f; }, '1'},
        {"flat child, cheap", [](CellFigures& c, KDTreeBuildParams&) { c.flatRight = 2; }, '+'},
        // Allowance for 10 triangles: 10 / 50 * 0.3 = 0.06.
        {"cost above allowance", [](CellFigures& c, KDTreeBuildParams&) { c.costRatio = 0.07f; }, 'c'},
        {"cost at allowance", [](CellFigures& c, KDTreeBuildParams&) { c.costRatio = 0.059f; }, '+'},
        {"cost, perfect split",
         [](CellFigures& c, KDTreeBuildParams& p) { c.costRatio = 0.07f, p.encouragePerfectSplits = 1; }, '+'},
        {"cost, last chance",
         [](CellFigures& c, KDTreeBuildParams&) {
             // One triangle per child keeps the counts consistent with n = 2 and avoids the rule
             // against children that keep all.
             c.costRatio = 0.5f, c.n = 2, c.nLeft = c.nRight = 1, c.incomingPenalty = 1;
         },
         '+'},
        {"cost capped at upper size",
         [](CellFigures& c, KDTreeBuildParams&) { c.n = 400, c.nLeft = 300, c.nRight = 300, c.costRatio = 0.91f; },
         'c'},
        // Area: k = 2 and s = 10 / 64 + 1, so tight area * 2 < minArea / 1.15625.
        {"tight box too small", [](CellFigures& c, KDTreeBuildParams&) { c.tightArea = 1e-4f, c.minArea = 0.3f; }, 'a'},
        {"tight box, one side empty",
         [](CellFigures& c, KDTreeBuildParams&) { c.tightArea = 1e-4f, c.minArea = 1.0f, c.nRight = 0; }, '+'},
        {"cell too small", [](CellFigures& c, KDTreeBuildParams&) { c.area = 1e-4f, c.minArea = 0.3f; }, 'a'},
        {"cell too small, empty side",
         [](CellFigures& c, KDTreeBuildParams&) { c.area = 1e-4f, c.minArea = 0.3f, c.nLeft = 0, c.nRight = 10; }, '+'},
        {"children keep all", [](CellFigures& c, KDTreeBuildParams&) { c.nLeft = c.nRight = 10; }, 's'},
        {"few triangles", [](CellFigures&, KDTreeBuildParams& p) { p.maxObjectsInCell = 10; }, 'n'},
        {"few triangles, empty cut",
         [](CellFigures& c, KDTreeBuildParams& p) { p.maxObjectsInCell = 10, c.nLeft = 0, c.nRight = 10; }, '+'},
        {"deep", [](CellFigures&, KDTreeBuildParams& p) { p.maxDepth = 3; }, 'd'},
        {"deep, raised by count", [](CellFigures&, KDTreeBuildParams& p) { p.maxDepth = 3, p.softDepthScale = 5; },
         '+'},
        {"deep, empty cut", [](CellFigures& c, KDTreeBuildParams& p) { p.maxDepth = 3, c.nLeft = 0, c.nRight = 10; },
         '+'},
        {"no reduction", [](CellFigures& c, KDTreeBuildParams&) { c.plunge = 6, c.nLeft = 10, c.nRight = 2; }, 'r'},
        {"no reduction, last chance",
         [](CellFigures& c, KDTreeBuildParams&) {
             // The left child keeps both triangles, so nothing is reduced, as in the row above;
             // nRight stays at 1 because 2 would make both children keep all.
             c.n = 2, c.nLeft = 2, c.nRight = 1, c.plunge = 6, c.incomingPenalty = 1;
         },
         '+'},
    };
    for (const Case& k : cases) {
        // Built anew for each row, so no change leaks into the next.
        CellFigures c = SplittableCell();
        KDTreeBuildParams p;
        k.change(c, p);
        // A failed expectation does not stop the loop, so `what` tells which rows failed.
        EXPECT_EQ(TerminationReason(c, p), k.reason) << k.what;
    }
}

}  // namespace
