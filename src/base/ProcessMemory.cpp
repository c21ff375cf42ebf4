#include "base/ProcessMemory.h"

#include <malloc.h>

namespace zandrel::ProcessMemory {

void returnLargeBlocksWhenFreed()
{
    // Setting the threshold also fixes it: glibc no longer raises it after a large free.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void trimFreed() { malloc_trim(0); }

} // namespace zandrel::ProcessMemory
