#pragma once
// Clocks for timing the passes of a build.
#include <cstdint>

namespace kx::platform {

/// The processor's time-stamp counter, read after a serialising fence so that earlier
/// instructions have completed.
uint64_t ReadTimeStampCounter();

/// Ticks of the time-stamp counter per second, measured once against the monotonic clock.
double TimeStampFrequency();

/// Seconds of a monotonic clock from an arbitrary origin; never goes backwards.
double MonotonicSeconds();

}  // namespace kx::platform
