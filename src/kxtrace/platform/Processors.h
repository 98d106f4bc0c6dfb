#pragma once
// The processors this process may run on, thread pinning, sleeping and the time-stamp
// counter. Processor numbers here are positions in the set the process may use, 0 .. count - 1,
// not the operating system's numbering, so a process started on a few processors pins
// its workers among those and never on one it may not use.
#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kx::platform {

/// The operating system's numbers of the processors this process may run on, in rising
/// order, read once on first use (and at load). Never empty: a failed query gives {0}.
const std::vector<int>& AllowedProcessors();

/// The number of processors this process may run on; at least 1.
int ProcessorCount();

/// The number of processors the operating system has configured, numbered 0 .. count - 1,
/// whether or not this process may use them; at least 1.
int SystemProcessorCount();

/// Handle of a running thread, as the pinning calls take it.
using ThreadHandle = pthread_t;

/// The calling thread's own handle.
ThreadHandle CurrentThread();

/// The set of operating-system processor numbers a thread may run on, in rising order; empty
/// when the query fails.
std::vector<int> ThreadProcessors(ThreadHandle thread);

/// Lets `thread` run on exactly the operating-system processors listed (any count, any
/// numbers below the system's limit). Returns false, changing nothing, when the call fails
/// or the list is empty.
bool SetThreadProcessors(ThreadHandle thread, const std::vector<int>& processors);

/// "0x" and the hexadecimal mask with the one bit of operating-system processor `processor`
/// set, at least eight digits: "0x00000002" for processor 1, "0x100000000" for processor 32.
std::string ProcessorMaskText(int processor);

/// Suspends the calling thread for about `milliseconds` (nothing for 0 or less).
void SleepMilliseconds(int milliseconds);

/// The processor's time-stamp counter: cycles since an arbitrary start, rising.
inline uint64_t ReadTimeStampCounter() { return __builtin_ia32_rdtsc(); }

}  // namespace kx::platform
