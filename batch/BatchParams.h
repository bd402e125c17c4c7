// The parameter set of one batch file and what follows from it: the engine's levels, colour-balance
// and retouch values, the gamma slider's scale, turns, output names and the stored batch settings.
#pragma once

#include "engine/RetouchOptions.h"
#include "image/AdjustParams.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// How the runner names its output.
enum TSaveMode : Byte {
    smReplace = 0, // beside the source, same base name, ".jpg"
    smRename = 1,  // beside the source, prefix + base + suffix, never over an existing file
    smFolder = 2,  // the source's name in another folder
    smNoSave = 3,  // nothing is written
    smNone = 255,  // no save mode chosen in the dialog
};

struct TGeneralParam {
    QString FileName;
    Byte LevelLow = 0;
    Byte LevelHigh = 255;
    bool AutoLevel = false;
    bool AutoColor = false;
    bool LimitAutoColor = true;
    double Gamma = 1.0; // exponent of the levels curve; the window shows 1 / Gamma
    // Cyan-red, magenta-green, yellow-blue per tonal range: super highlights, highlights, midtones, shadows.
    std::array<int8_t, 4> BalanceR{}, BalanceG{}, BalanceB{};
    int8_t DeltaR = 0, DeltaG = 0, DeltaB = 0; // skin-tone correction, target minus picked
    Byte TargetMean = 128;
    bool PreserveLuminosity = false;
    Byte SaveMode = smRename;
    QString SavePath, Prefix, Suffix;
    bool Retouch = true;
    bool MediumSkin = true;
    Byte LightMode = 1;
    Byte SkinType = 0;
    double SkinMultiplier = 1.0;
    int32_t Smoothness = 15;
    bool UseHighContrast = false;
    int32_t HighContrastOpacity = 77;
    double Rotation = 0; // degrees, counter-clockwise positive, in (-180, 180]
    friend bool operator==(const TGeneralParam&, const TGeneralParam&) = default;
};

// The fields of a set that one part of the batch window's controls changes together: the skin choice
// (size, light, type, the sliders), the retouch (that choice and whether to retouch at all), the levels,
// the colour balance and skin-tone correction, and the automatic level or colour.
enum class TParamGroup { SkinChoice, Retouch, Levels, Color, AutoMode };
void CopyParamGroup(TParamGroup Group, const TGeneralParam& From, TGeneralParam& To);

// The engine's values for one file's set.
TLevelsParams LevelsOf(const TGeneralParam& Params);
TColorBalanceParams ColorBalanceOf(const TGeneralParam& Params);
TFaceRetouchChoice RetouchChoiceOf(const TGeneralParam& Params);

// The gamma slider (0..510, centre 255) and the gamma it stands for, both ways.
double GammaFromSlider(int32_t Position);
int32_t SliderFromGamma(double Gamma);

// A turn by Delta degrees, brought back into (-180, 180].
double AddRotation(double Rotation, double Delta);

// A colour delta as the set stores it: a signed byte, clamped instead of wrapping.
int8_t ClampDelta(int32_t Value);

// The output file of Source under the save settings, or empty for smNoSave. A name that Taken
// refuses (another output or another source of the same run; for smRename also any existing file) is
// not used: the next free "name(n).jpg" is chosen instead and Renamed is set when Taken refused it.
// Folder creation is not done here.
QString OutputNameFor(const QString& Source, const TGeneralParam& Params,
                      const std::function<bool(const QString&)>& Taken, bool& Renamed);

// The retouch part that "Set as Default" keeps, and the save settings, in the settings group
// "BatchProcess".
struct TBatchSettings {
    TGeneralParam Defaults;
    Byte SaveMode = smRename;
    QString SavePath, SavePrefix, SaveSuffix;
    bool HasSaveSettings = false; // stored values were found
};
void LoadBatchSettingsFrom(TBatchSettings& Settings);
void SaveBatchSettingsTo(const TBatchSettings& Settings);
