#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kxtrace/Kernel/KDTreeBuilder.h"

void BuilderAllocationFailure(int line)
{
    // Threads building subtrees may run out together; the first ends the process, and the
    // others wait for that end, since ending a process twice at once is undefined.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set())
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    std::printf("memory allocation failure in Kernel\\KxKDTreeBuilder @ %i\n", line);
    std::fflush(stdout);
    std::exit(1);
}

KDTreeCell* InitCells(KDTreeCell* cells, int n)
{
    for (int i = 0; i < n; ++i) cells[i] = KDTreeCell{};
    return cells;
}
