// Lowers the process's address-space limit for a test, so that a picture too large for the machine can
// be tried without a large machine.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace memorylimit
{

constexpr bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

constexpr bool UnderThreadSanitizer()
{
#if defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// AddressSanitizer and ThreadSanitizer keep their own heap: the allocator's counters read zero and
// running out of memory ends the process instead of throwing, so tests of the program's memory
// accounting skip under them.
constexpr bool SanitizerOwnsTheHeap()
{
    return UnderAddressSanitizer() || UnderThreadSanitizer();
}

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
