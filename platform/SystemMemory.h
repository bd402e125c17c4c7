// Memory queries of the machine and of this process, for the undo history's memory budget.
#pragma once

#include <cstdint>

// Physical memory of the machine in bytes (MemTotal of /proc/meminfo); 0 when it cannot be read.
int64_t PhysicalMemoryBytes();

// Bytes the heap allocator currently hands out to the program, small blocks and mapped ones alike.
int64_t HeapAllocatedBytes();
