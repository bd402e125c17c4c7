// Rounding, colour conversions, the skin transform, the point queue and the program-wide globals.
#include "image/common.h"

#include "image/HsvInline.h"
#include "image/SettingsWriter.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <chrono>
#include <filesystem>
#include <random>

IProgressBar* ProgressTarget = nullptr;
ILogLines* LogTarget = nullptr;
IProgressBar* BatchStepBar = nullptr;
ITextTarget* TimingEdit = nullptr;
THistoryLimitSetting HistoryLimitSetting;
int32_t LanguageIndex = 0;
const IDisplayTransform* CMSEngine = nullptr;

namespace
{

// One generator for the whole program, created on first use with a fixed seed, so results repeat
// until RandomSeed or Randomize reseeds it.
std::mt19937_64& Generator()
{
    static std::mt19937_64 generator(0x5EEDu);
    return generator;
}

} // namespace

// Opens the store named by SettingsOrganization and SettingsApplication and checks only the
// top-level group names, so a nested group does not count.
bool SettingsGroupExists(const std::string& Group)
{
    return QSettings(SettingsOrganization, SettingsApplication)
        .childGroups()
        .contains(QString::fromStdString(Group));
}

void RandomSeed(uint64_t Seed)
{
    Generator().seed(Seed);
}

void Randomize()
{
    // Seeds from the steady clock's tick count, so each run differs; tests call RandomSeed instead
    // to repeat a sequence.
    RandomSeed(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

double Random()
{
    // 53 random bits scaled into [0, 1), never 1.
    return double(Generator()() >> 11) * (1.0 / 9007199254740992.0);
}

int32_t Random(int32_t N)
{
    if (N <= 0)
        return 0;
    // Random() stays below 1, so truncating the product gives 0 .. N - 1: for N = 3, 0.999 * 3 =
    // 2.997 reads as 2.
    return int32_t(Random() * N);
}

void SetProgressTarget(IProgressBar* Bar, ILogLines* Log)
{
    ProgressTarget = Bar;
    LogTarget = Log;
}

void ProgressSetTotal(int32_t Total)
{
    if (ProgressTarget) {
        ProgressTarget->SetTotalParts(Total);
        // Setting a new total also resets the count, so a bar left over from an earlier operation
        // starts empty.
        ProgressTarget->SetPartsComplete(0);
    }
}

void ProgressStep()
{
    if (ProgressTarget)
        ProgressTarget->IncPartsComplete();
}

void ProgressFinish()
{
    // Completes the bar by setting the count to the total, however many steps were actually taken.
    if (ProgressTarget)
        ProgressTarget->SetPartsComplete(ProgressTarget->TotalParts());
}

void LogLine(const std::string& Line)
{
    if (LogTarget)
        LogTarget->AddLine(Line);
}

void ShowTiming(const std::string& Text)
{
    if (TimingEdit)
        TimingEdit->SetText(Text);
}

namespace
{

// Each read opens the store afresh; an empty Group reads the key at the top level.
QVariant ReadSetting(const std::string& Group, const std::string& Key)
{
    QSettings settings(SettingsOrganization, SettingsApplication);
    if (!Group.empty())
        settings.beginGroup(QString::fromStdString(Group));
    return settings.value(QString::fromStdString(Key));
}

} // namespace

int32_t ReadSettingInt(const std::string& Group, const std::string& Key, int32_t Default, int32_t Min,
                       int32_t Max)
{
    const QVariant value = ReadSetting(Group, Key);
    // A string list is refused outright, since its text is not one number.
    if (!value.isValid() || value.typeId() == QMetaType::QStringList)
        return Default;
    bool ok = false;
    // Any other stored type goes through its text, so " 42 " and an integer 42 both read as 42; a
    // value outside [Min, Max], such as 300 with Max 255, gives Default.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (!ok || number < Min || number > Max)
        return Default;
    return int32_t(number);
}

bool ReadSettingBool(const std::string& Group, const std::string& Key, bool Default)
{
    const QVariant value = ReadSetting(Group, Key);
    // A stored bool is used as is; text counts only as true/1 or false/0, ignoring case and
    // surrounding spaces, so "yes" or a stored integer gives Default.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() != QMetaType::QString)
        return Default;
    const QString text = value.toString().trimmed().toLower();
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return Default;
}

std::string ReadSettingString(const std::string& Group, const std::string& Key, const std::string& Default)
{
    const QVariant value = ReadSetting(Group, Key);
    // A missing value is invalid rather than a string, so it also gives Default.
    if (value.typeId() != QMetaType::QString)
        return Default;
    return value.toString().toStdString();
}

std::optional<double> ReadSettingReal(const std::string& Group, const std::string& Key)
{
    const QVariant value = ReadSetting(Group, Key);
    if (!value.isValid() || value.typeId() == QMetaType::QStringList)
        return std::nullopt;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    // Text that parses to infinity or NaN counts as no number.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

void WriteSettingInt(const std::string& Group, const std::string& Key, int32_t Value)
{
    TSettingsWriter(Group).Set(QString::fromStdString(Key), Value);
}

void LoadHistoryLimit()
{
    // Restores the defaults first, so a missing or invalid value leaves Limit at 20 rather than at
    // an earlier load's value.
    HistoryLimitSetting = THistoryLimitSetting{};
    // Every document allocates its slots up front: a finite limit asks for no more than unlimited does.
    const int32_t stored = ReadSettingInt("Properties", "HistoryLimit", HistoryLimitSetting.Limit);
    // A negative (unlimited) value passes through the min unchanged; a stored 5000 is cut to 1000.
    HistoryLimitSetting.Limit = std::min(stored, HistoryLimitSetting.UnlimitedLength);
}

std::string AppFolder()
{
    std::error_code error;
    // Reads the executable's path through the Linux /proc link; when it cannot be read, the
    // current folder "./" is used.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "./";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool SafeDirectoryExists(const std::string& Path)
{
    std::error_code error;
    // The error_code overload reports failure instead of throwing, and a failed check counts as
    // not a directory.
    return !Path.empty() && std::filesystem::is_directory(Path, error) && !error;
}

bool HistogramsNonEmpty(THistogram257 HistR, THistogram257 HistG, THistogram257 HistB)
{
    const auto nonEmpty = [](const THistogram257& h) {
        int64_t sum = 0;
        // Entry 256 is not a level, so only 0..255 is summed.
        for (int i = 0; i < 256; ++i)
            sum += h[i];
        return sum != 0;
    };
    return nonEmpty(HistR) && nonEmpty(HistG) && nonEmpty(HistB);
}

double CubicBSpline(double X)
{
    // The kernel is symmetric, with weights 2/3 at 0, 1/6 at ±1 and 0 from ±2 outward, so the
    // weights at the integers sum to 1.
    const double a = std::fabs(X);
    if (a < 1)
        return a * a * a / 2 - a * a + 2.0 / 3.0;
    if (a <= 2) {
        const double t = 2 - a;
        return t * t * t / 6;
    }
    return 0;
}

void RGBToHSL(double R, double G, double B, double& H, double& S, double& L)
{
    const double mx = std::max({R, G, B});
    const double mn = std::min({R, G, B});
    // Channels are in 0..1 and H comes out in [0, 1). Pure red (1, 0, 0) gives L = 0.5, d = 1, S =
    // 1 / (2 - 1) = 1 and H = 0.
    L = (mx + mn) / 2;
    if (mx == mn) {
        H = 0;
        S = 0;
        return;
    }
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h;
    if (R == mx)
        h = (G - B) / d;
    else if (G == mx)
        h = (B - R) / d + 2;
    else
        h = (R - G) / d + 4;
    H = h / 6;
    if (H < 0)
        H += 1;
}

double HueToChannel(double P, double Q, double T)
{
    // One wrap covers the ±1/3 offsets HSLToRGB adds to a hue in 0..1.
    if (T < 0)
        T += 1;
    if (T > 1)
        T -= 1;
    // Over six sextants the channel rises from P to Q in the first, holds Q up to the half turn,
    // falls back to P before 4/6, then stays at P.
    const double k = 6 * T;
    if (k < 1)
        return P + (Q - P) * k;
    if (T < 0.5)
        return Q;
    if (k < 4)
        return P + (Q - P) * (4 - k);
    return P;
}

void HSLToRGB(double H, double S, double L, double& R, double& G, double& B)
{
    if (S == 0) {
        R = G = B = L;
        return;
    }
    const double Q = L > 0.5 ? L + S - L * S : L * (1 + S);
    const double P = 2 * L - Q;
    R = HueToChannel(P, Q, H + 1.0 / 3.0);
    G = HueToChannel(P, Q, H);
    B = HueToChannel(P, Q, H - 1.0 / 3.0);
}

void RGBBytesToHSL(Byte R, Byte G, Byte B, double& H, double& S, double& L)
{
    RGBToHSL(R / 255.0, G / 255.0, B / 255.0, H, S, L);
}

void HSLToRGBBytes(double H, double S, double L, Byte& R, Byte& G, Byte& B)
{
    double r, g, b;
    HSLToRGB(H, S, L, r, g, b);
    // Trunc, not Round, so 0.999 * 255 = 254.7 gives 254; ClampByte keeps results from inputs
    // outside 0..1 within a byte.
    R = Byte(ClampByte(Trunc(r * 255)));
    G = Byte(ClampByte(Trunc(g * 255)));
    B = Byte(ClampByte(Trunc(b * 255)));
}

void RGBToHSV(double R, double G, double B, double& H, double& S, double& V)
{
    RGBToHSVInline(R, G, B, H, S, V);
}

void RGBBytesToHSV(Byte R, Byte G, Byte B, double& H, double& S, double& V)
{
    RGBToHSV(R, G, B, H, S, V);
}

void RGBToYCbCr(double R, double G, double B, double& Y, double& Cb, double& Cr)
{
    // Evaluated in extended precision, then stored, so that Round later sees the same ties.
    const long double r = R, g = G, b = B;
    Y = double(0.299L * r + 0.587L * g + 0.114L * b);
    Cb = double(-0.1687L * r - 0.3313L * g + 0.5L * b + 128);
    Cr = double(0.5L * r - 0.4187L * g - 0.0813L * b + 128);
}

void RGBBytesToYCbCr(Byte R, Byte G, Byte B, double& Y, double& Cb, double& Cr)
{
    RGBToYCbCr(R, G, B, Y, Cb, Cr);
}

void SkinCbCrTransform(double& Y, double& Cb, double& Cr)
{
    const long double y = Y;
    // Lumas 125 .. 188 keep their chroma. Outside that band, Cb and Cr are measured against a
    // centre and width that follow the luma: at Y = 16, s = 109 * 10 / 109 = 10, so the Cb centre
    // is 118 and its width 23.
    if (y >= 125 && y <= 188)
        return;
    long double cbCentre, crCentre, cbWidth, crWidth, cbBase, crBase;
    if (y < 125) {
        const long double s = (125 - y) * 10 / 109;
        cbCentre = 108 + s;
        crCentre = 154 - s;
        cbWidth = 23 + (y - 16) * 23.97L / 109;
        crWidth = 20 + (y - 16) * 18.76L / 109;
        cbBase = 102.22L;
        crBase = 159.78L;
    } else {
        const long double u = y - 188;
        cbCentre = 108 + u * 10 / 52;
        crCentre = 144 - u * 12 / 52;
        cbWidth = 14 + (240 - y) * 32.97L / 52;
        crWidth = 10 + (240 - y) * 28.76L / 52;
        cbBase = 108;
        crBase = 144;
    }
    // Each chroma offset is rescaled from its luma-dependent width to a fixed width and moved onto
    // the base.
    Cb = double((Cb - cbCentre) * 46.97L / cbWidth + cbBase);
    Cr = double((Cr - crCentre) * 38.76L / crWidth + crBase);
}

double SkinProbability(Byte R, Byte G, Byte B)
{
    double Y, Cb, Cr;
    RGBToYCbCr(R, G, B, Y, Cb, Cr);
    SkinCbCrTransform(Y, Cb, Cr);
    // Far-off chroma (very dark pixels divide by a small width) must not overflow the conversion.
    if (!(Cb > 60 && Cb < 150 && Cr > 120 && Cr < 210))
        return 0;
    const int32_t cb = Round(Cb);
    const int32_t cr = Round(Cr);
    if (cb < 69 || cb > 136 || cr < 132 || cr > 193)
        return 0;
    // The range check above keeps the indices inside the table: Cb 69 .. 136 maps to columns 0 ..
    // 67 and Cr 132 .. 193 to rows 0 .. 61. Dividing by 256 keeps the result below 1.
    return skinFuzzymember[cr - SkinTableCrFirst][cb - SkinTableCbFirst] / 256.0;
}

void SetLumaKeepChromaScaled(Byte& R, Byte& G, Byte& B, double TargetY)
{
    const float y0 = 0.299f * R + 0.587f * G + 0.114f * B;
    // Adding the same delta to every channel changes luma by exactly delta, since the weights sum
    // to 1, and leaves the chroma unchanged.
    const float delta = float(TargetY) - y0;
    float c[3] = {R + delta, G + delta, B + delta};
    const float I = 0.596f * c[0] - 0.274f * c[1] - 0.322f * c[2];
    const float Q = 0.211f * c[0] - 0.523f * c[1] + 0.312f * c[2];
    const float chroma[3] = {0.956f * I + 0.621f * Q, -0.273f * I - 0.647f * Q, -1.104f * I + 1.701f * Q};

    const auto scaleTowards = [&](float limit, bool above) {
        float k = 255;
        for (int i = 0; i < 3; ++i) {
            const bool outside = above ? c[i] > limit : c[i] < limit;
            if (outside && chroma[i] != 0)
                k = std::min(k, (limit - c[i]) / chroma[i] + 1);
        }
        for (int i = 0; i < 3; ++i)
            c[i] = c[i] + chroma[i] * (k - 1);
    };
    // Only one side is corrected per call; the final ClampByte catches whatever the scaling leaves
    // outside.
    if (c[0] > 255 || c[1] > 255 || c[2] > 255)
        scaleTowards(255, true);
    else if (c[0] < 0 || c[1] < 0 || c[2] < 0)
        scaleTowards(0, false);
    R = Byte(ClampByte(Round(c[0])));
    G = Byte(ClampByte(Round(c[1])));
    B = Byte(ClampByte(Round(c[2])));
}

// A negative capacity becomes 0, and with capacity 0 the queue is always full, so every Push
// throws.
TPointQueue::TPointQueue(int32_t Capacity)
    : FItems(size_t(std::max(Capacity, 0))), FCapacity(std::max(Capacity, 0))
{
}

void TPointQueue::Push(int32_t X, int32_t Y)
{
    if (IsFull())
        throw EVistrelError("TPointQueue overflow");
    FItems[size_t(FTail)] = {X, Y};
    // The tail wraps to 0 at FCapacity, so the items form a ring and FCount alone tells full from
    // empty when head and tail meet.
    if (++FTail == FCapacity)
        FTail = 0;
    ++FCount;
}

void TPointQueue::Pop(TPoint& P)
{
    if (IsEmpty())
        throw EVistrelError("TPointQueue underflow");
    P = FItems[size_t(FHead)];
    // The head wraps the same way, so points come out in the order they were pushed.
    if (++FHead == FCapacity)
        FHead = 0;
    --FCount;
}
