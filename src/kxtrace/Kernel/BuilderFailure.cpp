/*
 * Turns a failed builder allocation into a MemoryShortage exception naming the given line, and
 * resets cell arrays to default values.
 */
#include <cstdio>

#include "kxtrace/common/MemoryShortage.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"

void BuilderAllocationFailure(int line)
{
    char what[80];
    std::snprintf(what, sizeof what, "memory allocation failure in Kernel\\KxKDTreeBuilder @ %i", line);
    throw MemoryShortage(what);
}

KDTreeCell* InitCells(KDTreeCell* cells, int n)
{
    for (int i = 0; i < n; ++i) cells[i] = KDTreeCell{};
    return cells;
}
