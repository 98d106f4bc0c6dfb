#pragma once
// A cap on the address space, for tests of what happens when memory runs out.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include <sys/resource.h>

#include "support/Sanitizers.h"

namespace kxtest {

/// Whether a failed allocation throws std::bad_alloc here. The address and thread sanitizers'
/// allocators end the process with a report instead, unless told otherwise at start-up.
inline constexpr bool kFailedAllocationThrows = !kAddressSanitizer && !kThreadSanitizer;

/// Limits the address space of this process to what it holds now and `extra` bytes more, so
/// that an allocation beyond that fails instead of taking the machine's memory. For the child
/// of a death test only: the limit cannot be raised again.
inline void LimitAddressSpace(std::size_t extra)
{
    std::size_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages * 4096 + extra);
    const rlimit r{limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &r), 0);
}

}  // namespace kxtest
