// libFuzzer target: fuzz::IccProfile over arbitrary bytes.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::IccProfile(Data, Size);
    return 0;
}
