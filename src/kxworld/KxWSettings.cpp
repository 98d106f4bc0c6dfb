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

struct FloatSetting {
    const char* name;
    float KxWorld::*field;
    Lowest lowest;
};

struct IntSetting {
    const char* name;
    int KxWorld::*field;
    Lowest lowest;
};

constexpr Lowest kPositive{0, false}, kNonNegative{0, true}, kAtLeastOne{1, true};
constexpr Lowest kAny{-2147483648.0, true};

const FloatSetting kFloatSettings[] = {
    {"exposure", &KxWorld::exposure, kPositive},
    {"averageCount", &KxWorld::averageCount, kPositive},
    {"noiseAmplitude", &KxWorld::noiseAmplitude, kNonNegative},
    {"brightnessKey", &KxWorld::brightnessKey, kPositive},
    {"areaLightScale", &KxWorld::areaLightScale, kNonNegative},
    {"indirectWeight", &KxWorld::indirectWeight, kNonNegative},
};

const IntSetting kIntSettings[] = {
    {"filterRadius", &KxWorld::filterRadius, kNonNegative},
    {"giOutputMode", &KxWorld::giOutputMode, kAny},
    {"areaLightSamples", &KxWorld::areaLightSamples, kNonNegative},
    {"areaSampleStep", &KxWorld::areaSampleStep, kAtLeastOne},
    {"lviReduction", &KxWorld::lviReduction, kAtLeastOne},
    {"gatherSamples", &KxWorld::gatherSamples, kAtLeastOne},
    {"gatherSamplesCoherent", &KxWorld::gatherSamplesCoherent, kAtLeastOne},
};

}  // namespace

bool KxWorld::ApplySettings(std::string* error)
{
    bool allApplied = true;
    auto refuse = [&](const char* name) {
        if (allApplied && error) *error = std::string("setting \"") + name + "\" has a bad value \"" +
                                          parser.GetString(nullptr, name) + "\"";
        allApplied = false;
    };
    for (const FloatSetting& s : kFloatSettings) {
        if (!parser.Defined(s.name)) continue;
        float value = 0;
        // NaN fails every comparison and so is refused with the out-of-range values.
        if (parser.GetFloat(nullptr, s.name, &value) && std::isfinite(value) && s.lowest.Admits(value))
            this->*s.field = value;
        else
            refuse(s.name);
    }
    for (const IntSetting& s : kIntSettings) {
        if (!parser.Defined(s.name)) continue;
        int value = 0;
        if (parser.GetInteger(nullptr, s.name, &value) && s.lowest.Admits(value))
            this->*s.field = value;
        else
            refuse(s.name);
    }
    return allApplied;
}
