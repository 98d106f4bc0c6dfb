#pragma once
// Building a tree or a photon map allocates far more than it keeps; the benchmarks report the
// high-water mark beside the time, since that is what decides whether a large scene fits.
#include <sys/resource.h>

namespace bench_support {

/// The process's peak resident memory so far, in megabytes (the operating system's own count,
/// which never falls). 0 when the count cannot be read.
inline double PeakMegabytes()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace bench_support
