// Huge-page advice for large pixel stores (Linux: madvise).
#include "image/HugePages.h"

#include <cstdint>
#include <sys/mman.h>

void AdviseHugePages(void* Memory, size_t Bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t Block = uintptr_t(2) << 20;
    // Below a few blocks the page faults cost little, and each advised range splits the mapping.
    if (!Memory || Bytes < 4 * Block)
        return;
    const uintptr_t first = (uintptr_t(Memory) + Block - 1) & ~(Block - 1);
    const uintptr_t last = (uintptr_t(Memory) + Bytes) & ~(Block - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)Memory;
    (void)Bytes;
#endif
}
