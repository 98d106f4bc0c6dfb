#pragma once
// The builder prints its statistics on standard output; a benchmark's own table should not
// be interleaved with them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace bench_support {

/// Runs `work` with standard output sent to /dev/null, and returns what it returns.
template <class Work>
auto WithoutStandardOutput(Work&& work)
{
    std::cout.flush();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    auto result = work();
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    return result;
}

}  // namespace bench_support
