// The preset lists and their text files: one value per CRLF line, the names in code page 874.
#include "image/AdditionalUI.h"

#include "image/CodePage874.h"
#include "image/SafeFile.h"
#include "image/common.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace
{

constexpr size_t InitialCapacity = 10;
constexpr std::string_view LineEnd = "\r\n";
constexpr double DefaultGamma = 1.0;

// A line that should hold a number holds something else.
struct TInvalidNumber {
};

EVistrelError PresetFileError(const std::string& Reason, const std::string& FileName)
{
    return EVistrelError(Reason + "\n" + FileName);
}

// ---- Reading ------------------------------------------------------------------------------------

bool IsLineEnd(char C)
{
    return C == '\r' || C == '\n';
}
bool IsBlank(char C)
{
    return static_cast<unsigned char>(C) <= ' ';
}

class TTextReader
{
  public:
    explicit TTextReader(std::string_view Text) : FText(Text) {}

    bool Eof() const { return FPos >= FText.size(); }

    bool OnlyBlanksRemain() const
    {
        for (size_t i = FPos; i < FText.size(); ++i)
            if (!IsBlank(FText[i]))
                return false;
        return true;
    }

    // The bytes up to the next CR LF, LF or CR; the line end is consumed as well.
    std::string_view ReadLine()
    {
        const size_t start = FPos;
        while (!Eof() && !IsLineEnd(FText[FPos]))
            ++FPos;
        const std::string_view line = FText.substr(start, FPos - start);
        SkipLineEnd();
        return line;
    }

    // Skips blanks and empty lines; false when the text ends first.
    bool SkipBlanks()
    {
        while (!Eof() && IsBlank(FText[FPos]))
            ++FPos;
        return !Eof();
    }

    std::string_view ReadToken()
    {
        const size_t start = FPos;
        while (!Eof() && !IsBlank(FText[FPos]))
            ++FPos;
        return FText.substr(start, FPos - start);
    }

  private:
    void SkipLineEnd()
    {
        if (Eof())
            return;
        if (FText[FPos++] == '\r' && !Eof() && FText[FPos] == '\n')
            ++FPos;
    }

    std::string_view FText;
    size_t FPos = 0;
};

// Drops one leading '+', which from_chars does not take; a sign may not follow it.
std::string_view WithoutPlus(std::string_view Token)
{
    if (Token.size() > 1 && Token[0] == '+' && Token[1] != '-')
        Token.remove_prefix(1);
    return Token;
}

int32_t ParseInteger(std::string_view Token)
{
    Token = WithoutPlus(Token);
    int32_t value = 0;
    const char* end = Token.data() + Token.size();
    const auto [stop, error] = std::from_chars(Token.data(), end, value);
    if (error != std::errc() || stop != end)
        throw TInvalidNumber{};
    return value;
}

double ParseReal(std::string_view Token)
{
    Token = WithoutPlus(Token);
    double value = 0;
    const char* end = Token.data() + Token.size();
    const auto [stop, error] = std::from_chars(Token.data(), end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        throw TInvalidNumber{};
    return value;
}

// Reads one number per line; once the file has ended the remaining fields keep what they hold.
class TFieldReader
{
  public:
    explicit TFieldReader(TTextReader& Text) : FText(Text) {}

    void IntegerField(int32_t& Value)
    {
        if (const auto token = NextToken())
            Value = ParseInteger(*token);
    }
    // The low byte of the integer, as the files have always been read.
    void ByteField(Byte& Value)
    {
        if (const auto token = NextToken())
            Value = static_cast<Byte>(ParseInteger(*token));
    }
    void RealField(double& Value)
    {
        if (const auto token = NextToken())
            Value = ParseReal(*token);
    }

  private:
    // The next number's text, with the rest of its line skipped; none at the end of the file.
    std::optional<std::string_view> NextToken()
    {
        if (!FText.SkipBlanks())
            return std::nullopt;
        const std::string_view token = FText.ReadToken();
        FText.ReadLine();
        return token;
    }

    TTextReader& FText;
};

// ---- Writing ------------------------------------------------------------------------------------

// Scientific notation 23 characters wide: " 1.00000000000000E+0000".
std::string FormatReal(double Value)
{
    char digits[48];
    const char* end =
        std::to_chars(digits, digits + sizeof digits, Value, std::chars_format::scientific, 14).ptr;
    const std::string_view text(digits, size_t(end - digits));
    const size_t e = text.find('e');
    std::string exponent(text.substr(e + 2));
    exponent.insert(0, 4 - std::min<size_t>(exponent.size(), 4), '0');
    const std::string_view mantissa = text.substr(0, e);
    std::string result(mantissa[0] == '-' ? "" : " ");
    result += mantissa;
    result += 'E';
    result += text[e + 1];
    result += exponent;
    return result;
}

// A line break inside a name would shift every later value of the file onto the wrong line.
std::string SingleLine(std::string Text)
{
    std::replace_if(Text.begin(), Text.end(), IsLineEnd, ' ');
    return Text;
}

class TFieldWriter
{
  public:
    explicit TFieldWriter(std::string& Text) : FText(Text) {}

    void Line(std::string_view Value)
    {
        FText += Value;
        FText += LineEnd;
    }
    void IntegerField(const int32_t& Value) { Line(std::to_string(Value)); }
    void ByteField(const Byte& Value) { Line(std::to_string(Value)); }
    // A value that cannot be read back would stop every later load at this line.
    void RealField(const double& Value) { Line(FormatReal(std::isfinite(Value) ? Value : DefaultGamma)); }

  private:
    std::string& FText;
};

// ---- The fields of each preset in file order ------------------------------------------------------

template <class Preset, class Base>
concept PresetOf = std::same_as<std::remove_const_t<Preset>, Base>;

template <PresetOf<TBrushOptionPreset> Preset, class Fields> void VisitFields(Preset& P, Fields& F)
{
    F.IntegerField(P.MultiplyColor);
    F.ByteField(P.Setting.R);
    F.ByteField(P.Setting.G);
    F.ByteField(P.Setting.B);
    F.IntegerField(P.Setting.Size);
    F.IntegerField(P.Setting.Opacity);
}

template <PresetOf<TColorandLevelPreset> Preset, class Fields> void VisitFields(Preset& P, Fields& F)
{
    for (size_t i = 0; i < P.Levels.size(); ++i) {
        // The files have never held the fourth pair's Low value.
        if (i != 3)
            F.IntegerField(P.Levels[i].Low);
        F.IntegerField(P.Levels[i].High);
    }
    F.RealField(P.Gamma);
    for (auto* value : {&P.DeltaR, &P.DeltaG, &P.DeltaB, &P.Brightness, &P.Contrast})
        F.IntegerField(*value);
    for (auto* balance : {&P.CyanRed, &P.MagentaGreen, &P.YellowBlue})
        for (auto& value : *balance)
            F.IntegerField(value);
    for (auto* value : {&P.PreserveLuminosity, &P.TargetR, &P.TargetG, &P.TargetB})
        F.ByteField(*value);
}

// ---- What both lists share ----------------------------------------------------------------------

// Count as far as Items can back it, so that a caller's stray Count never reads past the array.
template <class List> size_t ValidCount(const List& L)
{
    return std::min(size_t(std::max(L.Count, 0)), L.Items.size());
}

template <class List> void GrowIfFull(List& L)
{
    L.Count = std::max(L.Count, 0);
    while (L.Items.size() <= size_t(L.Count))
        L.Items.resize(std::max<size_t>(1, L.Items.size() * 2));
}

template <class List> void ClearList(List& L)
{
    L.Items.resize(InitialCapacity);
    L.Count = 0;
}

template <class List> void DeleteFromList(List& L, int32_t Index)
{
    const size_t count = ValidCount(L);
    if (Index < 0 || size_t(Index) >= count)
        return;
    std::copy(L.Items.begin() + Index + 1, L.Items.begin() + count, L.Items.begin() + Index);
    L.Count = int32_t(count) - 1;
}

// The file's bytes; none when FileName names no regular file, which is not an error.
std::optional<std::string> ReadPresetFile(const std::string& FileName)
{
    const QString path = QString::fromStdString(FileName);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PresetFileError(file.errorString().toStdString(), FileName);
    if (file.size() > MaxPresetFileSize)
        throw PresetFileError(std::strerror(EFBIG), FileName);
    const QByteArray bytes = file.read(file.size());
    if (file.error() != QFileDevice::NoError)
        throw PresetFileError(file.errorString().toStdString(), FileName);
    return bytes.toStdString();
}

template <class List> void ParseList(List& L, const std::string& Bytes, const std::string& FileName)
{
    L.Clear();
    TTextReader text(Bytes);
    TFieldReader fields(text);
    try {
        // Blank lines after the last preset, as editors like to leave them, hold no preset.
        while (!text.OnlyBlanksRemain()) {
            if (L.Count >= MaxPresetCount)
                throw PresetFileError("Too many presets", FileName);
            L.Add();
            auto& preset = L.Items[size_t(L.Count - 1)];
            preset.Name = Cp874ToUtf8(text.ReadLine());
            VisitFields(preset, fields);
        }
    } catch (const TInvalidNumber&) {
        throw PresetFileError("Invalid numeric input", FileName);
    }
}

template <class List> void LoadList(List& L, const std::string& FileName)
{
    if (const std::optional<std::string> bytes = ReadPresetFile(FileName))
        ParseList(L, *bytes, FileName);
}

template <class List> std::string PresetText(const List& L)
{
    std::string text;
    TFieldWriter fields(text);
    for (size_t i = 0; i < ValidCount(L); ++i) {
        fields.Line(Utf8ToCp874(SingleLine(L.Items[i].Name)));
        VisitFields(L.Items[i], fields);
    }
    return text;
}

// Written beside the old file and renamed over it, so that a failed save leaves the old one whole;
// the message names the file and the system's reason.
template <class List> void SaveList(const List& L, const std::string& FileName)
{
    const std::string text = PresetText(L);
    SaveFileSafely(FileName, text.data(), text.size());
}

template <class List, class Combo> void AddNames(const List& L, Combo& C)
{
    for (size_t i = 0; i < ValidCount(L); ++i)
        C.Add(L.Items[i].Name);
}

} // namespace

// ---- TBrushOptionPresetList ------------------------------------------------------------------------

TBrushOptionPresetList::TBrushOptionPresetList()
{
    Clear();
}

void TBrushOptionPresetList::Add()
{
    GrowIfFull(*this);
    TBrushOptionPreset& preset = Items[size_t(Count)];
    preset.Name = "color" + std::to_string(Count + 1);
    preset.MultiplyColor = 0;
    // Hardness is not in the file; the entry keeps the one it held.
    preset.Setting.R = preset.Setting.G = preset.Setting.B = 0;
    preset.Setting.Size = 150;
    preset.Setting.Opacity = 255;
    ++Count;
}

void TBrushOptionPresetList::Clear()
{
    ClearList(*this);
}
void TBrushOptionPresetList::Delete(int32_t Index)
{
    DeleteFromList(*this, Index);
}
void TBrushOptionPresetList::LoadFromFile(const std::string& FileName)
{
    LoadList(*this, FileName);
}
void TBrushOptionPresetList::LoadFromText(const std::string& Bytes, const std::string& FileName)
{
    ParseList(*this, Bytes, FileName);
}
void TBrushOptionPresetList::SaveToFile(const std::string& FileName) const
{
    SaveList(*this, FileName);
}

void TBrushOptionPresetList::FillComboBox(IComboItems& Combo, int32_t FirstIndex) const
{
    while (Combo.Count() > std::max(FirstIndex, 0))
        Combo.Delete(Combo.Count() - 1);
    AddNames(*this, Combo);
}

// ---- TColorandLevelPresetList ----------------------------------------------------------------------

TColorandLevelPresetList::TColorandLevelPresetList()
{
    Clear();
}

void TColorandLevelPresetList::Add()
{
    GrowIfFull(*this);
    TColorandLevelPreset& preset = Items[size_t(Count)];
    preset = TColorandLevelPreset{};
    preset.Name = Caption(Captions::NewPreset);
    for (TLevelPair& pair : preset.Levels)
        pair = {0, 255};
    preset.Gamma = DefaultGamma;
    preset.TargetR = preset.TargetG = preset.TargetB = 255;
    ++Count;
}

void TColorandLevelPresetList::Clear()
{
    ClearList(*this);
}
void TColorandLevelPresetList::Delete(int32_t Index)
{
    DeleteFromList(*this, Index);
}
void TColorandLevelPresetList::LoadFromFile(const std::string& FileName)
{
    LoadList(*this, FileName);
}
void TColorandLevelPresetList::LoadFromText(const std::string& Bytes, const std::string& FileName)
{
    ParseList(*this, Bytes, FileName);
}
void TColorandLevelPresetList::SaveToFile(const std::string& FileName) const
{
    SaveList(*this, FileName);
}

void TColorandLevelPresetList::FillComboBox(IComboItems& Combo) const
{
    Combo.Clear();
    AddNames(*this, Combo);
}

// ---- TFilterOptionPresetList -----------------------------------------------------------------------

TFilterOptionPresetList::TFilterOptionPresetList() : Items(InitialCapacity) {}

// ---- Colour balance of a preset ----------------------------------------------------------------------

namespace
{

int8_t SignedByte(int32_t Value)
{
    return int8_t(std::clamp(Value, -128, 127));
}

} // namespace

TColorBalanceParams ColorBalanceOf(const TColorandLevelPreset& Preset)
{
    TColorBalanceParams params;
    for (size_t i = 0; i < 4; ++i) {
        params.CyanRed[i] = SignedByte(Preset.CyanRed[i]);
        params.MagentaGreen[i] = SignedByte(Preset.MagentaGreen[i]);
        params.YellowBlue[i] = SignedByte(Preset.YellowBlue[i]);
    }
    params.DeltaR = SignedByte(Preset.DeltaR);
    params.DeltaG = SignedByte(Preset.DeltaG);
    params.DeltaB = SignedByte(Preset.DeltaB);
    params.TargetLevel = Byte(Round((Preset.TargetR + Preset.TargetG + Preset.TargetB) / 3.0));
    params.Brightness = SignedByte(Preset.Brightness);
    params.PreserveLuminosity = Preset.PreserveLuminosity == 1;
    return params;
}

void SetColorBalance(TColorandLevelPreset& Preset, const TColorBalanceParams& Params)
{
    for (size_t i = 0; i < 4; ++i) {
        Preset.CyanRed[i] = Params.CyanRed[i];
        Preset.MagentaGreen[i] = Params.MagentaGreen[i];
        Preset.YellowBlue[i] = Params.YellowBlue[i];
    }
    Preset.DeltaR = Params.DeltaR;
    Preset.DeltaG = Params.DeltaG;
    Preset.DeltaB = Params.DeltaB;
    Preset.Brightness = Params.Brightness;
    Preset.PreserveLuminosity = Params.PreserveLuminosity ? 1 : 0;
}
