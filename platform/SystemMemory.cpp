// Reads the machine's memory size from the kernel and the heap's use from glibc's allocator.
#include "platform/SystemMemory.h"

#include <malloc.h>

#include <fstream>
#include <sstream>
#include <string>

int64_t PhysicalMemoryBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.rfind("MemTotal:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(9));
        int64_t kilobytes = 0;
        fields >> kilobytes;
        return kilobytes > 0 ? kilobytes * 1024 : 0;
    }
    return 0;
}

int64_t HeapAllocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks) + int64_t(info.hblkhd);
}
