#pragma once
// Building a tree or a photon map allocates far more than it keeps; the benchmarks report the
// high-water mark beside the time, since that is what decides whether a large scene fits.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench_support {

/// The process's peak resident memory so far, in megabytes (the operating system's own count,
/// which never falls). 0 when the count cannot be read.
inline double PeakMegabytes()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

/// Runs `work` (returning true on success) in a child process and gives the child's peak
/// resident memory in megabytes, so that one piece of work is measured alone: the mark of
/// this process never falls after an earlier, larger benchmark. The child starts with the
/// pages this process has resident then, so its figure includes them. -1 when the child
/// could not be started or its work failed.
template <class Work>
double ChildPeakMegabytes(Work&& work)
{
    const pid_t child = fork();
    if (child == 0) _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace bench_support
