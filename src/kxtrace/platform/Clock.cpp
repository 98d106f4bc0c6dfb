#include "kxtrace/platform/Clock.h"

#include <x86intrin.h>

#include <ctime>

namespace kx::platform {

uint64_t ReadTimeStampCounter()
{
    _mm_lfence();
    return __rdtsc();
}

double MonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double TimeStampFrequency()
{
    // Measured over a few milliseconds on first use; the counter runs at a constant rate
    // on every processor this engine targets.
    static const double frequency = [] {
        double start = MonotonicSeconds();
        uint64_t ticks = ReadTimeStampCounter();
        double elapsed = 0;
        while ((elapsed = MonotonicSeconds() - start) < 0.005) {
        }
        return static_cast<double>(ReadTimeStampCounter() - ticks) / elapsed;
    }();
    return frequency;
}

}  // namespace kx::platform
