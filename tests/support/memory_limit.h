// Lowers the process's address-space limit for a test, so that a picture too large for the machine can
// be tried without a large machine.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace memorylimit
{

// The address space limited to what the process uses now and Room more, for the object's life.
struct TAddressSpaceLimit {
    rlimit Saved{};
    explicit TAddressSpaceLimit(int64_t Room)
    {
        getrlimit(RLIMIT_AS, &Saved);
        std::ifstream status("/proc/self/status");
        std::string line;
        int64_t used = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0)
                used = std::stoll(line.substr(7)) * 1024;
        rlimit lowered = Saved;
        lowered.rlim_cur = rlim_t(used + Room);
        setrlimit(RLIMIT_AS, &lowered);
    }
    ~TAddressSpaceLimit() { setrlimit(RLIMIT_AS, &Saved); }
    TAddressSpaceLimit(const TAddressSpaceLimit&) = delete;
    TAddressSpaceLimit& operator=(const TAddressSpaceLimit&) = delete;
};

} // namespace memorylimit
