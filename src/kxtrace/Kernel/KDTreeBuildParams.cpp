#include "kxtrace/Kernel/KDTreeBuildParams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kxworld/KxWParser.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"

namespace {

/// One key's lookups: plainly and under the build prefix.
class ParameterLookup {
public:
    ParameterLookup(const KxWParser& parser, const char* prefix) : parser_(parser), prefix_(prefix) {}

    /// True when the key is present under `prefix` and parses; a NaN counts as missing.
    bool Find(const char* prefix, const char* key, float& out) const
    {
        float value = 0;
        if (!parser_.GetFloat(prefix, key, &value, 1) || std::isnan(value)) return false;
        out = value;
        return true;
    }
    bool Find(const char* prefix, const char* key, int& out) const
    {
        return parser_.GetInteger(prefix, key, &out, 1) != 0;
    }

    /// The plain value wins when it changes the word; otherwise the prefixed one is taken.
    template <class T>
    void Override(const char* key, T& word) const
    {
        T value = word;
        T found{};
        if (Find(nullptr, key, found)) value = found;
        if (Unchanged(value, word) && Find(prefix_, key, found)) value = found;
        word = value;
    }

    /// The plain value unless it is missing or equals `fallback`; then the prefixed value;
    /// then `fallback`. The word's value on entry plays no part.
    int PlainOrPrefixed(const char* key, int fallback) const
    {
        int found = 0;
        if (Find(nullptr, key, found) && found != fallback) return found;
        if (Find(prefix_, key, found)) return found;
        return fallback;
    }

private:
    // An unordered comparison (a NaN word) also counts as unchanged.
    static bool Unchanged(float a, float b) { return !(a < b || a > b); }
    static bool Unchanged(int a, int b) { return a == b; }

    const KxWParser& parser_;
    const char* prefix_;
};

/// A rand() value in 0..32767 mapped to -0.5..0.5.
float JitterOffset()
{
    constexpr int kRandRange = 32768;  // the C library's guaranteed range
    return static_cast<float>(std::rand() % kRandRange) / 32767.0f - 0.5f;
}

}  // namespace

void ReadBuildParameters(const KxWParser& parser, const char* prefix, KDTreeBuildParams& params)
{
    const ParameterLookup lookup(parser, prefix);
    lookup.Override("delta", params.delta);
    lookup.Override("worst_cost_delta", params.worstCostDelta);
    lookup.Override("min_area_ratio", params.minAreaRatio);
    lookup.Override("max_n_objects_in_cell", params.maxObjectsInCell);
    lookup.Override("max_depth", params.maxDepth);
    lookup.Override("max_structure_size_ratio", params.maxStructureSizeRatio);
    lookup.Override("nmetric", params.nmetric);
    lookup.Override("ametric", params.ametric);
    params.revokeThreshold = static_cast<float>(lookup.PlainOrPrefixed("revoke_threshold", -1));
    lookup.Override("spacebias", params.spaceBias);
    lookup.Override("minEmptyCellRatio", params.minEmptyCellRatio);
    lookup.Override("AvgRecProcessing", params.avgRecProcessing);
    lookup.Override("AvgTriProcessing", params.avgTriProcessing);
    lookup.Override("nbins", params.nbins);
    lookup.Override("encourage_perfect_splits", params.encouragePerfectSplits);
    lookup.Override("need_3D", params.need3D);
    lookup.Override("forced_external_box", params.forcedExternalBox);
    lookup.Override("max_plunge_without_reduction", params.maxPlungeWithoutReduction);
    lookup.Override("soft_area_scale", params.softAreaScale);
    lookup.Override("soft_depth_scale", params.softDepthScale);
    lookup.Override("soft_cost_upper_size", params.softCostUpperSize);
    lookup.Override("soft_cost_lower_size", params.softCostLowerSize);
    params.projectionsThreshold = lookup.PlainOrPrefixed("projections_threshold", 0);

    // The sweep tables hold kMaxBins + 2 candidate slots; a bin count outside 1..kMaxBins
    // would index past them.
    int bins = std::clamp(params.nbins, 1, kMaxBins);
    if (bins != params.nbins) {
        report("nbins = %i is out of range; using %i\n", params.nbins, bins);
        params.nbins = bins;
    }
}

void PrintBuildParameters(const KDTreeBuildParams& p)
{
    report("\n");
    report("worst_cost_delta = %g;\n", double(p.worstCostDelta));
    report("min_area_ratio = %g;\n", double(p.minAreaRatio));
    report("max_n_objects_in_cell = %i;\n", p.maxObjectsInCell);
    report("max_depth = %i;\n", p.maxDepth);
    report("max_structure_size_ratio = %g;\n", double(p.maxStructureSizeRatio));
    report("nmetric = %g;\n", double(p.nmetric));
    report("ametric = %g;\n", double(p.ametric));
    report("revoke_threshold = %g;\n", double(p.revokeThreshold));
    report("spacebias = %g;\n", double(p.spaceBias));
    report("minEmptyCellRatio = %g;\n", double(p.minEmptyCellRatio));
    report("AvgRecProcessing = %g;\n", double(p.avgRecProcessing));
    report("AvgTriProcessing = %g;\n", double(p.avgTriProcessing));
    report("nbins = %i;\n", p.nbins);
    report("encourage_perfect_splits = %i;\n", p.encouragePerfectSplits);
    report("need_3D = %i;\n", p.need3D);
    report("forced_external_box = %i;\n", p.forcedExternalBox);
    report("max_plunge_without_reduction = %i;\n", p.maxPlungeWithoutReduction);
    report("soft_area_scale = %g;\n", double(p.softAreaScale));
    report("soft_depth_scale = %g;\n", double(p.softDepthScale));
    report("soft_cost_upper_size = %i;\n", p.softCostUpperSize);
    report("soft_cost_lower_size = %i;\n", p.softCostLowerSize);
    report("projections_threshold = %i;\n", p.projectionsThreshold);
}

void JitterParameter(float& value, float scale, float offset)
{
    value += (value + offset) * scale * JitterOffset();
}

void JitterParameter(int& value, float scale, float offset)
{
    float x = static_cast<float>(value);
    float jittered = x + (x + offset) * scale * JitterOffset();
    // Converting an out-of-range float to int is undefined: clamp first (NaN gives 0).
    constexpr float kIntLimit = 2147483520.0f;  // the largest float below 2^31
    if (std::isnan(jittered)) jittered = 0;
    value = static_cast<int>(std::clamp(jittered, -kIntLimit, kIntLimit));
}

void JitterParameter(float& value)
{
    float l = std::log(value);
    value = std::exp(l + l * 0.5f * JitterOffset());
}
