/*
 * Hands out one mutable function-local static, constructed unmeasured on first call.
 */
#include "kxtrace/frame/FrameOutputState.h"

namespace kx::frame {

FrameOutputState& FrameOutput()
{
    static FrameOutputState state;
    return state;
}

}  // namespace kx::frame
