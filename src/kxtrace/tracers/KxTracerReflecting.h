#pragma once
#include "kxtrace/tracers/KxTracerLight.h"

/// The base of the lighting kinds that follow reflection levels: the order as the driver
/// sets it, 0 after construction, a negative order taken as 1. What the order bounds, and
/// whether the kind uses it at all, each kind says.
class KX_API KxTracerReflecting : public KxTracerLight {
public:
    /// RefOrder = order, or 1 for a negative order (see KeptReflectionOrder); the second
    /// argument is ignored.
    void SetRefOrder(int order, int) override { RefOrder = KeptReflectionOrder(order); }
    int GetReflections() const override { return RefOrder; }

protected:
    int RefOrder = 0;  ///< reflection levels after the primary hit
};
