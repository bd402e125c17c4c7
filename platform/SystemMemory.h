// Memory queries of the machine and of this process: the undo history's budget and the check that a
// picture fits before it is decoded.
#pragma once

#include <cstdint>
#include <string>

// Physical memory of the machine in bytes (MemTotal of /proc/meminfo); 0 when it cannot be read.
int64_t PhysicalMemoryBytes();

// Bytes the heap allocator currently hands out to the program, small blocks and mapped ones alike.
int64_t HeapAllocatedBytes();

// Bytes this process can still obtain: the least of what the machine can give without taking it
// from others (available memory and free swap), what the process's own limits (address space and
// data size) leave beside what it already uses, and what its control group allows. INT64_MAX when
// nothing can be read.
int64_t AvailableMemoryBytes();

// What the heap may grow to with the undo steps: 90 % of the machine's memory less a reserve for
// everything else, and no more than the process's own limits (address space, data size, control
// group) leave on top of the heap in use now, less a margin for the edits' own work.
int64_t UndoHeapBudgetBytes();

// True when Bytes more can be allocated with room to spare for everything else the process does.
bool MemoryFits(int64_t Bytes);

// A size for messages: "512 KB", "37 MB", "8.4 GB".
std::string MemorySizeText(int64_t Bytes);
