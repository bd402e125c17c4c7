// Scanners through SANE: device list, option setting with read-back, and reading a scan's frames
// (one interleaved colour frame, three single-colour passes, or grey; 1, 8 or 16 bits; known or
// unknown length) into one 32-bit picture.
#include "platform/Scanner.h"

#include "image/common.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// How long a device that failed a scan is left before it is told to stop (see Scan).
constexpr int32_t FailedScanSettleMilliseconds = 50;

// SANE is started while anything uses it and stopped when nothing does, so that the next use reads
// the configuration afresh (a scanner plugged in meanwhile, or another configuration folder).
std::mutex SaneMutex;
// SaneUsers counts the live TSaneUse objects, and SaneStarted records whether the last sane_init
// succeeded. Both are read and changed only under SaneMutex, so uses on different threads agree on
// when SANE starts and stops.
int32_t SaneUsers = 0;
bool SaneStarted = false;

// Each object holds one use of SANE for its lifetime: the first of overlapping uses starts it and
// the last to go stops it. Copying is deleted because a copy would lower the count twice.
class TSaneUse
{
  public:
    TSaneUse()
    {
        std::lock_guard lock(SaneMutex);
        if (SaneUsers == 0) {
            SANE_Int version = 0;
            // A failed start is not retried while any use is counted. Later uses get the same
            // False until the count returns to zero.
            SaneStarted = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
        }
        ++SaneUsers;
        // The answer is copied under the lock, so a use keeps what it was told even while other
        // threads change SaneStarted.
        FStarted = SaneStarted;
    }
    ~TSaneUse()
    {
        std::lock_guard lock(SaneMutex);
        // Only the use that brings the count to zero calls sane_exit, and only after a successful
        // start, since a failed sane_init leaves nothing to stop.
        if (--SaneUsers == 0 && SaneStarted) {
            sane_exit();
            SaneStarted = false;
        }
    }
    TSaneUse(const TSaneUse&) = delete;
    TSaneUse& operator=(const TSaneUse&) = delete;
    bool Started() const { return FStarted; }

  private:
    bool FStarted = false;
};

// SANE may leave a device's name, vendor, model or type null; null becomes an empty string so
// callers can simply test empty().
std::string Text(SANE_String_Const Value)
{
    return Value ? std::string(Value) : std::string();
}

// Passing each char through unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string Value)
{
    std::transform(Value.begin(), Value.end(), Value.begin(),
                   [](unsigned char C) { return char(std::tolower(C)); });
    return Value;
}

constexpr double MillimetresPerInch = 25.4;

// One sample of a row as 0..255. Depth 1 keeps SANE's rule that a set bit of a grey frame is black.
inline uint8_t Sample(const uint8_t* Row, int32_t Index, int32_t Depth, bool GreyBits)
{
    switch (Depth) {
    case 1: {
        // Bits are packed most significant first: sample 10 is byte 1 (10 >> 3), bit 7 - 2 = 5
        // from the bottom.
        const bool set = (Row[Index >> 3] >> (7 - (Index & 7))) & 1;
        // With GreyBits true a clear bit gives 255 and a set bit 0; for colour frames a set bit is
        // full intensity.
        return (set != GreyBits) ? 255 : 0;
    }
    case 16: {
        uint16_t value;
        // memcpy avoids an unaligned 16-bit read; the two bytes are taken in the machine's own
        // byte order.
        std::memcpy(&value, Row + 2 * size_t(Index), 2);
        // Scales 0..65535 to 0..255 with rounding: 65535 gives 255, and 32768 gives 8388607 /
        // 65535 = 128.
        return uint8_t((uint32_t(value) * 255 + 32767) / 65535);
    }
    default:
        // Depth 8, and any other depth, reads the byte itself; callers pass only depths
        // SupportedDepth accepts.
        return Row[Index];
    }
}

// The limit is shown in whole millions, truncated: 2147483647 reads as 2147, and a limit under a
// million reads as 0.
std::string TooLargeText(const std::string& Device, int64_t Width, int64_t Height, double Dpi,
                         int64_t MaxPixels)
{
    return "The scanner \"" + Device + "\" would send " + std::to_string(Width) + " x " +
           std::to_string(Height) + " pixels at " + std::to_string(std::lround(Dpi)) +
           " dpi, more than the " + std::to_string(MaxPixels / 1000000) + " million this scan can take.";
}

// One frame as received: the parameters announced before reading, and every byte read since.
struct TFrame {
    SANE_Parameters Params{};
    std::vector<uint8_t> Data;
    int32_t Lines() const
    {
        // A zero or negative line length would make the division below meaningless, so such a
        // frame has no lines.
        if (Params.bytes_per_line <= 0)
            return 0;
        const int64_t whole = int64_t(Data.size()) / Params.bytes_per_line;
        // Only whole lines count, and never more than the announced number. With 300-byte lines,
        // 1000 bytes and lines = 2, whole is 3 and the result is 2; with lines = -1 (unknown) it
        // is 3.
        return int32_t(Params.lines >= 0 ? std::min<int64_t>(whole, Params.lines) : whole);
    }
};

// The depths Sample can turn into 0..255.
bool SupportedDepth(int32_t Depth)
{
    return Depth == 1 || Depth == 8 || Depth == 16;
}

// What is wrong with a frame the device announces, before anything of it is read; empty when nothing.
// A line shorter than its pixels need would have them read from beyond the frame.
std::string FrameFault(const SANE_Parameters& Params, const std::string& Device, double Dpi,
                       int64_t MaxPixels)
{
    // Interleaved RGB frames carry three samples per pixel; grey and single-colour passes carry
    // one.
    const int64_t samples = int64_t(Params.pixels_per_line) * (Params.format == SANE_FRAME_RGB ? 3 : 1);
    // Bytes rounded up to whole bytes: 10 grey pixels at depth 1 need 2 bytes, and 100 RGB pixels
    // at depth 16 need 600. A negative depth counts as 0.
    const int64_t needed = (samples * std::max(Params.depth, 0) + 7) / 8;
    // Only supported depths are measured here; others are turned away by AssembleFrames once
    // reading is over.
    if (Params.pixels_per_line > 0 && SupportedDepth(Params.depth) && Params.bytes_per_line < needed)
        return "The scanner \"" + Device + "\" sent lines of " + std::to_string(Params.bytes_per_line) +
               " bytes, too short for their " + std::to_string(Params.pixels_per_line) + " pixels.";
    // The pixel limit can be judged now only when the number of lines is known; otherwise Scan
    // checks it as lines arrive.
    if (MaxPixels > 0 && Params.lines > 0 && Params.pixels_per_line > 0 &&
        int64_t(Params.pixels_per_line) * Params.lines > MaxPixels)
        return TooLargeText(Device, Params.pixels_per_line, Params.lines, Dpi, MaxPixels);
    return {};
}

// The frames of one scan as a 32-bit picture; null when they do not make one. Each frame's lines were
// found long enough for its pixels (FrameFault) when it started.
QImage AssembleFrames(const std::vector<TFrame>& Frames, std::string& Error)
{
    // No frames gives a null picture with Error left empty; Scan then reports an empty picture.
    if (Frames.empty())
        return {};
    const SANE_Parameters& first = Frames.front().Params;
    const int32_t width = first.pixels_per_line;
    // Every frame must have the first frame's width and a readable depth. Passes may differ in
    // depth, since each band is sampled with its own.
    for (const TFrame& frame : Frames)
        if (!SupportedDepth(frame.Params.depth) || frame.Params.pixels_per_line != width) {
            Error = "The scanner sent a picture this program cannot read.";
            return {};
        }
    if (width <= 0)
        return {};
    // The height is the fewest whole lines among the frames, so one short pass shortens the whole
    // picture.
    int32_t height = Frames.front().Lines();
    for (const TFrame& frame : Frames)
        height = std::min(height, frame.Lines());
    if (height <= 0)
        return {};
    QImage picture(width, height, QImage::Format_RGB32);
    // QImage gives a null picture when it cannot allocate its pixels.
    if (picture.isNull()) {
        Error = "Not enough memory for the scanned picture.";
        return {};
    }
    // A grey or interleaved RGB first frame makes the picture from that frame alone; any later
    // frames are not read.
    if (first.format == SANE_FRAME_GRAY || first.format == SANE_FRAME_RGB) {
        const bool rgb = first.format == SANE_FRAME_RGB;
        const int32_t depth = first.depth;
        for (int32_t y = 0; y < height; ++y) {
            // Rows are stepped by bytes_per_line, which may be longer than the pixels need, so
            // padding at each line's end is skipped.
            const uint8_t* row = Frames.front().Data.data() + size_t(y) * first.bytes_per_line;
            auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
            if (rgb)
                for (int32_t x = 0; x < width; ++x)
                    out[x] = qRgb(Sample(row, 3 * x, depth, false), Sample(row, 3 * x + 1, depth, false),
                                  Sample(row, 3 * x + 2, depth, false));
            else
                for (int32_t x = 0; x < width; ++x) {
                    // Grey frames read one-bit samples with set meaning black, so a set bit
                    // becomes a black pixel.
                    const uint8_t v = Sample(row, x, depth, true);
                    out[x] = qRgb(v, v, v);
                }
        }
        return picture;
    }
    // Three passes, one colour each, in whatever order the device sends them.
    const TFrame* bands[3] = {nullptr, nullptr, nullptr};
    // Format minus SANE_FRAME_RED gives 0 for red, 1 for green and 2 for blue. A grey or RGB frame
    // among passes falls outside 0..2 and is refused, and a repeated colour replaces the earlier
    // pass.
    for (const TFrame& frame : Frames) {
        const int32_t band = frame.Params.format - SANE_FRAME_RED;
        if (band < 0 || band > 2) {
            Error = "The scanner sent a picture this program cannot read.";
            return {};
        }
        bands[band] = &frame;
    }
    // Fewer than all three colours means at least one band was never sent.
    if (!bands[0] || !bands[1] || !bands[2]) {
        Error = "The scanner sent an incomplete colour picture.";
        return {};
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* rows[3];
        for (int32_t c = 0; c < 3; ++c)
            rows[c] = bands[c]->Data.data() + size_t(y) * bands[c]->Params.bytes_per_line;
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int32_t x = 0; x < width; ++x)
            out[x] = qRgb(Sample(rows[0], x, bands[0]->Params.depth, false),
                          Sample(rows[1], x, bands[1]->Params.depth, false),
                          Sample(rows[2], x, bands[2]->Params.depth, false));
    }
    return picture;
}

std::string StatusText(SANE_Status Status)
{
    return Text(sane_strstatus(Status));
}
} // namespace

// Vendor and model, joined by a space when both exist, followed by the device name in brackets.
// With neither vendor nor model, only the device name is shown.
std::string TScannerDevice::DisplayName() const
{
    std::string name = Vendor;
    if (!Model.empty())
        name += (name.empty() ? "" : " ") + Model;
    if (name.empty())
        return Name;
    return name + " (" + Name + ")";
}

std::vector<TScannerDevice> ListScanners()
{
    // The list holds its own use, so SANE can be stopped again on return when nothing else uses
    // it. The device strings are therefore copied before the use ends.
    const TSaneUse use;
    std::vector<TScannerDevice> devices;
    if (!use.Started())
        return devices;
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for every device SANE can reach, not only local ones.
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return devices;
    // SANE ends the device list with a null pointer.
    for (const SANE_Device** device = list; *device; ++device)
        devices.push_back(
            {Text((*device)->name), Text((*device)->vendor), Text((*device)->model), Text((*device)->type)});
    return devices;
}

// Shared by the scanner object and any scan job's worker, so the handle and the SANE use outlive
// whichever lets go first.
struct TScanner::TImpl {
    TSaneUse Use;
    std::string Name;
    SANE_Handle Handle = nullptr;
    // Set when a scan that did not stop was left to its worker, which may still be inside the device:
    // nothing else may touch the handle then.
    std::atomic<bool> Stuck{false};

    // The destructor body runs before the members are destroyed, so sane_close always comes before
    // Use can call sane_exit. Handle is null when the device never opened.
    ~TImpl()
    {
        if (Handle)
            sane_close(Handle);
    }

    TScanOutcome Scan(const std::atomic<bool>& Cancel, const std::function<void(double)>& Progress,
                      int64_t MaxPixels);

    std::string StuckText() const
    {
        return "The scanner \"" + Name +
               "\" did not stop its last scan when asked and cannot be used until the program is restarted.";
    }

    // The index of the active option of that name, 0 when there is none.
    SANE_Int Find(const char* OptionName) const
    {
        // While a worker may still be inside the device, every lookup finds nothing, so all option
        // reads and writes fall back without calling SANE.
        if (Stuck.load())
            return 0;
        // Option 0 holds the number of options, so the search runs from 1.
        SANE_Int count = 0;
        if (sane_control_option(Handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
            return 0;
        for (SANE_Int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(Handle, i);
            // An inactive option counts as absent.
            if (d && d->name && std::strcmp(d->name, OptionName) == 0 && SANE_OPTION_IS_ACTIVE(d->cap))
                return i;
        }
        return 0;
    }
    const SANE_Option_Descriptor* Descriptor(SANE_Int Index) const
    {
        // Find's 0 becomes a null descriptor, so "no such option" passes through both calls
        // unchanged.
        return Index > 0 ? sane_get_option_descriptor(Handle, Index) : nullptr;
    }

    // A numeric option (integer or fixed) as a real; Fallback when it cannot be read.
    double Number(const char* OptionName, double Fallback) const
    {
        const SANE_Int index = Find(OptionName);
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
            d->size < SANE_Int(sizeof(SANE_Word)))
            return Fallback;
        // Rounded up by one element so that the buffer is never smaller than the option's size.
        // Only the first element is returned, so for x and y resolution together that is the x
        // value.
        std::vector<SANE_Word> value(size_t(d->size) / sizeof(SANE_Word) + 1);
        if (sane_control_option(Handle, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
            SANE_STATUS_GOOD)
            return Fallback;
        // Fixed options hold 16.16 fixed point, which SANE_UNFIX turns into a real.
        return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(value[0]) : double(value[0]);
    }

    // Sets a numeric option and returns the value the device took.
    double SetNumber(const char* OptionName, double Value)
    {
        const SANE_Int index = Find(OptionName);
        const SANE_Option_Descriptor* d = Descriptor(index);
        // An option that cannot be set is only read back, and an unreadable one gives Value
        // itself.
        if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
            !SANE_OPTION_IS_SETTABLE(d->cap) || d->size < SANE_Int(sizeof(SANE_Word)))
            return Number(OptionName, Value);
        // Every element of an array option takes the value (x and y resolution in one).
        std::vector<SANE_Word> value(size_t(d->size) / sizeof(SANE_Word),
                                     d->type == SANE_TYPE_FIXED ? SANE_FIX(Value)
                                                                : SANE_Word(std::lround(Value)));
        SANE_Int info = 0;
        // The status is not checked here, because the read-back below says what the device holds.
        sane_control_option(Handle, index, SANE_ACTION_SET_VALUE, value.data(), &info);
        // Read back whatever the status: a device may round (SANE_INFO_INEXACT) or keep its old value.
        return Number(OptionName, Value);
    }

    // Geometry options are in millimetres or pixels. Pixels are divided by the current resolution,
    // so 1200 pixels at 300 dpi is 4 inches, and an unknown resolution gives 0; millimetres divide
    // by 25.4, so 215.9 mm is 8.5 inches.
    double MillimetresToInches(const char* OptionName, double Value) const
    {
        const SANE_Option_Descriptor* d = Descriptor(Find(OptionName));
        if (d && d->unit == SANE_UNIT_PIXEL) {
            const double dpi = Number(SANE_NAME_SCAN_RESOLUTION, 0);
            return dpi > 0 ? Value / dpi : 0;
        }
        return Value / MillimetresPerInch;
    }
    // The reverse of MillimetresToInches. A pixel option gets 0 when the resolution cannot be
    // read.
    double InchesToDevice(const char* OptionName, double Inches) const
    {
        const SANE_Option_Descriptor* d = Descriptor(Find(OptionName));
        if (d && d->unit == SANE_UNIT_PIXEL)
            return Inches * Number(SANE_NAME_SCAN_RESOLUTION, 0);
        return Inches * MillimetresPerInch;
    }
    // The largest value a geometry option's range allows, in inches.
    double RangeMaxInches(const char* OptionName) const
    {
        const SANE_Option_Descriptor* d = Descriptor(Find(OptionName));
        if (!d)
            return 0;
        double max = 0;
        // A range gives its max; a word list gives its largest word, and word_list[0] holds the
        // number of words.
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range)
            max =
                d->type == SANE_TYPE_FIXED ? SANE_UNFIX(d->constraint.range->max) : d->constraint.range->max;
        else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list)
            for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i) {
                const SANE_Word w = d->constraint.word_list[i];
                max = std::max(max, d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w));
            }
        else
            max = Number(OptionName, 0);
        return MillimetresToInches(OptionName, max);
    }
    double GeometryInches(const char* OptionName) const
    {
        return MillimetresToInches(OptionName, Number(OptionName, 0));
    }
};

// F is made before the checks, so its TSaneUse starts SANE; when the constructor throws, F is
// released and that use ends with it.
TScanner::TScanner(const std::string& DeviceName) : F(std::make_shared<TImpl>())
{
    F->Name = DeviceName;
    if (!F->Use.Started())
        throw EVistrelError("The scanner service could not be started.");
    const SANE_Status status = sane_open(DeviceName.c_str(), &F->Handle);
    if (status != SANE_STATUS_GOOD || !F->Handle) {
        // Handle is reset so that ~TImpl never closes a handle sane_open did not give.
        F->Handle = nullptr;
        throw EVistrelError("Cannot open the scanner \"" + DeviceName + "\": " + StatusText(status) + ".");
    }
}

TScanner::~TScanner() = default;

const std::string& TScanner::Name() const
{
    return F->Name;
}

TScanResolutions TScanner::Resolutions() const
{
    TScanResolutions result;
    const SANE_Option_Descriptor* d = F->Descriptor(F->Find(SANE_NAME_SCAN_RESOLUTION));
    if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED))
        return result;
    const auto real = [&](SANE_Word W) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(W) : double(W); };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        result.Min = real(d->constraint.range->min);
        result.Max = real(d->constraint.range->max);
        // SANE's quant of 0 means any value in the range.
        result.Quant = real(d->constraint.range->quant);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
            result.Words.push_back(real(d->constraint.word_list[i]));
        // Sorting ascending makes front and back the minimum and maximum, whatever order the
        // device listed them in.
        std::sort(result.Words.begin(), result.Words.end());
        if (!result.Words.empty()) {
            result.Min = result.Words.front();
            result.Max = result.Words.back();
        }
    } else {
        // Without a constraint, the current resolution is the only one known.
        result.Min = result.Max = Resolution();
    }
    return result;
}

TScanArea TScanner::Bed() const
{
    // The bed starts at 0, 0 and reaches as far as the bottom-right options allow.
    return {0, 0, F->RangeMaxInches(SANE_NAME_SCAN_BR_X), F->RangeMaxInches(SANE_NAME_SCAN_BR_Y)};
}

double TScanner::SetResolution(double Dpi)
{
    return F->SetNumber(SANE_NAME_SCAN_RESOLUTION, Dpi);
}

double TScanner::Resolution() const
{
    return F->Number(SANE_NAME_SCAN_RESOLUTION, 0);
}

TScanColour TScanner::SetColour(TScanColour Colour)
{
    const SANE_Int index = F->Find(SANE_NAME_SCAN_MODE);
    const SANE_Option_Descriptor* d = F->Descriptor(index);
    if (d && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST &&
        d->constraint.string_list) {
        // The standard names first, then any name that says the same ("Colour", "24bit Color", "Grey").
        const std::string exact =
            Colour == TScanColour::Colour ? SANE_VALUE_SCAN_MODE_COLOR : SANE_VALUE_SCAN_MODE_GRAY;
        const std::vector<std::string> words = Colour == TScanColour::Colour
                                                   ? std::vector<std::string>{"color", "colour", "rgb"}
                                                   : std::vector<std::string>{"gray", "grey"};
        std::string chosen;
        // The standard value is looked for first, across the whole list, before any looser match.
        for (const SANE_String_Const* s = d->constraint.string_list; *s && chosen.empty(); ++s)
            if (exact == *s)
                chosen = *s;
        // Otherwise the first listed value containing one of the words, compared in lower case, is
        // chosen.
        for (const SANE_String_Const* s = d->constraint.string_list; *s && chosen.empty(); ++s)
            for (const std::string& word : words)
                if (Lower(*s).find(word) != std::string::npos)
                    chosen = *s;
        if (!chosen.empty())
            SetOption(SANE_NAME_SCAN_MODE, chosen);
    }
    // The mode is read back, so the result is what the device took. An unreadable mode counts as
    // colour, and a mode without a colour word, such as a line-art mode, counts as grey.
    const std::string now = Lower(OptionText(SANE_NAME_SCAN_MODE));
    const bool colour = now.empty() || now.find("color") != std::string::npos ||
                        now.find("colour") != std::string::npos || now.find("rgb") != std::string::npos;
    return colour ? TScanColour::Colour : TScanColour::Grey;
}

TScanArea TScanner::SetArea(const TScanArea& Area)
{
    const TScanArea bed = Bed();
    // With no known bed size nothing is set, and the requested area is returned as it was.
    if (bed.Right <= 0 || bed.Bottom <= 0)
        return Area;
    const auto clip = [](double V, double Max) { return std::clamp(V, 0.0, Max); };
    // Corners are clamped to the bed, and the far corner is never before the near one. Left 2 with
    // right 1 gives right 2, and left -1 gives 0.
    const double left = clip(Area.Left, bed.Right), top = clip(Area.Top, bed.Bottom);
    const double right = clip(std::max(Area.Right, left), bed.Right);
    const double bottom = clip(std::max(Area.Bottom, top), bed.Bottom);
    // The far corner goes out first, so that a device which keeps top-left before bottom-right never
    // refuses the new top-left for lying beyond the old bottom-right.
    F->SetNumber(SANE_NAME_SCAN_BR_X, F->InchesToDevice(SANE_NAME_SCAN_BR_X, bed.Right));
    F->SetNumber(SANE_NAME_SCAN_BR_Y, F->InchesToDevice(SANE_NAME_SCAN_BR_Y, bed.Bottom));
    F->SetNumber(SANE_NAME_SCAN_TL_X, F->InchesToDevice(SANE_NAME_SCAN_TL_X, left));
    F->SetNumber(SANE_NAME_SCAN_TL_Y, F->InchesToDevice(SANE_NAME_SCAN_TL_Y, top));
    F->SetNumber(SANE_NAME_SCAN_BR_X, F->InchesToDevice(SANE_NAME_SCAN_BR_X, right));
    F->SetNumber(SANE_NAME_SCAN_BR_Y, F->InchesToDevice(SANE_NAME_SCAN_BR_Y, bottom));
    // The area is read back in inches, since the device may have rounded or refused any corner.
    return this->Area();
}

TScanArea TScanner::Area() const
{
    return {F->GeometryInches(SANE_NAME_SCAN_TL_X), F->GeometryInches(SANE_NAME_SCAN_TL_Y),
            F->GeometryInches(SANE_NAME_SCAN_BR_X), F->GeometryInches(SANE_NAME_SCAN_BR_Y)};
}

bool TScanner::SetOption(const std::string& OptionName, const std::string& Value)
{
    const SANE_Int index = F->Find(OptionName.c_str());
    const SANE_Option_Descriptor* d = F->Descriptor(index);
    if (!d || !SANE_OPTION_IS_SETTABLE(d->cap))
        return false;
    SANE_Status status = SANE_STATUS_INVAL;
    SANE_Int info = 0;
    switch (d->type) {
    case SANE_TYPE_STRING: {
        // The buffer is zero-filled, so the copied value is always terminated.
        std::vector<char> text(size_t(std::max<SANE_Int>(d->size, SANE_Int(Value.size()) + 1)), '\0');
        // A value that, with its terminator, exceeds the option's size is refused rather than cut.
        if (Value.size() + 1 > size_t(d->size))
            return false;
        std::memcpy(text.data(), Value.c_str(), Value.size());
        status = sane_control_option(F->Handle, index, SANE_ACTION_SET_VALUE, text.data(), &info);
        break;
    }
    case SANE_TYPE_BOOL: {
        const std::string v = Lower(Value);
        // Anything other than yes, true or 1, in any case, sets False.
        SANE_Bool b = (v == "yes" || v == "true" || v == "1") ? SANE_TRUE : SANE_FALSE;
        status = sane_control_option(F->Handle, index, SANE_ACTION_SET_VALUE, &b, &info);
        break;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        double number = 0;
        try {
            size_t used = 0;
            // The whole text must be a number: "300dpi" stops after 300 and is refused.
            number = std::stod(Value, &used);
            if (used != Value.size())
                return false;
        } catch (const std::exception&) {
            return false;
        }
        // Every element of an array option gets the number, and there is always at least one
        // element.
        std::vector<SANE_Word> value(std::max<size_t>(1, size_t(d->size) / sizeof(SANE_Word)),
                                     d->type == SANE_TYPE_FIXED ? SANE_FIX(number)
                                                                : SANE_Word(std::lround(number)));
        status = sane_control_option(F->Handle, index, SANE_ACTION_SET_VALUE, value.data(), &info);
        break;
    }
    case SANE_TYPE_BUTTON:
        // A button takes no value; setting it presses it.
        status = sane_control_option(F->Handle, index, SANE_ACTION_SET_VALUE, nullptr, &info);
        break;
    default:
        return false;
    }
    return status == SANE_STATUS_GOOD;
}

std::string TScanner::OptionText(const std::string& OptionName) const
{
    const SANE_Int index = F->Find(OptionName.c_str());
    const SANE_Option_Descriptor* d = F->Descriptor(index);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0)
        return {};
    // One extra word keeps the memcpy below within the buffer even for options shorter than a
    // word; the zero fill ends strings the device leaves unterminated.
    std::vector<char> buffer(size_t(d->size) + sizeof(SANE_Word), '\0');
    if (sane_control_option(F->Handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return {};
    SANE_Word word;
    std::memcpy(&word, buffer.data(), sizeof(word));
    switch (d->type) {
    case SANE_TYPE_STRING:
        return std::string(buffer.data());
    case SANE_TYPE_BOOL:
        return word ? "yes" : "no";
    case SANE_TYPE_INT:
        return std::to_string(word);
    case SANE_TYPE_FIXED: {
        char text[32];
        std::snprintf(text, sizeof text, "%g", SANE_UNFIX(word));
        return text;
    }
    default:
        return {};
    }
}

TScanOutcome TScanner::TImpl::Scan(const std::atomic<bool>& Cancel,
                                   const std::function<void(double)>& Progress, int64_t MaxPixels)
{
    TScanOutcome outcome;
    // A device left to a stuck worker is not touched again.
    if (Stuck.load()) {
        outcome.Error = StuckText();
        return outcome;
    }
    // The resolution is read before the scan starts, for the messages about oversized scans.
    outcome.Dpi = Number(SANE_NAME_SCAN_RESOLUTION, 0);
    std::vector<TFrame> frames;
    const auto report = [&](double Fraction) {
        if (Progress)
            Progress(Fraction);
    };
    // A device that fails a scan it has just started may still be starting the thread that reads it.
    // Stopped at once, a backend that cancels that thread wherever it stands could catch it inside the
    // allocator, and the thread never ended: the scan hung with its progress showing (the SANE test
    // device did so on one jammed scan in six). The device is given a moment to settle first.
    const auto stopFailed = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(FailedScanSettleMilliseconds));
        sane_cancel(Handle);
    };
    // A scan counts as cancelled when the device says so or when cancellation was asked, even if
    // the device reports some other failure; only real failures get the settling pause.
    const auto finish = [&](SANE_Status Status) {
        if (Status == SANE_STATUS_CANCELLED || Cancel.load()) {
            sane_cancel(Handle);
            outcome.Cancelled = true;
        } else {
            stopFailed();
            outcome.Error = "The scanner reports: " + StatusText(Status) + ".";
        }
        return outcome;
    };
    const auto refuse = [&](std::string Error) {
        stopFailed();
        outcome.Error = std::move(Error);
        return outcome;
    };
    // Data arrives in 64 KiB pieces, which are appended to the frame.
    std::vector<SANE_Byte> chunk(64 * 1024);
    int32_t expectedFrames = 1;
    try {
        // Each pass of the loop starts and reads one frame; three-pass colour calls sane_start
        // once per colour.
        for (;;) {
            if (Cancel.load())
                return finish(SANE_STATUS_CANCELLED);
            SANE_Status status = sane_start(Handle);
            if (status != SANE_STATUS_GOOD)
                return finish(status);
            TFrame frame;
            status = sane_get_parameters(Handle, &frame.Params);
            if (status != SANE_STATUS_GOOD)
                return finish(status);
            if (std::string fault = FrameFault(frame.Params, Name, outcome.Dpi, MaxPixels); !fault.empty())
                return refuse(std::move(fault));
            // A single-colour frame means three passes, so progress is counted in thirds.
            if (frame.Params.format >= SANE_FRAME_RED && frame.Params.format <= SANE_FRAME_BLUE)
                expectedFrames = 3;
            // -1 when the device gives no line count; progress is then reported as -1, which means
            // unknown.
            const int64_t frameBytes =
                frame.Params.lines > 0 ? int64_t(frame.Params.lines) * frame.Params.bytes_per_line : -1;
            if (frameBytes > 0)
                frame.Data.reserve(size_t(frameBytes));
            // Share of the scan already read: the second of three passes starts at 1/3.
            const double done = double(frames.size()) / expectedFrames;
            report(frameBytes > 0 ? done : -1);
            for (;;) {
                if (Cancel.load())
                    return finish(SANE_STATUS_CANCELLED);
                SANE_Int length = 0;
                status = sane_read(Handle, chunk.data(), SANE_Int(chunk.size()), &length);
                if (status == SANE_STATUS_EOF)
                    break;
                if (status != SANE_STATUS_GOOD)
                    return finish(status);
                frame.Data.insert(frame.Data.end(), chunk.begin(), chunk.begin() + length);
                // A device that did not say how many lines it sends may still send too many.
                if (MaxPixels > 0 && frame.Lines() > 0 &&
                    int64_t(frame.Lines()) * frame.Params.pixels_per_line > MaxPixels)
                    return refuse(TooLargeText(Name, frame.Params.pixels_per_line, frame.Lines(), outcome.Dpi,
                                               MaxPixels));
                // Progress within the frame, never above its share: half of the third pass gives
                // 2/3 + 0.5/3, about 0.83.
                if (frameBytes > 0)
                    report(done +
                           std::min(1.0, double(frame.Data.size()) / double(frameBytes)) / expectedFrames);
            }
            // A device cancelled from another thread may end the frame as if it were whole.
            if (Cancel.load())
                return finish(SANE_STATUS_CANCELLED);
            const bool last = frame.Params.last_frame;
            frames.push_back(std::move(frame));
            // At most three frames are kept, even from a device that never marks one as last.
            if (last || frames.size() >= 3)
                break;
        }
    } catch (const std::bad_alloc&) {
        sane_cancel(Handle);
        outcome.Error = "Not enough memory for the scanned picture.";
        return outcome;
    }
    // Cancelling after the last frame ends the scan, as SANE requires before the next sane_start.
    sane_cancel(Handle);
    report(1);
    outcome.Picture = AssembleFrames(frames, outcome.Error);
    // A null picture without a reason from AssembleFrames means nothing readable arrived.
    if (outcome.Picture.isNull() && outcome.Error.empty())
        outcome.Error = "The scanner sent an empty picture.";
    return outcome;
}

TScanOutcome TScanner::Scan(const std::atomic<bool>& Cancel, const std::function<void(double)>& Progress,
                            int64_t MaxPixels)
{
    return F->Scan(Cancel, Progress, MaxPixels);
}

// Shared between the job object and its worker; the atomics are the only members both touch while
// the worker runs.
struct TScanJob::TState {
    std::shared_ptr<TScanner::TImpl> Device;
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Done{false};
    std::atomic<double> Progress{0};
    TScanOutcome Outcome;
};

TScanJob::TScanJob(TScanner& Scanner, int64_t MaxPixels) : F(std::make_shared<TState>())
{
    F->Device = Scanner.F;
    // The worker keeps the state and the device alive by itself: it may be left behind, and outlive the
    // scanner object.
    FThread = std::thread([state = F, MaxPixels] {
        // The progress callback refers to the worker's own copy of the shared pointer, which lives
        // as long as the thread's function.
        TScanOutcome outcome = state->Device->Scan(
            state->Cancel, [&state](double Fraction) { state->Progress.store(Fraction); }, MaxPixels);
        // Outcome is written before Done is set, so a thread that sees Done also sees the finished
        // outcome.
        state->Outcome = std::move(outcome);
        state->Done.store(true);
    });
}

// A joinable std::thread must not be destroyed, so an unfinished scan is cancelled and then joined
// or left behind by Take.
TScanJob::~TScanJob()
{
    if (FThread.joinable()) {
        Cancel();
        Take();
    }
}

double TScanJob::Progress() const
{
    return F->Progress.load();
}

void TScanJob::Cancel()
{
    // The exchange keeps the time of the first request only, so repeated Cancel calls never move
    // the deadline.
    if (!F->Cancel.exchange(true))
        FStopAsked = std::chrono::steady_clock::now();
    // SANE lets a scan be cancelled from any thread at any time; a device blocked inside a read hears
    // of it only this way.
    if (!F->Done.load())
        sane_cancel(F->Device->Handle);
}

bool TScanJob::Wait(int32_t Milliseconds)
{
    // Polls every 2 ms; with 0 milliseconds it answers at once whether the worker has finished.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    while (!F->Done.load()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TScanOutcome TScanJob::Take()
{
    // After the first Take the thread is no longer joinable, so later calls return an empty
    // outcome.
    if (!FThread.joinable())
        return {};
    // Time left of StopWaitMilliseconds since the first stop request; a past deadline becomes a
    // wait of 0.
    const auto left =
        FStopAsked + std::chrono::milliseconds(StopWaitMilliseconds) - std::chrono::steady_clock::now();
    // Without cancellation the worker is joined however long it takes; only a cancelled scan is
    // given a deadline.
    if (F->Cancel.load() && !Wait(int32_t(std::max<int64_t>(
                                0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count())))) {
        // Stuck is set before the thread is let go, so from then on every option call and scan on
        // this device gives up without calling SANE.
        F->Device->Stuck.store(true);
        FThread.detach();
        TScanOutcome outcome;
        outcome.Cancelled = true;
        outcome.Error = F->Device->StuckText();
        return outcome;
    }
    FThread.join();
    // The outcome is moved out; the worker has finished and no longer writes it.
    return std::move(F->Outcome);
}

bool TScanJob::StopOverdue() const
{
    // True once cancellation has been asked for at least StopWaitMilliseconds.
    return F->Cancel.load() &&
           std::chrono::steady_clock::now() - FStopAsked >= std::chrono::milliseconds(StopWaitMilliseconds);
}

TScanOutcome ScanOnWorker(TScanner& Scanner, const std::function<bool(double)>& Pump, int64_t MaxPixels)
{
    // Pump returning False asks for cancellation. The loop ends when the scan finishes or a
    // requested stop is overdue, and Take then either collects the outcome or abandons the stuck
    // device.
    TScanJob job(Scanner, MaxPixels);
    // The window goes on answering while a cancelled device is given its time to stop.
    while (!job.Wait(20) && !job.StopOverdue())
        if (Pump && !Pump(job.Progress()))
            job.Cancel();
    return job.Take();
}
