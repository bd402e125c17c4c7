// Large pixel stores: huge-page advice (Linux: madvise) and a small reserve of blocks planes gave back.
#include "image/HugePages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <malloc.h>
#include <mutex>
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

namespace
{

// Planes of a 24-megapixel portrait are 24 MB, turned ones some 30; a layer's planes and the packed
// copy of one are the largest that come and go together.
constexpr size_t LargeBlock = size_t(8) << 20;
constexpr size_t ReserveBytes = size_t(320) << 20;
constexpr size_t ReserveBlocks = 8;

struct TBlock {
    void* Memory;
    size_t Capacity;
};

struct TReserve {
    std::mutex Lock;
    std::deque<TBlock> Blocks; // the most recently freed last
    size_t Bytes = 0;
};

TReserve& Reserve()
{
    // Never destroyed: planes may be freed by static objects after it would have been.
    static TReserve* reserve = new TReserve;
    return *reserve;
}

// glibc raises its mmap threshold to the size of each mapped block freed, up to 32 MB, after which the
// buffers of up to that size that come and go (a filter's rows, a search's float planes) are served
// again and again from its heap instead of fresh pages. A block kept here is never freed, so it would
// never learn that; a block of the same size freed once at once teaches it as the plane would have.
void TeachMappingThreshold(size_t Capacity)
{
    constexpr size_t GlibcThresholdMax = size_t(32) << 20;
    static std::atomic<size_t> taught{0};
    if (Capacity > GlibcThresholdMax)
        return;
    size_t seen = taught.load();
    while (Capacity > seen && !taught.compare_exchange_weak(seen, Capacity)) {
    }
    if (Capacity <= seen)
        return;
    // Never written: the mapping is made and unmade without a page of it touched. The empty statement
    // keeps the compiler from dropping the pair as unused.
    void* lesson = std::malloc(Capacity);
    asm volatile("" : : "r"(lesson) : "memory");
    std::free(lesson);
}

} // namespace

void* AcquireStore(size_t Bytes, size_t& Capacity)
{
    if (Bytes >= LargeBlock) {
        TReserve& reserve = Reserve();
        const std::lock_guard<std::mutex> hold(reserve.Lock);
        // The smallest block that fits, and not so large that most of it would lie idle.
        auto best = reserve.Blocks.end();
        for (auto it = reserve.Blocks.begin(); it != reserve.Blocks.end(); ++it)
            if (it->Capacity >= Bytes && it->Capacity - it->Capacity / 4 <= Bytes &&
                (best == reserve.Blocks.end() || it->Capacity < best->Capacity))
                best = it;
        if (best != reserve.Blocks.end()) {
            void* memory = best->Memory;
            Capacity = best->Capacity;
            reserve.Bytes -= Capacity;
            reserve.Blocks.erase(best);
            return memory;
        }
    }
    void* memory = std::malloc(Bytes);
    if (!memory && Bytes > 0) {
        ReleaseReserve();
        memory = std::malloc(Bytes);
    }
    if (!memory)
        return nullptr;
    AdviseHugePages(memory, Bytes);
    Capacity = Bytes;
    return memory;
}

void ReleaseStore(void* Memory, size_t Capacity)
{
    if (!Memory)
        return;
    if (Capacity < LargeBlock || Capacity > ReserveBytes) {
        std::free(Memory);
        return;
    }
    std::deque<TBlock> evicted;
    {
        TReserve& reserve = Reserve();
        const std::lock_guard<std::mutex> hold(reserve.Lock);
        while (!reserve.Blocks.empty() &&
               (reserve.Blocks.size() >= ReserveBlocks || reserve.Bytes + Capacity > ReserveBytes)) {
            evicted.push_back(reserve.Blocks.front());
            reserve.Bytes -= reserve.Blocks.front().Capacity;
            reserve.Blocks.pop_front();
        }
        reserve.Blocks.push_back({Memory, Capacity});
        reserve.Bytes += Capacity;
    }
    for (const TBlock& block : evicted)
        std::free(block.Memory);
    TeachMappingThreshold(Capacity);
}

void ReleaseReserve()
{
    std::deque<TBlock> blocks;
    {
        TReserve& reserve = Reserve();
        const std::lock_guard<std::mutex> hold(reserve.Lock);
        blocks.swap(reserve.Blocks);
        reserve.Bytes = 0;
    }
    for (const TBlock& block : blocks)
        std::free(block.Memory);
    malloc_trim(0);
}

void TuneHeapForPlanes()
{
    // glibc maps a block above its threshold afresh each time, and gives the free top of its heap back
    // to the system once it passes twice that threshold. A face's analysis frees and takes again a few
    // hundred planes of one to a few megabytes; where a pass ended with more than that top free, the
    // next found fresh pages, each one faulted in and cleared. In a grey 24-megapixel portrait's hair
    // search that was some fifteen thousand faults, three times the search's own time on two
    // processors, and the action took a third longer in all. The threshold is glibc's own largest, the
    // size of a portrait's plane; the heap keeps up to TrimBytes free at its top.
    constexpr int MappingThreshold = 32 << 20;
    constexpr int TrimBytes = 256 << 20;
    mallopt(M_MMAP_THRESHOLD, MappingThreshold);
    mallopt(M_TRIM_THRESHOLD, TrimBytes);
}

size_t ReserveHeldBytes()
{
    TReserve& reserve = Reserve();
    const std::lock_guard<std::mutex> hold(reserve.Lock);
    return reserve.Bytes;
}
