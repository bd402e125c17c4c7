// The program-wide preferences: save folders, history length, the automatic retouch's two parameter sets
// and the automatic corrections' clips. The preferences dialog edits them; every window and the batch read
// them.
#pragma once

#include <cstdint>
#include <string>

struct TPropertiesSettings {
    bool FUseFixSaveFolder = false;
    std::string FFixSaveFolder;
    int32_t FHistoryLimit = 20; // -1: unlimited
    // Export to an outside image editor and to the layout program: 0 temporary folder, 1 over the
    // original file, 2 the folder beside it (kept with a trailing separator).
    int32_t FSaveMethod = 0;
    std::string FSaveFolder;
    int32_t FSaveZvMethod = 0;
    std::string FSaveZvFolder;
    // The automatic retouch's sets: Large for fine skin, Small for medium skin.
    int32_t FBlurLarge = 15, FBlurSmall = 15;
    double FMultiplierLarge = 1.0, FMultiplierSmall = 1.0;
    bool FUseHighContrastLarge = true, FUseHighContrastSmall = false;
    int32_t FContrastOpaLarge = 77, FContrastOpaSmall = 77;
    int32_t FAutoRetouchIndex = 1; // 1 the Large set, 0 the Small set
    double FAutoBalanceBlackClip = 5.0, FAutoBalanceWhiteClip = 5.0;
    double FAutoColorBlackClip = 1.0, FAutoColorWhiteClip = 1.0;
    bool FAutoColorQuantityClip = false;
    bool FAutoColorLimited = true;

    // The defaults, with the save folder of the layout program in the user's Pictures folder and the
    // history length of HistoryLimitSetting.
    TPropertiesSettings();

    // Reads the store's "Properties" group over the defaults; a value that is missing, of the wrong
    // type or out of its range keeps the default.
    void LoadSettings();
    // Writes every value; false when the store could not be written.
    bool SaveSettings() const;
    // "Reset to default": the save, history, export method and retouch values; the clips, the chosen
    // retouch set and the two other folders stay.
    void ResetToDefaults();

    // Limits a stored or typed value is held to.
    static constexpr int32_t MinHistory = 3, MaxHistory = 999;
    static constexpr int32_t MinBlur = 5, MaxBlur = 30;
    static constexpr double MinMultiplier = 0.5, MaxMultiplier = 2.0;
};

// The one set of preferences of the running program.
TPropertiesSettings& PropertiesSettings();

// The folder the layout program's pictures go to when nothing was chosen: the user's Pictures folder.
std::string DefaultPicturesFolder();
// Folder with exactly one trailing separator; an empty text stays empty.
std::string WithTrailingSeparator(const std::string& Folder);
