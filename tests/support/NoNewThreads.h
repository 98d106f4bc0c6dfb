#pragma once
// For tests of what a component does when the system has no thread to give it.
#include <pthread.h>

#include <cstddef>

namespace kxtest {

/// Gives every later thread of the process a default stack far larger than memory, so that
/// none can start. Call only in a death-test child, which ends with the test.
inline void ForbidNewThreads()
{
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t(1) << 44);
    pthread_setattr_default_np(&huge);
}

}  // namespace kxtest
