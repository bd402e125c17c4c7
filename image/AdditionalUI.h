// Named presets of the colour brush ("color.bps"), of the colour-balance dialog ("colorbalance.cps")
// and of the engine's filters, with the text files that keep the first two in the program folder.
#pragma once

#include "image/AdjustParams.h"
#include "image/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The items of a combo box as the preset lists fill it; each window adapts its own control.
class IComboItems
{
  public:
    virtual ~IComboItems() = default;
    virtual int32_t Count() const = 0;
    virtual void Delete(int32_t Index) = 0;
    virtual void Clear() = 0;
    virtual void Add(const std::string& Text) = 0;
};

// One brush of the main window; copied whole to and from colour-brush presets.
struct TBrushSetting {
    Byte R = 0;
    Byte G = 0;
    Byte B = 0;
    Byte Pad = 0;
    int32_t Size = 0;
    int32_t Opacity = 0; // 0..255
    int32_t Hardness = 0;
    friend bool operator==(const TBrushSetting&, const TBrushSetting&) = default;
};

struct TBrushOptionPreset {
    std::string Name;
    int32_t MultiplyColor = 0; // 1 when the colour brush multiplies
    TBrushSetting Setting;
    friend bool operator==(const TBrushOptionPreset&, const TBrushOptionPreset&) = default;
};

struct TLevelPair {
    int32_t Low = 0;
    int32_t High = 0;
    friend bool operator==(const TLevelPair&, const TLevelPair&) = default;
};

// The tonal ranges of the balance arrays are, in order, super highlights, highlights, midtones, shadows.
struct TColorandLevelPreset {
    std::string Name;
    std::array<TLevelPair, 8> Levels{};
    int32_t DeltaR = 0; // skin-tone correction: target minus picked face colour
    int32_t DeltaG = 0;
    int32_t DeltaB = 0;
    int32_t Brightness = 0;
    int32_t Contrast = 0;
    std::array<int32_t, 4> CyanRed{};
    std::array<int32_t, 4> MagentaGreen{};
    std::array<int32_t, 4> YellowBlue{};
    double Gamma = 0;
    Byte PreserveLuminosity = 0;
    Byte TargetR = 0;
    Byte TargetG = 0;
    Byte TargetB = 0;
    friend bool operator==(const TColorandLevelPreset&, const TColorandLevelPreset&) = default;
};

// The preset's colour balance as the layer and engine take it: values beyond a signed byte stop at its
// ends, and the target level is the mean of the target colour.
TColorBalanceParams ColorBalanceOf(const TColorandLevelPreset& Preset);
// Writes the balances, the skin-tone correction, the brightness and the luminance switch into Preset;
// its name, target colour, contrast and levels stay as they are.
void SetColorBalance(TColorandLevelPreset& Preset, const TColorBalanceParams& Params);

// Limits on what a preset file may hold; a file beyond them is refused with an error.
inline constexpr int64_t MaxPresetFileSize = 16 * 1024 * 1024;
inline constexpr int32_t MaxPresetCount = 100000;

// Items.size() is the capacity; only the first Count entries are presets.
// LoadFromFile and SaveToFile throw EVistrelError whose message is the text for the operator's
// message box: the system's reason, a line feed and the file name. A load that fails keeps the
// presets read up to the error; a save that fails leaves the old file as it was.
class TBrushOptionPresetList
{
  public:
    TBrushOptionPresetList();
    void Add();
    void Clear();
    void Delete(int32_t Index);
    void LoadFromFile(const std::string& FileName);
    // Bytes as LoadFromFile reads them from a file; FileName only names them in messages.
    void LoadFromText(const std::string& Bytes, const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;
    // Removes Combo's items from FirstIndex on, then appends the names, so preset i is item i + FirstIndex
    // when Combo held at least FirstIndex items.
    void FillComboBox(IComboItems& Combo, int32_t FirstIndex) const;

    std::vector<TBrushOptionPreset> Items;
    int32_t Count = 0;
};

class TColorandLevelPresetList
{
  public:
    TColorandLevelPresetList();
    void Add();
    void Clear();
    void Delete(int32_t Index);
    void LoadFromFile(const std::string& FileName);
    void LoadFromText(const std::string& Bytes, const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;
    void FillComboBox(IComboItems& Combo) const;

    std::vector<TColorandLevelPreset> Items;
    int32_t Count = 0;
};

// The engine keeps one of these; nothing reads or writes its presets yet.
struct TFilterOptionPreset {
    std::string Name;
};

class TFilterOptionPresetList
{
  public:
    TFilterOptionPresetList();

    std::vector<TFilterOptionPreset> Items;
    int32_t Count = 0;
};
