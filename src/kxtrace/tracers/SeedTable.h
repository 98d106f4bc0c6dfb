#pragma once
// The random states of one lighting-tracer instance: a four-lane generator whose lanes start
// from 4i + 2, 4i + 3, 4i + 4 and 4i + 5 for instance number i, so that any number of
// instances draw different, reproducible sequences without sharing anything.
#include "kxtrace/common/LaneRandom.h"
#include "kxtrace/common/Lanes.h"

namespace kx {

class SeedTable {
public:
    /// Sets the states of instance number `instance` to their starting values.
    void Seed(int instance)
    {
        // The first states do not depend on where the object lies in memory: the lanes of
        // instance i start at 4i + 2 + lane, as a table 0, 1, 2, ... read two entries in would.
        const int first = 4 * instance + 2;
        Int4(first, first + 1, first + 2, first + 3).Store(seeds);
        seededInstance = instance;
    }

    /// Seeds for `instance` unless the states already belong to it. The driver numbers an
    /// instance after constructing it, so the kinds call this at the start of each frame.
    void SeedFor(int instance)
    {
        if (seededInstance != instance) Seed(instance);
    }

    /// Advances the four states and returns one number in [0, 1) per lane.
    Float4 Draw()
    {
        const Int4 next = NextLcgState(Int4::Load(seeds));
        next.Store(seeds);
        return UnitFromLcgState(next);
    }

    /// The four states as they stand.
    Int4 States() const { return Int4::Load(seeds); }

private:
    alignas(16) int seeds[4] = {6, 7, 8, 9};  ///< instance 1's starting states
    int seededInstance = 1;
};

}  // namespace kx
