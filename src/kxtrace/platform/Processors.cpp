#include "kxtrace/platform/Processors.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kx::platform {

namespace {

std::vector<int> ProcessorsOf(const cpu_set_t& set)
{
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
    return processors;
}

std::vector<int> ReadAllowedProcessors()
{
    // The whole process's set, not a thread's: pinning a worker narrows only that thread.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {0};
    std::vector<int> processors = ProcessorsOf(set);
    if (processors.empty()) processors.push_back(0);
    return processors;
}

// Read at load, on the loading thread, before any pool can have pinned it: a thread created
// later inherits the mask of its creator, so a later first read could see one processor.
[[maybe_unused]] const bool allowedReadAtLoad = !AllowedProcessors().empty();

}  // namespace

const std::vector<int>& AllowedProcessors()
{
    static const std::vector<int> allowed = ReadAllowedProcessors();
    return allowed;
}

int ProcessorCount() { return static_cast<int>(AllowedProcessors().size()); }

int SystemProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? static_cast<int>(count) : 1;
}

ThreadHandle CurrentThread() { return pthread_self(); }

std::vector<int> ThreadProcessors(ThreadHandle thread)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(thread, sizeof set, &set) != 0) return {};
    return ProcessorsOf(set);
}

bool SetThreadProcessors(ThreadHandle thread, const std::vector<int>& processors)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : processors) {
        if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
        CPU_SET(cpu, &set);
    }
    if (processors.empty()) return false;
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

std::string ProcessorMaskText(int processor)
{
    // One set bit: its hexadecimal digit is 1, 2, 4 or 8, followed by processor / 4 zeros.
    int zeros = processor / 4;
    int digits = zeros + 1 < 8 ? 8 : zeros + 1;
    std::string text = "0x" + std::string(static_cast<std::size_t>(digits), '0');
    text[text.size() - 1 - static_cast<std::size_t>(zeros)] = "1248"[processor % 4];
    return text;
}

void SleepMilliseconds(int milliseconds)
{
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kx::platform
