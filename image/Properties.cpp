// The program-wide preferences and their place in the settings store.
#include "image/Properties.h"
#include "image/SettingsWriter.h"

#include "image/common.h"

#include <QDir>
#include <QStandardPaths>

#include <optional>

namespace
{

// The one settings group every key below is read from and written to, so LoadSettings and
// SaveSettings find each other's values.
const char* const Group = "Properties";

bool ReadBool(const char* Key, bool Default)
{
    return ReadSettingBool(Group, Key, Default);
}

int32_t ReadInt(const char* Key, int32_t Default, int32_t Min, int32_t Max)
{
    return ReadSettingInt(Group, Key, Default, Min, Max);
}

// A stored real is taken only when present and within [Min, Max], bounds included: with
// MaxMultiplier 2.0, a stored 2.5 for MultiplierLarge gives back Default.
double ReadReal(const char* Key, double Default, double Min, double Max)
{
    const std::optional<double> value = ReadSettingReal(Group, Key);
    return value && *value >= Min && *value <= Max ? *value : Default;
}

std::string ReadFolder(const char* Key, const std::string& Default)
{
    return ReadSettingString(Group, Key, Default);
}

} // namespace

std::string DefaultPicturesFolder()
{
    // An empty Pictures location falls back to the home folder, so the result is never an empty
    // folder.
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return WithTrailingSeparator(QDir::toNativeSeparators(pictures).toStdString());
}

// Trailing separators are stripped down to a single character and then one is added back:
// "/home/a//" becomes "/home/a" and then "/home/a/".
std::string WithTrailingSeparator(const std::string& Folder)
{
    if (Folder.empty())
        return Folder;
    const char separator = QDir::separator().toLatin1();
    std::string result = Folder;
    // The size() > 1 bound keeps the root "/" whole; its last character is then already the
    // separator, so nothing is appended.
    while (result.size() > 1 && result.back() == separator)
        result.pop_back();
    if (result.back() != separator)
        result += separator;
    return result;
}

TPropertiesSettings::TPropertiesSettings()
    : FHistoryLimit(HistoryLimitSetting.Limit), FSaveZvFolder(DefaultPicturesFolder())
{
}

void TPropertiesSettings::LoadSettings()
{
    *this = TPropertiesSettings();
    FUseFixSaveFolder = ReadBool("UseFixSaveFolder", FUseFixSaveFolder);
    FFixSaveFolder = ReadFolder("FixSaveFolder", FFixSaveFolder);
    // The read allows -1 (unlimited) through MaxHistory, but 0, 1 and 2 lie below MinHistory and
    // keep the default: a stored 2 leaves FHistoryLimit as it was.
    const int32_t history = ReadInt("HistoryLimit", FHistoryLimit, -1, MaxHistory);
    if (history == -1 || history >= MinHistory)
        FHistoryLimit = history;
    // 0 to 2 are the three export methods listed at FSaveMethod.
    FSaveMethod = ReadInt("SaveMethod", FSaveMethod, 0, 2);
    FSaveFolder = ReadFolder("SaveFolder", FSaveFolder);
    FSaveZvMethod = ReadInt("SaveZvMethod", FSaveZvMethod, 0, 2);
    FSaveZvFolder = ReadFolder("SaveZvFolder", FSaveZvFolder);
    FBlurLarge = ReadInt("BlurLarge", FBlurLarge, MinBlur, MaxBlur);
    FBlurSmall = ReadInt("BlurSmall", FBlurSmall, MinBlur, MaxBlur);
    FMultiplierLarge = ReadReal("MultiplierLarge", FMultiplierLarge, MinMultiplier, MaxMultiplier);
    FMultiplierSmall = ReadReal("MultiplierSmall", FMultiplierSmall, MinMultiplier, MaxMultiplier);
    FUseHighContrastLarge = ReadBool("UseHighContrastLarge", FUseHighContrastLarge);
    FUseHighContrastSmall = ReadBool("UseHighContrastSmall", FUseHighContrastSmall);
    FContrastOpaLarge = ReadInt("ContrastOpaLarge", FContrastOpaLarge, 0, 255);
    FContrastOpaSmall = ReadInt("ContrastOpaSmall", FContrastOpaSmall, 0, 255);
    FAutoRetouchIndex = ReadInt("AutoRetouchIndex", FAutoRetouchIndex, 0, 1);
    FAutoBalanceBlackClip = ReadReal("AutoBalanceBlackClip", FAutoBalanceBlackClip, 0, 100);
    FAutoBalanceWhiteClip = ReadReal("AutoBalanceWhiteClip", FAutoBalanceWhiteClip, 0, 100);
    FAutoColorBlackClip = ReadReal("AutoColorBlackClip", FAutoColorBlackClip, 0, 100);
    FAutoColorWhiteClip = ReadReal("AutoColorWhiteClip", FAutoColorWhiteClip, 0, 100);
    FAutoColorQuantityClip = ReadBool("AutoColorQuantityClip", FAutoColorQuantityClip);
    FAutoColorLimited = ReadBool("AutoColorLimited", FAutoColorLimited);
}

bool TPropertiesSettings::SaveSettings() const
{
    TSettingsWriter settings(Group);
    const auto text = [](const std::string& Value) { return QString::fromStdString(Value); };
    settings.Set("UseFixSaveFolder", FUseFixSaveFolder);
    settings.Set("FixSaveFolder", text(FFixSaveFolder));
    settings.Set("HistoryLimit", FHistoryLimit);
    settings.Set("SaveMethod", FSaveMethod);
    settings.Set("SaveFolder", text(FSaveFolder));
    settings.Set("SaveZvMethod", FSaveZvMethod);
    settings.Set("SaveZvFolder", text(FSaveZvFolder));
    settings.Set("BlurLarge", FBlurLarge);
    settings.Set("BlurSmall", FBlurSmall);
    settings.Set("MultiplierLarge", FMultiplierLarge);
    settings.Set("MultiplierSmall", FMultiplierSmall);
    settings.Set("UseHighContrastLarge", FUseHighContrastLarge);
    settings.Set("UseHighContrastSmall", FUseHighContrastSmall);
    settings.Set("ContrastOpaLarge", FContrastOpaLarge);
    settings.Set("ContrastOpaSmall", FContrastOpaSmall);
    settings.Set("AutoBalanceBlackClip", FAutoBalanceBlackClip);
    settings.Set("AutoBalanceWhiteClip", FAutoBalanceWhiteClip);
    settings.Set("AutoColorBlackClip", FAutoColorBlackClip);
    settings.Set("AutoColorWhiteClip", FAutoColorWhiteClip);
    settings.Set("AutoColorQuantityClip", FAutoColorQuantityClip);
    settings.Set("AutoColorLimited", FAutoColorLimited);
    settings.Set("AutoRetouchIndex", FAutoRetouchIndex);
    // The preferences dialog tells a failure in words of its own.
    return settings.Commit(false);
}

void TPropertiesSettings::ResetToDefaults()
{
    // A freshly built object supplies the default layout folder, looked up again in the Pictures
    // location, and the retouch defaults.
    const TPropertiesSettings defaults;
    FUseFixSaveFolder = false;
    // The literal 20 is set here, not the constructor's HistoryLimitSetting.Limit.
    FHistoryLimit = 20;
    FSaveMethod = 0;
    FSaveZvMethod = 0;
    FSaveZvFolder = defaults.FSaveZvFolder;
    FBlurLarge = defaults.FBlurLarge;
    FBlurSmall = defaults.FBlurSmall;
    FMultiplierLarge = defaults.FMultiplierLarge;
    FMultiplierSmall = defaults.FMultiplierSmall;
    FUseHighContrastLarge = defaults.FUseHighContrastLarge;
    FUseHighContrastSmall = defaults.FUseHighContrastSmall;
    FContrastOpaLarge = defaults.FContrastOpaLarge;
    FContrastOpaSmall = defaults.FContrastOpaSmall;
}

TPropertiesSettings& PropertiesSettings()
{
    // A function-local static, built on first call with the constructor's defaults; it holds those
    // defaults until LoadSettings is called on it.
    static TPropertiesSettings settings;
    return settings;
}
