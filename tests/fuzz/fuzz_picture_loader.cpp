// libFuzzer target: fuzz::PictureLoader over arbitrary bytes.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::PictureLoader(Data, Size);
    return 0;
}
