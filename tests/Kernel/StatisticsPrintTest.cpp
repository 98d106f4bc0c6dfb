#include "kxtrace/Kernel/BuildStatistics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// A root split once into an empty leaf and a leaf of three triangles, the empty one holding
// half the root volume: the printout, byte for byte.
TEST(StatisticsPrint, OneSplitIntoAnEmptyLeafAndThreeTriangles)
{
    BuildStatistics s;
    s.innerNodes = 1;
    s.CountLeaf('0', 0, 0, 1, 4.0f, 0.5f);
    s.CountLeaf('c', 3, 3, 1, 4.0f, 0.5f);
    std::ostringstream out;
    s.PrintBuildStatistics(out);
    EXPECT_EQ(out.str(),
              "\n"
              "# of internal nodes =\t1\n"
              "# of non-empty leafs=\t1\n"
              "# of empty leafs    =\t1\n"
              "<non-0 leaf size>   =\t3.000000\n"
              "<non-0 area-w size> =\t3.000000\n"
              "Average leaf depth  =\t1.000000\n"
              "Maximum leaf depth  =\t1\n"
              "empty/total volume  =\t0.500000\n"
              "max empty/total v   =\t0.500000\n"
              "Stat:\t\t#\t<Size>\t\tMaximum\n"
              "empty    \t1\t0.000000\t0\n"
              "cost     \t1\t3.000000\t3\n"
              "\n");
}

// Rows come in character order, each reason once with its mean and maximum; a code the
// table does not know is labelled "?". An occluder leaf contributes one entry.
TEST(StatisticsPrint, RowsInCodeOrderWithMeansAndMaxima)
{
    BuildStatistics s;
    s.CountLeaf('v', 8, 8, 3, 1.0f, 0);
    s.CountLeaf('n', 1, 1, 2, 1.0f, 0);
    s.CountLeaf('o', 6, 1, 4, 2.0f, 0);
    s.CountLeaf('n', 2, 2, 5, 1.0f, 0);
    s.CountLeaf('x', 4, 4, 1, 1.0f, 0);
    EXPECT_EQ(s.leafEntries, 8 + 1 + 1 + 2 + 4);
    EXPECT_FLOAT_EQ(s.sizeAreaSum, 8 + 1 + 2 + 2 + 4);
    EXPECT_FLOAT_EQ(s.areaSum, 6);
    EXPECT_EQ(s.maxDepth, 5);
    std::ostringstream out;
    s.PrintBuildStatistics(out);
    std::string text = out.str();
    std::string table = text.substr(text.find("Maximum\n") + 8);
    EXPECT_EQ(table,
              "number   \t2\t1.500000\t2\n"
              "occluded \t1\t6.000000\t6\n"
              "revoked  \t1\t8.000000\t8\n"
              "?\t1\t4.000000\t4\n"
              "\n");
}

// The print formats locally: the host's stream keeps its own notation and precision.
TEST(StatisticsPrint, LeavesTheStreamFormatAsItWas)
{
    BuildStatistics s;
    s.CountLeaf('n', 1, 1, 1, 1.0f, 0);
    std::ostringstream out;
    out.precision(3);
    s.PrintBuildStatistics(out);
    EXPECT_NE(out.str().find("<non-0 leaf size>   =\t1.000\n"), std::string::npos);
    out.str("");
    out << 0.5 << " " << 2.0;
    EXPECT_EQ(out.str(), "0.5 2");
}

TEST(StatisticsPrint, EveryKnownCodeHasANineCharacterLabel)
{
    for (char c : std::string("01abcdefnoprsuv")) EXPECT_EQ(std::string(LeafReasonLabel(c)).size(), 9u) << c;
    EXPECT_STREQ(LeafReasonLabel('+'), "?");
}

}  // namespace
