// A SANE backend that lies, for the tests: it says what liar.conf in SANE's configuration folder tells
// it to say (the frame's layout, a line length that does not fit its pixels, a least resolution), sends
// what it is told to send, and may stop sending: until it is cancelled, or for good, whatever it is
// asked. SANE's own library loads it as "liar" from a folder on LD_LIBRARY_PATH.
//   liar.conf: one "key value" a line; keys: format (gray, rgb, three-pass), depth, ppl, lines (-1:
//   unknown), bpl (bpl0, bpl1, bpl2 for one frame of three), send (bytes a frame sends; -1: its
//   lines), stall (none, cancellable, forever), stall_after (bytes sent first), resolution_min,
//   resolution_max, bed_mm.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#define LIAR_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
std::map<std::string, std::string> Settings;

void ReadSettings()
{
    Settings.clear();
    const char* folder = std::getenv("SANE_CONFIG_DIR");
    std::ifstream file(std::string(folder ? folder : ".") + "/liar.conf");
    std::string key, value;
    while (file >> key >> value)
        Settings[key] = value;
}

std::string Setting(const std::string& Key, const std::string& Fallback)
{
    const auto it = Settings.find(Key);
    return it == Settings.end() ? Fallback : it->second;
}

long Number(const std::string& Key, long Fallback)
{
    const auto it = Settings.find(Key);
    return it == Settings.end() ? Fallback : std::atol(it->second.c_str());
}

enum { OptCount, OptResolution, OptTlX, OptTlY, OptBrX, OptBrY, OptEnd };

SANE_Range ResolutionRange{};
SANE_Range BedRange{};
SANE_Option_Descriptor Options[OptEnd];
SANE_Word Values[OptEnd];

const SANE_Device Device{"0", "Liar", "Lying scanner", "flatbed scanner"};
const SANE_Device* DeviceList[] = {&Device, nullptr};

int Frame = 0;
long Sent = 0;
std::atomic<bool> Cancelled{false};

void DescribeOptions()
{
    ResolutionRange = {SANE_Word(Number("resolution_min", 50)), SANE_Word(Number("resolution_max", 1200)), 1};
    BedRange = {0, SANE_FIX(double(Number("bed_mm", 200))), 0};
    Options[OptCount] = {SANE_NAME_NUM_OPTIONS,
                         "",
                         "",
                         SANE_TYPE_INT,
                         SANE_UNIT_NONE,
                         sizeof(SANE_Word),
                         SANE_CAP_SOFT_DETECT,
                         SANE_CONSTRAINT_NONE,
                         {nullptr}};
    Options[OptResolution] = {SANE_NAME_SCAN_RESOLUTION,
                              "",
                              "",
                              SANE_TYPE_INT,
                              SANE_UNIT_DPI,
                              sizeof(SANE_Word),
                              SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
                              SANE_CONSTRAINT_RANGE,
                              {nullptr}};
    Options[OptResolution].constraint.range = &ResolutionRange;
    const char* geometry[] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X,
                              SANE_NAME_SCAN_BR_Y};
    for (int i = 0; i < 4; ++i) {
        Options[OptTlX + i] = {geometry[i],
                               "",
                               "",
                               SANE_TYPE_FIXED,
                               SANE_UNIT_MM,
                               sizeof(SANE_Word),
                               SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
                               SANE_CONSTRAINT_RANGE,
                               {nullptr}};
        Options[OptTlX + i].constraint.range = &BedRange;
    }
    Values[OptCount] = OptEnd;
    Values[OptResolution] = ResolutionRange.min;
    Values[OptTlX] = Values[OptTlY] = 0;
    Values[OptBrX] = Values[OptBrY] = BedRange.max;
}

SANE_Frame FrameFormat()
{
    const std::string format = Setting("format", "rgb");
    if (format == "gray")
        return SANE_FRAME_GRAY;
    if (format == "three-pass")
        return SANE_Frame(SANE_FRAME_RED + Frame);
    return SANE_FRAME_RGB;
}

long BytesPerLine()
{
    return Number("bpl" + std::to_string(Frame), Number("bpl", 0));
}
} // namespace

LIAR_EXPORT SANE_Status sane_liar_init(SANE_Int* Version, SANE_Auth_Callback)
{
    if (Version)
        *Version = SANE_VERSION_CODE(1, 0, 0);
    ReadSettings();
    DescribeOptions();
    return SANE_STATUS_GOOD;
}

LIAR_EXPORT void sane_liar_exit() {}

LIAR_EXPORT SANE_Status sane_liar_get_devices(const SANE_Device*** List, SANE_Bool)
{
    *List = DeviceList;
    return SANE_STATUS_GOOD;
}

LIAR_EXPORT SANE_Status sane_liar_open(SANE_String_Const, SANE_Handle* Handle)
{
    ReadSettings();
    DescribeOptions();
    Frame = 0;
    *Handle = &Frame;
    return SANE_STATUS_GOOD;
}

LIAR_EXPORT void sane_liar_close(SANE_Handle) {}

LIAR_EXPORT const SANE_Option_Descriptor* sane_liar_get_option_descriptor(SANE_Handle, SANE_Int Index)
{
    return Index >= 0 && Index < OptEnd ? &Options[Index] : nullptr;
}

LIAR_EXPORT SANE_Status sane_liar_control_option(SANE_Handle, SANE_Int Index, SANE_Action Action, void* Value,
                                                 SANE_Int* Info)
{
    if (Index < 0 || Index >= OptEnd)
        return SANE_STATUS_INVAL;
    if (Info)
        *Info = 0;
    if (Action == SANE_ACTION_GET_VALUE) {
        std::memcpy(Value, &Values[Index], sizeof(SANE_Word));
        return SANE_STATUS_GOOD;
    }
    if (Action != SANE_ACTION_SET_VALUE || Index == OptCount)
        return SANE_STATUS_INVAL;
    SANE_Word word;
    std::memcpy(&word, Value, sizeof word);
    const SANE_Range& range = *Options[Index].constraint.range;
    Values[Index] = word < range.min ? range.min : word > range.max ? range.max : word;
    return SANE_STATUS_GOOD;
}

LIAR_EXPORT SANE_Status sane_liar_get_parameters(SANE_Handle, SANE_Parameters* Params)
{
    Params->format = FrameFormat();
    Params->last_frame = Setting("format", "rgb") != "three-pass" || Frame == 2;
    Params->depth = SANE_Int(Number("depth", 8));
    Params->pixels_per_line = SANE_Int(Number("ppl", 16));
    Params->lines = SANE_Int(Number("lines", 16));
    Params->bytes_per_line = SANE_Int(BytesPerLine());
    return SANE_STATUS_GOOD;
}

LIAR_EXPORT SANE_Status sane_liar_start(SANE_Handle)
{
    // A new scan starts at the first frame; a three-pass scan's next frame follows the one before.
    // What it sends may change between scans; what it offers stays as it was opened.
    ReadSettings();
    if (Cancelled || Frame > 2 || Setting("format", "rgb") != "three-pass")
        Frame = 0;
    Sent = 0;
    Cancelled = false;
    return SANE_STATUS_GOOD;
}

LIAR_EXPORT SANE_Status sane_liar_read(SANE_Handle, SANE_Byte* Data, SANE_Int MaxLength, SANE_Int* Length)
{
    *Length = 0;
    const long lines = Number("lines", 16);
    const long frameBytes = Number("send", lines > 0 ? lines * BytesPerLine() : 4 * BytesPerLine());
    const std::string stall = Setting("stall", "none");
    if (stall != "none" && Sent >= Number("stall_after", 0)) {
        while (stall == "forever" || !Cancelled)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return SANE_STATUS_CANCELLED;
    }
    if (Cancelled)
        return SANE_STATUS_CANCELLED;
    if (Sent >= frameBytes) {
        ++Frame;
        return SANE_STATUS_EOF;
    }
    long n = std::min<long>(MaxLength, frameBytes - Sent);
    if (stall != "none")
        n = std::min<long>(n, Number("stall_after", 0) - Sent);
    std::memset(Data, 0x80, size_t(n));
    Sent += n;
    *Length = SANE_Int(n);
    return SANE_STATUS_GOOD;
}

LIAR_EXPORT void sane_liar_cancel(SANE_Handle)
{
    Cancelled = true;
}

LIAR_EXPORT SANE_Status sane_liar_set_io_mode(SANE_Handle, SANE_Bool NonBlocking)
{
    return NonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

LIAR_EXPORT SANE_Status sane_liar_get_select_fd(SANE_Handle, SANE_Int*)
{
    return SANE_STATUS_UNSUPPORTED;
}
