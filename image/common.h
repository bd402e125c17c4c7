// The bottom of the program: rounding words, colour conversions, the skin model, the point queue,
// and the few program-wide globals (progress, log, timing, language, history length, random numbers).
#pragma once

#include "image/types.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// ---- Errors -------------------------------------------------------------------------------------

// The one exception type of the model and the engine; what() is the message the operator may see.
class EVistrelError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Memory ran out: the same work may succeed once something else is freed.
class EOutOfMemoryError : public EVistrelError
{
  public:
    using EVistrelError::EVistrelError;
};

// ---- Arithmetic words ---------------------------------------------------------------------------

// std::nearbyint to the last bit (halves to even in the default rounding, the sign of a zero, infinities
// and NaNs passed through), written out because the library call saves and restores the floating-point
// state on every call and keeps loops that round from being vectorised. Below 2^52 adding 2^52 with the
// value's sign leaves no fraction bits, so the sum itself is rounded, and since 2^52 is even a half goes
// to the even neighbour; from 2^52 on every double is already whole.
inline double NearestWhole(double Value)
{
    constexpr double wholeFrom = 4503599627370496.0; // 2^52
    if (!(std::fabs(Value) < wholeFrom))
        return Value;
    const double shifter = std::copysign(wholeFrom, Value);
    return std::copysign((Value + shifter) - shifter, Value);
}
// Nearest integer, halves to even (the processor's default rounding); std::round rounds halves away.
inline int32_t Round(double Value)
{
    return static_cast<int32_t>(NearestWhole(Value));
}
inline int64_t Round64(double Value)
{
    return static_cast<int64_t>(NearestWhole(Value));
}
// Toward zero.
inline int32_t Trunc(double Value)
{
    return static_cast<int32_t>(Value);
}
// A logical right shift of a value that may be negative, read as its 32-bit pattern.
inline int32_t ShrLogical(int32_t Value, int Bits)
{
    return static_cast<int32_t>(uint32_t(Value) >> Bits);
}

inline int32_t ClampByte(int32_t Value)
{
    return Value < 0 ? 0 : (Value > 255 ? 255 : Value);
}

// ---- Random numbers -----------------------------------------------------------------------------

// One program-wide uniform generator. Seeded from the clock when the main window is created;
// tests seed it to get repeatable runs.
void RandomSeed(uint64_t Seed);
void Randomize();
double Random();           // [0, 1)
int32_t Random(int32_t N); // 0 .. N - 1; 0 when N <= 0

// ---- Progress, log and timing targets -----------------------------------------------------------

// A progress bar as long operations see it.
class IProgressBar
{
  public:
    virtual ~IProgressBar() = default;
    virtual void SetTotalParts(int32_t Total) = 0;
    virtual int32_t TotalParts() const = 0;
    virtual void SetPartsComplete(int32_t Parts) = 0;
    virtual int32_t PartsComplete() const = 0;
    virtual void IncPartsComplete() { SetPartsComplete(PartsComplete() + 1); }
};

// A list of diagnostic lines.
class ILogLines
{
  public:
    virtual ~ILogLines() = default;
    virtual void AddLine(const std::string& Line) = 0;
};

// A text control that shows one line, such as the view painters' timing.
class ITextTarget
{
  public:
    virtual ~ITextTarget() = default;
    virtual void SetText(const std::string& Text) = 0;
};

extern IProgressBar* ProgressTarget;
extern ILogLines* LogTarget;
extern IProgressBar* BatchStepBar;
extern ITextTarget* TimingEdit;

void SetProgressTarget(IProgressBar* Bar, ILogLines* Log);

// Convenience for operations that report progress: they do nothing while no bar is bound.
void ProgressSetTotal(int32_t Total);
void ProgressStep();
void ProgressFinish();
void LogLine(const std::string& Line);
void ShowTiming(const std::string& Text);

// ---- Settings -----------------------------------------------------------------------------------

struct THistoryLimitSetting {
    int32_t Limit = 20;             // negative: unlimited
    int32_t UnlimitedLength = 1000; // slots used when unlimited
};
extern THistoryLimitSetting HistoryLimitSetting;

// Reads "Properties/HistoryLimit"; a missing value, or one of the wrong type, leaves the default.
void LoadHistoryLimit();

// Integer setting from the program's store (SettingsWriter.h); a missing value, one that is not
// an integer, or one outside [Min, Max] reads as Default.
int32_t ReadSettingInt(const std::string& Group, const std::string& Key, int32_t Default,
                       int32_t Min = INT32_MIN, int32_t Max = INT32_MAX);
void WriteSettingInt(const std::string& Group, const std::string& Key, int32_t Value);
// Whether the store holds anything under Group: what a first run has not written yet.
bool SettingsGroupExists(const std::string& Group);
// The same rule for the other kinds of value; an empty Group is the top level.
bool ReadSettingBool(const std::string& Group, const std::string& Key, bool Default);
std::string ReadSettingString(const std::string& Group, const std::string& Key, const std::string& Default);
// A finite real number, or nothing when the value is missing or is not one.
std::optional<double> ReadSettingReal(const std::string& Group, const std::string& Key);

// ---- Language ----------------------------------------------------------------------------------

// 0 Thai, 1 English; a caption pair is read as Pair[LanguageIndex] at the moment of use.
extern int32_t LanguageIndex;
using TCaptionPair = std::array<const char*, 2>; // UTF-8

namespace Captions
{
inline constexpr TCaptionPair Open = {"เปิด", "Open"};
inline constexpr TCaptionPair NewPreset = {"แบบสำเร็จใหม่", "New Preset"};
} // namespace Captions

// The member of Pair for Language; an index outside 0..1 reads as English.
inline const char* Caption(const TCaptionPair& Pair, int32_t Language)
{
    return Pair[Language == 0 ? 0 : 1];
}
// The member of Pair for the current language.
inline const char* Caption(const TCaptionPair& Pair)
{
    return Caption(Pair, LanguageIndex);
}

// ---- Files and folders -------------------------------------------------------------------------

// The running executable's folder with a trailing "/".
std::string AppFolder();
// Whether Path names an existing directory; never raises and never shows a system dialog.
bool SafeDirectoryExists(const std::string& Path);

// ---- Small helpers -----------------------------------------------------------------------------

using THistogram257 = std::array<int32_t, 257>;
// True when each of the three histograms has a nonzero sum over entries 0..255.
bool HistogramsNonEmpty(THistogram257 HistR, THistogram257 HistG, THistogram257 HistB);

double CubicBSpline(double X);

// Tone curve of detail planes: dark detail unchanged, bright detail compressed into 133..143.
extern const std::array<Byte, 256> DetailToneCurve;

// Weight of a level in the highlights [0], midtones [1] and shadows [2] of the colour balance;
// every table is 0 at level 0.
extern const std::array<std::array<double, 256>, 3> ToneRangeWeights;

// The tonal ranges of the colour balance and of the dodge and burn stamps; ToneRangeWeights holds
// the tables of ranges 1 .. 3.
enum TToneRange : int32_t {
    trBroad = 0, // everything but the deep shadows
    trHighlights = 1,
    trMidtones = 2,
    trShadows = 3,
};

// ---- Colour conversions -------------------------------------------------------------------------

void RGBToHSL(double R, double G, double B, double& H, double& S, double& L);
void HSLToRGB(double H, double S, double L, double& R, double& G, double& B);
double HueToChannel(double P, double Q, double T);
void RGBBytesToHSL(Byte R, Byte G, Byte B, double& H, double& S, double& L);
void HSLToRGBBytes(double H, double S, double L, Byte& R, Byte& G, Byte& B);
void RGBToHSV(double R, double G, double B, double& H, double& S, double& V);
void RGBBytesToHSV(Byte R, Byte G, Byte B, double& H, double& S, double& V);
void RGBToYCbCr(double R, double G, double B, double& Y, double& Cb, double& Cr);
void RGBBytesToYCbCr(Byte R, Byte G, Byte B, double& Y, double& Cb, double& Cr);

// ---- Skin model --------------------------------------------------------------------------------

inline constexpr int32_t SkinTableRows = 62;    // Cr' 132 .. 193
inline constexpr int32_t SkinTableColumns = 68; // Cb' 69 .. 136
inline constexpr int32_t SkinTableCrFirst = 132;
inline constexpr int32_t SkinTableCbFirst = 69;
extern const Byte skinFuzzymember[SkinTableRows][SkinTableColumns];

void SkinCbCrTransform(double& Y, double& Cb, double& Cr);
double SkinProbability(Byte R, Byte G, Byte B);

// Moves the colour to luma TargetY keeping its chroma; a channel that would leave 0..255 scales the
// chroma back toward the grey of that luma. Inline for its common case, where no channel leaves the
// range and the chroma is never needed: the brushes and recolourings call it once per pixel.
void SetLumaKeepChromaScaled(Byte& R, Byte& G, Byte& B, double TargetY);
inline void SetLumaKeepChroma(Byte& R, Byte& G, Byte& B, double TargetY)
{
    const float y0 = 0.299f * R + 0.587f * G + 0.114f * B;
    const float delta = float(TargetY) - y0;
    const float r = R + delta, g = G + delta, b = B + delta;
    if (r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255) {
        R = Byte(Round(r));
        G = Byte(Round(g));
        B = Byte(Round(b));
        return;
    }
    SetLumaKeepChromaScaled(R, G, B, TargetY);
}

// ---- Point queue and neighbourhoods -------------------------------------------------------------

// A fixed-capacity FIFO ring of points for the flood fills.
class TPointQueue
{
  public:
    explicit TPointQueue(int32_t Capacity);
    bool IsEmpty() const { return FCount == 0; }
    bool IsFull() const { return FCount >= FCapacity; }
    void Reset() { FHead = FTail = FCount = 0; }
    void Push(int32_t X, int32_t Y);
    void Pop(TPoint& P);
    int32_t Count() const { return FCount; }

  private:
    std::vector<TPoint> FItems;
    int32_t FHead = 0;
    int32_t FTail = 0;
    int32_t FCapacity = 0;
    int32_t FCount = 0;
};

inline constexpr TPoint NeighborOffsets8[8] = {{1, 0},  {0, -1},  {-1, 0}, {0, 1},
                                               {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
inline constexpr TPoint NeighborOffsets4[4] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};

// ---- Display transform ---------------------------------------------------------------------------

// What the view painters need of the colour manager: the conversion of rows of 32-bit B, G, R, A
// pixels for the monitor. The colour manager (files/) implements it, so the engine below it paints
// colour-managed views without knowing the manager.
class IDisplayTransform
{
  public:
    virtual ~IDisplayTransform() = default;
    // Converts Count pixels from Src to Dst (the same row for every caller); rows of any number of
    // threads may be converted at once.
    virtual void DoTransform(const void* Src, void* Dst, int32_t Count) const = 0;
};
// The one colour manager's display transform, published by the main window that owns the manager.
extern const IDisplayTransform* CMSEngine;
