#include <cstdio>
#include <cstdlib>

#include "kxtrace/Kernel/KDTreeBuilder.h"

void BuilderAllocationFailure(int line)
{
    std::printf("memory allocation failure in Kernel\\KxKDTreeBuilder @ %i\n", line);
    std::fflush(stdout);
    std::exit(1);
}

KDTreeCell* InitCells(KDTreeCell* cells, int n)
{
    for (int i = 0; i < n; ++i) cells[i] = KDTreeCell{};
    return cells;
}
