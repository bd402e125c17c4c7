// Large pixel stores backed by 2 MB pages where the system offers them on request.
#pragma once

#include <cstddef>

// Asks that the whole 2 MB blocks inside [Memory, Memory + Bytes) be backed by huge pages when first
// touched. A fresh 24-megapixel plane otherwise costs some six thousand page faults, which on a
// virtual machine take longer than filling the plane itself. Advice only: nothing changes where the
// system declines, and the contents are not touched.
void AdviseHugePages(void* Memory, size_t Bytes);
