// Large pixel stores backed by 2 MB pages where the system offers them on request.
#pragma once

#include <cstddef>

// Asks that the whole 2 MB blocks inside [Memory, Memory + Bytes) be backed by huge pages when first
// touched. A fresh 24-megapixel plane otherwise costs some six thousand page faults, which on a
// virtual machine take longer than filling the plane itself. Advice only: nothing changes where the
// system declines, and the contents are not touched.
void AdviseHugePages(void* Memory, size_t Bytes);

// Stores of planes whose every element is written before it is read (the targets of turns, resamples
// and copies) come first from a small reserve of large blocks that planes gave back, so that an
// editor command that makes a new plane of a size it made before does not have the system find,
// clear and map fresh pages for it: on a virtual machine that costs more than the command's own work.
// A block serves a request of its size down to three quarters of it. The reserve keeps a few of the most
// recently freed blocks up to a fixed total and gives them all back when an allocation fails.
// Both functions are safe to call from any thread.
// Returns nullptr when no memory can be had; Capacity receives the bytes the block holds.
void* AcquireStore(size_t Bytes, size_t& Capacity);
// Memory from AcquireStore or from malloc/calloc, with the Capacity it was given; nullptr is ignored.
void ReleaseStore(void* Memory, size_t Capacity);
// Frees every block held in reserve and gives the heap's free pages back to the system. Whoever judges
// whether memory is left for something that does not come through AcquireStore (a decoded picture, a
// library's buffers) calls it first when the answer would otherwise be no: the reserve and the free heap
// are room the program can always give back.
void ReleaseReserve();
// The bytes the reserve holds now.
size_t ReserveHeldBytes();

// Called once at a program's start, before any plane is made: the heap keeps the pages that the
// analysis and filter planes give back for the next ones instead of returning them to the system at
// once (see the definition). ReleaseReserve gives them back when memory is short.
void TuneHeapForPlanes();
