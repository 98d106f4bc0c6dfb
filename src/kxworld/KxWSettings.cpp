// The world's settings by name: one table, so that the parameter names, the fields and
// their allowed ranges are written once.
#include <cmath>
#include <string>

#include "kxworld/KxWorld.h"

namespace {

/// How far a setting may go: its lowest allowed value, included or not.
struct Lowest {
    double value;
    bool included;
    bool Admits(double v) const { return included ? v >= value : v > value; }
};

template <typename T>
struct Setting {
    const char* name;
    T KxWorld::*field;
    Lowest lowest;
};

constexpr Lowest kPositive{0, false}, kNonNegative{0, true}, kAtLeastOne{1, true};
constexpr Lowest kAny{-2147483648.0, true};

const Setting<float> kFloatSettings[] = {
    {"exposure", &KxWorld::exposure, kPositive},
    {"averageCount", &KxWorld::averageCount, kPositive},
    {"noiseAmplitude", &KxWorld::noiseAmplitude, kNonNegative},
    {"brightnessKey", &KxWorld::brightnessKey, kPositive},
    {"areaLightScale", &KxWorld::areaLightScale, kNonNegative},
    {"indirectWeight", &KxWorld::indirectWeight, kNonNegative},
};

const Setting<int> kIntSettings[] = {
    {"filterRadius", &KxWorld::filterRadius, kNonNegative},
    {"giOutputMode", &KxWorld::giOutputMode, kAny},
    {"areaLightSamples", &KxWorld::areaLightSamples, kNonNegative},
    {"areaSampleStep", &KxWorld::areaSampleStep, kAtLeastOne},
    {"lviReduction", &KxWorld::lviReduction, kAtLeastOne},
    {"gatherSamples", &KxWorld::gatherSamples, kAtLeastOne},
    {"gatherSamplesCoherent", &KxWorld::gatherSamplesCoherent, kAtLeastOne},
};

bool Parse(const KxWParser& parser, const char* name, float& value)
{
    // NaN and infinities are refused here; NaN would also fail every range comparison.
    return parser.GetFloat(nullptr, name, &value) && std::isfinite(value);
}

bool Parse(const KxWParser& parser, const char* name, int& value) { return parser.GetInteger(nullptr, name, &value); }

/// Applies every setting of `table` that the parser holds; calls refuse(name) for each bad one.
template <typename T, std::size_t n, typename Refuse>
void ApplyTable(KxWorld& world, const Setting<T> (&table)[n], Refuse refuse)
{
    for (const Setting<T>& s : table) {
        if (!world.parser.Defined(s.name)) continue;
        T value{};
        if (Parse(world.parser, s.name, value) && s.lowest.Admits(static_cast<double>(value)))
            world.*s.field = value;
        else
            refuse(s.name);
    }
}

}  // namespace

bool KxWorld::ApplySettings(std::string* error)
{
    bool allApplied = true;
    auto refuse = [&](const char* name) {
        if (allApplied && error) *error = std::string("setting \"") + name + "\" has a bad value \"" +
                                          parser.GetString(nullptr, name) + "\"";
        allApplied = false;
    };
    ApplyTable(*this, kFloatSettings, refuse);
    ApplyTable(*this, kIntSettings, refuse);
    return allApplied;
}
