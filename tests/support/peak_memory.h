// How far the process's resident memory rose while an object lived: shows a buffer filled before the
// data for it was known to be there, without needing a machine too small for it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace peakmemory
{

inline int64_t StatusKilobytes(const char* Field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(Field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size()));
    return -1;
}

// The resident high-water mark is reset at construction; Growth() is how far it rose above the
// resident size of that moment.
struct TResidentGrowth {
    int64_t Start = 0;
    TResidentGrowth()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        Start = StatusKilobytes("VmRSS");
    }
    bool Available() const { return Start >= 0 && StatusKilobytes("VmHWM") >= 0; }
    int64_t Growth() const { return (StatusKilobytes("VmHWM") - Start) * 1024; }
};

} // namespace peakmemory
