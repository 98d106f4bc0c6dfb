/*
 * Turns "key=value" strings into a parser, lets ReadBuildParameters fill a KDTreeBuildParams from
 * it, and compares single words of the result with expected values. Most tests start from
 * default-constructed parameters, so a word that no setting reaches shows its default. The listing
 * and jitter tests skip the parser and call their functions on values set by hand.
 */
#include "kxtrace/Kernel/KDTreeBuildParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kxworld/KxWParser.h"

namespace {

KxWParser Settings(const std::vector<std::string>& settings)
{
    KxWParser parser;
    for (const std::string& s : settings) parser.AddSetting(s);
    return parser;
}

// The parameters start from their defaults, so expectations for absent or unusable settings are
// the defaults themselves. The prefix is passed without its dot and may be null.
KDTreeBuildParams Read(const std::vector<std::string>& settings, const char* prefix = "room")
{
    KDTreeBuildParams params;
    ReadBuildParameters(Settings(settings), prefix, params);
    return params;
}

// A plain key wins unless it is missing or repeats the word's value; then the prefixed key.
TEST(BuildParameters, PlainKeyWinsUnlessItRepeatsTheCurrentValue)
{
    struct Case {
        std::vector<std::string> settings;
        int nbins;
        float spaceBias;
    };
    // In the third row nbins=127 equals the default, so it counts as not given and room.nbins=32
    // is taken. In the last two rows junk does not parse: the prefixed key gets its turn, and
    // where that is nan the default 0.2 stays.
    const Case cases[] = {
        {{}, 127, 0.2f},
        {{"nbins=64", "room.nbins=32", "spacebias=0.5", "room.spacebias=0.7"}, 64, 0.5f},
        {{"nbins=127", "room.nbins=32", "spacebias=0.2", "room.spacebias=0.7"}, 32, 0.7f},
        {{"room.nbins=32", "room.spacebias=0.7"}, 32, 0.7f},
        {{"other.nbins=32", "spacebias=junk", "room.spacebias=nan"}, 127, 0.2f},
        {{"spacebias=junk", "room.spacebias=0.9"}, 127, 0.9f},
    };
    for (const Case& c : cases) {
        KDTreeBuildParams p = Read(c.settings);
        EXPECT_EQ(p.nbins, c.nbins) << c.settings.size();
        EXPECT_EQ(p.spaceBias, c.spaceBias) << c.settings.size();
    }
}

// Every key reaches its own word (a swapped pair of words would pass the case table above).
TEST(BuildParameters, EachKeySetsItsWord)
{
    // The values differ from the defaults printed by the listing test, so a key that is ignored
    // fails here too.
    KDTreeBuildParams p =
        Read({"delta=0.5", "worst_cost_delta=0.25", "min_area_ratio=2e-6", "max_n_objects_in_cell=3", "max_depth=40",
              "max_structure_size_ratio=4", "nmetric=1.5", "ametric=0.75", "minEmptyCellRatio=0.25",
              "AvgRecProcessing=12", "AvgTriProcessing=21", "encourage_perfect_splits=1", "need_3D=1",
              "forced_external_box=1", "max_plunge_without_reduction=9", "soft_area_scale=32", "soft_depth_scale=100",
              "soft_cost_upper_size=200", "soft_cost_lower_size=25"});
    EXPECT_EQ(p.delta, 0.5f);
    EXPECT_EQ(p.worstCostDelta, 0.25f);
    EXPECT_EQ(p.minAreaRatio, 2e-6f);
    EXPECT_EQ(p.maxObjectsInCell, 3);
    EXPECT_EQ(p.maxDepth, 40);
    EXPECT_EQ(p.maxStructureSizeRatio, 4.0f);
    EXPECT_EQ(p.nmetric, 1.5f);
    EXPECT_EQ(p.ametric, 0.75f);
    EXPECT_EQ(p.minEmptyCellRatio, 0.25f);
    EXPECT_EQ(p.avgRecProcessing, 12.0f);
    EXPECT_EQ(p.avgTriProcessing, 21.0f);
    EXPECT_EQ(p.encouragePerfectSplits, 1);
    EXPECT_EQ(p.need3D, 1);
    EXPECT_EQ(p.forcedExternalBox, 1);
    EXPECT_EQ(p.maxPlungeWithoutReduction, 9);
    EXPECT_EQ(p.softAreaScale, 32.0f);
    EXPECT_EQ(p.softDepthScale, 100.0f);
    EXPECT_EQ(p.softCostUpperSize, 200);
    EXPECT_EQ(p.softCostLowerSize, 25);
}

// revoke_threshold and projections_threshold forget the value on entry and have fallbacks.
TEST(BuildParameters, ThresholdsFallBackRegardlessOfTheWord)
{
    struct Case {
        std::vector<std::string> settings;
        float revoke;
        int projections;
    };
    // In the second row the plain keys repeat the fallbacks -1 and 0, not the 3 and 9 held on
    // entry, and still give way to the prefixed keys. The reset therefore has to come before the
    // comparison.
    const Case cases[] = {
        {{}, -1.0f, 0},
        {{"revoke_threshold=-1", "room.revoke_threshold=5", "projections_threshold=0",
          "room.projections_threshold=300"},
         5.0f,
         300},
        {{"revoke_threshold=2", "room.revoke_threshold=5", "projections_threshold=7", "room.projections_threshold=300"},
         2.0f,
         7},
        {{"room.projections_threshold=0"}, -1.0f, 0},
    };
    for (const Case& c : cases) {
        KDTreeBuildParams p;
        // Neither 3 nor 9 is expected in any row, so a value that survives from entry is noticed.
        p.revokeThreshold = 3.0f;
        p.projectionsThreshold = 9;
        ReadBuildParameters(Settings(c.settings), "room", p);
        EXPECT_EQ(p.revokeThreshold, c.revoke);
        EXPECT_EQ(p.projectionsThreshold, c.projections);
    }
}

TEST(BuildParameters, BinCountIsClampedToTheSweepTables)
{
    // The range is 1 to 256 with both ends allowed: 0 and -5 rise to 1, 1000 drops to 256.
    EXPECT_EQ(Read({"nbins=0"}).nbins, 1);
    EXPECT_EQ(Read({"nbins=-5"}).nbins, 1);
    EXPECT_EQ(Read({"nbins=1000"}).nbins, 256);
    EXPECT_EQ(Read({"nbins=256"}).nbins, 256);
    // Without a prefix the plain key is still read.
    EXPECT_EQ(Read({"nbins=64"}, nullptr).nbins, 64);
}

TEST(BuildParameters, ListingOfTheDefaults)
{
    KDTreeBuildParams defaults;
    // ReadBuildParameters, which supplies the -1 fallback, does not run here, so the word is set
    // by hand.
    defaults.revokeThreshold = -1.0f;
    testing::internal::CaptureStdout();
    PrintBuildParameters(defaults);
    std::string text = testing::internal::GetCapturedStdout();
    // The whole text is compared, so key order, the leading blank line and number formats such as
    // 1e-06 all matter.
    const char* expected =
        "\n"
        "worst_cost_delta = 0.3;\nmin_area_ratio = 1e-06;\nmax_n_objects_in_cell = 1;\nmax_depth = 50;\n"
        "max_structure_size_ratio = 0;\nnmetric = 1;\nametric = 1;\nrevoke_threshold = -1;\nspacebias = 0.2;\n"
        "minEmptyCellRatio = 0.125;\nAvgRecProcessing = 15;\nAvgTriProcessing = 19;\nnbins = 127;\n"
        "encourage_perfect_splits = 0;\nneed_3D = 0;\nforced_external_box = 0;\n"
        "max_plunge_without_reduction = 6;\nsoft_area_scale = 64;\nsoft_depth_scale = 0;\n"
        "soft_cost_upper_size = 150;\nsoft_cost_lower_size = 50;\nprojections_threshold = 0;\n";
    EXPECT_EQ(text, expected);
}

// The jitter draws u in [-0.5, 0.5]: the results stay within the closed-form bounds, and the
// int form survives a value that would overflow.
TEST(BuildParameters, JitterStaysWithinItsBounds)
{
    std::srand(7);
    for (int i = 0; i < 2000; ++i) {
        // Jitter changes its argument in place, so each pass starts again from 10; otherwise the
        // bounds would drift.
        float f = 10.0f;
        JitterParameter(f, 0.5f, 2.0f);  // 10 +- 0.25 * 12
        EXPECT_GE(f, 7.0f);
        EXPECT_LE(f, 13.0f);
        int n = 100;
        JitterParameter(n, 1.0f, 0.0f);  // 100 +- 50, truncated
        EXPECT_GE(n, 50);
        EXPECT_LE(n, 150);
        float g = 100.0f;  // exp(ln 100 * (1 +- 0.25))
        JitterParameter(g);
        // The bounds are 100^0.75, about 31.6, and 100^1.25, about 316. The factors 0.9999 and
        // 1.0001 leave room for float rounding.
        EXPECT_GE(g, std::exp(std::log(100.0f) * 0.75f) * 0.9999f);
        EXPECT_LE(g, std::exp(std::log(100.0f) * 1.25f) * 1.0001f);
    }
    int big = 2000000000;
    // Half of 1000 times 2000000000 is 1e12, far beyond int. The result feeds the next pass, and
    // only surviving the calls is checked.
    for (int i = 0; i < 50; ++i) JitterParameter(big, 1000.0f, 0.0f);
    SUCCEED();
}

}  // namespace
