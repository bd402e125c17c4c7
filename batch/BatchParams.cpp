// Batch parameter sets: their engine values, slider scales, turns, output names and stored settings.
#include "batch/BatchParams.h"
#include "image/SettingsWriter.h"

#include "image/common.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace
{

// This is the settings group for every read and write below. Inside CopyParamGroup, the parameter
// of the same name hides it.
const char* const Group = "BatchProcess";

QString JoinPath(const QString& Folder, const QString& Name)
{
    // One separator, whether or not the folder already ends with one.
    return QDir(Folder).filePath(Name);
}

// N 0 gives "stem.jpg" and N 3 gives "stem(3).jpg". The extension is .jpg whatever the source's
// is.
QString NumberedName(const QString& Folder, const QString& Stem, int32_t N)
{
    return JoinPath(Folder, N == 0 ? Stem + ".jpg" : QString("%1(%2).jpg").arg(Stem).arg(N));
}

} // namespace

// Retouch falls through into SkinChoice, so copying it also brings the whole skin choice along. A
// value outside the enum copies nothing.
void CopyParamGroup(TParamGroup Group, const TGeneralParam& From, TGeneralParam& To)
{
    switch (Group) {
    case TParamGroup::Retouch:
        To.Retouch = From.Retouch;
        [[fallthrough]];
    case TParamGroup::SkinChoice:
        To.MediumSkin = From.MediumSkin;
        To.LightMode = From.LightMode;
        To.SkinType = From.SkinType;
        To.SkinMultiplier = From.SkinMultiplier;
        To.Smoothness = From.Smoothness;
        To.UseHighContrast = From.UseHighContrast;
        To.HighContrastOpacity = From.HighContrastOpacity;
        break;
    case TParamGroup::Levels:
        To.LevelLow = From.LevelLow;
        To.LevelHigh = From.LevelHigh;
        To.Gamma = From.Gamma;
        break;
    case TParamGroup::Color:
        To.BalanceR = From.BalanceR;
        To.BalanceG = From.BalanceG;
        To.BalanceB = From.BalanceB;
        To.DeltaR = From.DeltaR;
        To.DeltaG = From.DeltaG;
        To.DeltaB = From.DeltaB;
        To.TargetMean = From.TargetMean;
        To.PreserveLuminosity = From.PreserveLuminosity;
        break;
    case TParamGroup::AutoMode:
        To.AutoColor = From.AutoColor;
        To.AutoLevel = From.AutoLevel;
        break;
    }
}

// Only the overall input range and the gamma are set, and every other field keeps its
// TLevelsParams default.
TLevelsParams LevelsOf(const TGeneralParam& Params)
{
    TLevelsParams levels;
    levels.Overall.InLow = Params.LevelLow;
    levels.Overall.InHigh = Params.LevelHigh;
    levels.Gamma = Params.Gamma;
    return levels;
}

TColorBalanceParams ColorBalanceOf(const TGeneralParam& Params)
{
    TColorBalanceParams balance;
    balance.CyanRed = Params.BalanceR;
    balance.MagentaGreen = Params.BalanceG;
    balance.YellowBlue = Params.BalanceB;
    balance.DeltaR = Params.DeltaR;
    balance.DeltaG = Params.DeltaG;
    balance.DeltaB = Params.DeltaB;
    balance.TargetLevel = Params.TargetMean;
    balance.PreserveLuminosity = Params.PreserveLuminosity;
    return balance;
}

TFaceRetouchChoice RetouchChoiceOf(const TGeneralParam& Params)
{
    TFaceRetouchChoice choice;
    choice.MediumSkin = Params.MediumSkin;
    choice.LightMode = Params.LightMode;
    choice.SkinType = Params.SkinType;
    choice.SkinMultiplier = Params.SkinMultiplier;
    choice.Smoothness = Params.Smoothness;
    choice.UseHighContrast = Params.UseHighContrast;
    choice.HighContrastOpacity = Params.HighContrastOpacity;
    return choice;
}

// The distance from the centre, in units of 210 positions, grows the gamma quadratically: 1 +
// 2.034·d² above the centre and its reciprocal below. Example: 255 gives 1, 465 gives 3.034 and 45
// gives about 0.33, while the ends 510 and 0 give about 4 and 0.25.
double GammaFromSlider(int32_t Position)
{
    const double d = std::abs(Position - 255) / 210.0;
    const double x = 2.034 * d * d + 1;
    return Position >= 255 ? x : 1 / x;
}

// This inverts GammaFromSlider. A gamma of 1 or less lands at or below the centre and a larger one
// above it, and the result is held to 0..510. Example: 3.034 gives back 465.
int32_t SliderFromGamma(double Gamma)
{
    const double e = 1 / Gamma;
    if (e >= 1)
        return std::clamp(Round(255 - 210 * std::sqrt((e - 1) / 2.034)), 0, 510);
    return std::clamp(Round(210 * std::sqrt((1 / e - 1) / 2.034) + 255), 0, 510);
}

// Whole turns are added or removed until the angle lies in (-180, 180]. So 170 plus 20 gives -170,
// and -180 becomes 180.
double AddRotation(double Rotation, double Delta)
{
    double r = Rotation + Delta;
    while (r <= -180)
        r += 360;
    while (r > 180)
        r -= 360;
    return r;
}

// 200 becomes 127 and -300 becomes -128.
int8_t ClampDelta(int32_t Value)
{
    return int8_t(std::clamp(Value, -128, 127));
}

// smReplace keeps the base name beside the source, and smFolder puts it in SavePath. Every other
// mode but smNoSave, smNone included, builds prefix + base + suffix beside the source. Only that
// last case also skips existing files, and Renamed records only refusals by Taken. With "x_a.jpg"
// already on disk, "a.png" becomes "x_a(1).jpg" and Renamed stays false.
QString OutputNameFor(const QString& Source, const TGeneralParam& Params,
                      const std::function<bool(const QString&)>& Taken, bool& Renamed)
{
    Renamed = false;
    const QFileInfo info(Source);
    QString folder, stem;
    switch (Params.SaveMode) {
    case smReplace:
        folder = info.absolutePath();
        stem = info.completeBaseName();
        break;
    case smFolder:
        folder = Params.SavePath;
        stem = info.completeBaseName();
        break;
    case smNoSave:
        return {};
    default:
        folder = info.absolutePath();
        stem = Params.Prefix + info.completeBaseName() + Params.Suffix;
        break;
    }
    const bool avoidExisting = Params.SaveMode != smReplace && Params.SaveMode != smFolder;
    for (int32_t n = 0;; ++n) {
        const QString candidate = QDir::cleanPath(NumberedName(folder, stem, n));
        const bool taken = Taken && Taken(candidate);
        if (taken || (avoidExisting && QFileInfo::exists(candidate))) {
            Renamed = Renamed || taken;
            continue;
        }
        return candidate;
    }
}

// Without the group nothing changes. Otherwise each read falls back to the value already in
// Settings. MediumSkin is stored as 0 or 1 under "AutoparamIdx", and the skin size is clamped to
// 0.5..2.5 even after a successful read.
void LoadBatchSettingsFrom(TBatchSettings& Settings)
{
    if (!SettingsGroupExists(Group))
        return;
    TGeneralParam& d = Settings.Defaults;
    d.MediumSkin = ReadSettingInt(Group, "AutoparamIdx", d.MediumSkin ? 1 : 0, 0, 1) == 1;
    d.LightMode = Byte(ReadSettingInt(Group, "LightMode", d.LightMode, 0, 2));
    d.SkinType = Byte(ReadSettingInt(Group, "SkinType", d.SkinType, 0, 2));
    d.SkinMultiplier = std::clamp(ReadSettingReal(Group, "SkinSize").value_or(d.SkinMultiplier), 0.5, 2.5);
    d.Smoothness = ReadSettingInt(Group, "smoothness", d.Smoothness, 5, 30);
    d.UseHighContrast = ReadSettingBool(Group, "UseHighContrast", d.UseHighContrast);
    d.HighContrastOpacity = ReadSettingInt(Group, "HighContrastOPA", d.HighContrastOpacity, 1, 255);
    // The save mode counts as stored only when its key exists, which is checked directly through
    // QSettings. Only then is SaveMode read, limited to 0..2, and HasSaveSettings set.
    if (QSettings(SettingsOrganization, SettingsApplication).contains(QString(Group) + "/SaveMode")) {
        Settings.SaveMode = Byte(ReadSettingInt(Group, "SaveMode", Settings.SaveMode, 0, 2));
        Settings.HasSaveSettings = true;
    }
    const auto text = [](const char* Key, const QString& Default) {
        return QString::fromStdString(ReadSettingString(Group, Key, Default.toStdString()));
    };
    Settings.SavePath = text("savedpathname", Settings.SavePath);
    Settings.SavePrefix = text("saveprefix", Settings.SavePrefix);
    Settings.SaveSuffix = text("savesuffix", Settings.SaveSuffix);
}

// This writes the keys LoadBatchSettingsFrom reads, with the same spellings.
void SaveBatchSettingsTo(const TBatchSettings& Settings)
{
    TSettingsWriter store(Group);
    const TGeneralParam& d = Settings.Defaults;
    store.Set("AutoparamIdx", d.MediumSkin ? 1 : 0);
    store.Set("LightMode", int(d.LightMode));
    store.Set("SkinType", int(d.SkinType));
    store.Set("SkinSize", d.SkinMultiplier);
    store.Set("smoothness", d.Smoothness);
    store.Set("UseHighContrast", d.UseHighContrast);
    store.Set("HighContrastOPA", d.HighContrastOpacity);
    // smNone is written as smRename rather than as 255.
    store.Set("SaveMode", Settings.SaveMode == smNone ? int(smRename) : int(Settings.SaveMode));
    store.Set("savedpathname", Settings.SavePath);
    store.Set("saveprefix", Settings.SavePrefix);
    store.Set("savesuffix", Settings.SaveSuffix);
}
