// libFuzzer target: fuzz::PsdLayers over arbitrary bytes.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::PsdLayers(Data, Size);
    return 0;
}
