// Reads the machine's memory from the kernel, the process's limits and use, and the heap's use from
// glibc's allocator.
#include "platform/SystemMemory.h"

#include "image/HugePages.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

constexpr int64_t Unlimited = INT64_MAX;
// Kept free beside a large allocation: the program's own small allocations, libraries, the view.
constexpr int64_t Headroom = int64_t(64) << 20;

// A "Name:   1234 kB" line of a /proc file, in bytes; -1 when absent.
int64_t KilobyteField(const char* File, const std::string& Name)
{
    std::ifstream in(File);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(Name + ":", 0) != 0)
            continue;
        std::istringstream fields(line.substr(Name.size() + 1));
        int64_t kilobytes = -1;
        fields >> kilobytes;
        return kilobytes >= 0 ? kilobytes * 1024 : -1;
    }
    return -1;
}

int64_t NumberInFile(const std::string& Path)
{
    std::ifstream in(Path);
    std::string text;
    if (!(in >> text) || text == "max")
        return -1;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return -1;
    }
}

// What the machine can give: available memory plus free swap.
int64_t MachineRoom()
{
    const int64_t available = KilobyteField("/proc/meminfo", "MemAvailable");
    if (available < 0)
        return Unlimited;
    return available + std::max<int64_t>(0, KilobyteField("/proc/meminfo", "SwapFree"));
}

// What a limit of the process leaves beside what it already uses.
int64_t LimitRoom(int Resource, const char* UseField)
{
    rlimit limit{};
    if (getrlimit(Resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unlimited;
    const int64_t used = std::max<int64_t>(0, KilobyteField("/proc/self/status", UseField));
    return std::max<int64_t>(0, int64_t(limit.rlim_cur) - used);
}

// A control group's memory limit (version 2) less its current use.
int64_t GroupRoom()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("0::", 0) != 0)
            continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const int64_t limit = NumberInFile(folder + "/memory.max");
        if (limit < 0)
            return Unlimited;
        return std::max<int64_t>(0, limit - std::max<int64_t>(0, NumberInFile(folder + "/memory.current")));
    }
    return Unlimited;
}

} // namespace

int64_t PhysicalMemoryBytes()
{
    return std::max<int64_t>(0, KilobyteField("/proc/meminfo", "MemTotal"));
}

int64_t HeapAllocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // Blocks kept for the next plane are free as far as the program's work is concerned.
    return std::max<int64_t>(0, int64_t(info.uordblks) + int64_t(info.hblkhd) - int64_t(ReserveHeldBytes()));
}

int64_t AvailableMemoryBytes()
{
    return std::min(
        {MachineRoom(), LimitRoom(RLIMIT_AS, "VmSize"), LimitRoom(RLIMIT_DATA, "VmData"), GroupRoom()});
}

int64_t UndoHeapBudgetBytes()
{
    constexpr int64_t Reserve = int64_t(100) << 20;
    constexpr int64_t Least = int64_t(64) << 20;
    const int64_t machine = std::max(PhysicalMemoryBytes() - Reserve, Least) / 100 * 90;
    const int64_t room =
        std::min({LimitRoom(RLIMIT_AS, "VmSize"), LimitRoom(RLIMIT_DATA, "VmData"), GroupRoom()});
    if (room == Unlimited)
        return machine;
    // An edit needs room of its own beside the steps, or every edit fails once the steps fill the limit.
    const int64_t forSteps = std::max<int64_t>(0, room - std::max(room / 10, Headroom));
    return std::min(machine, HeapAllocatedBytes() + forSteps);
}

bool MemoryFits(int64_t Bytes)
{
    const auto fits = [Bytes] {
        const int64_t room = AvailableMemoryBytes();
        return room == Unlimited || (Bytes <= room - Headroom && Bytes >= 0);
    };
    if (fits())
        return true;
    // What follows may not allocate through the planes' reserve, so it could not take it back there; and
    // the system counts the heap's free pages as the program's until they are given back.
    ReleaseReserve();
    return fits();
}

std::string MemorySizeText(int64_t Bytes)
{
    char text[32];
    if (Bytes >= (int64_t(1) << 30))
        std::snprintf(text, sizeof(text), "%.1f GB", double(Bytes) / double(int64_t(1) << 30));
    else if (Bytes >= (int64_t(1) << 20))
        std::snprintf(text, sizeof(text), "%lld MB", static_cast<long long>((Bytes + (1 << 19)) >> 20));
    else
        std::snprintf(text, sizeof(text), "%lld KB", static_cast<long long>((Bytes + 1023) >> 10));
    return text;
}
