#include "platform/memory.h"

// Any C library header says which C library this is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace memory
{

void keep_freed_memory()
{
#if defined(__GLIBC__)
    // Blocks up to this size come from the heap, where freed ones are reused, rather than from fresh
    // mappings that are faulted in again each time.
    constexpr int LARGEST_FROM_HEAP = 32 * 1024 * 1024;
    // Free memory at the top of a heap is given back only beyond this much.
    constexpr int KEPT_FREE = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, LARGEST_FROM_HEAP);
    mallopt(M_TRIM_THRESHOLD, KEPT_FREE);
#endif
}

} // namespace memory
