// libFuzzer target: fuzz::JpegThumbnail over arbitrary bytes.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::JpegThumbnail(Data, Size);
    return 0;
}
