// The colour painting editor's region offsets, colours, slider mappings, presets, stored settings and
// one-level undo.
#include "editors/ColorPaintModel.h"

#include "image/BrushSettings.h"
#include "image/SettingsWriter.h"

#include <QSettings>
#include <QString>

#include <algorithm>

namespace
{

// The first and last offsets the dialog can give a region's hue and saturation.
struct TOffsetRange {
    // Inclusive bounds, passed straight to std::clamp.
    int32_t HueLow, HueHigh, SatLow, SatHigh;
};

TOffsetRange OffsetRange(TPaintRegion Region)
{
    // One-sided regions take saturation only from OneSidedSatLow up to 0, while the others range
    // symmetrically over plus or minus SatRange; hue is always symmetric.
    const TPaintRegionScale scale = PaintRegionScale(Region);
    return {-scale.HueRange, scale.HueRange, scale.OneSided ? OneSidedSatLow : -scale.SatRange,
            scale.OneSided ? 0 : scale.SatRange};
}

int32_t ClampSlider(int32_t Position)
{
    return std::clamp(Position, -PaintSliderLimit, PaintSliderLimit);
}

// All six regions, the eyes included, so ClampRegionHueSat covers every pair.
constexpr TPaintRegion AllRegions[] = {pgSkin, pgHair, pgEyes, pgLips, pgClothing, pgBackground};

// Names of the stored offsets; the eyes have none, as the dialog never shows them.
const char* StoredHueName(TPaintRegion Region)
{
    // The null default is never reached by the store's readers and writers, which walk only
    // StoredRegions.
    switch (Region) {
    case pgSkin:
        return "SmodHue";
    case pgLips:
        return "LmodHue";
    case pgHair:
        return "HmodHue";
    case pgClothing:
        return "ShmodHue";
    case pgBackground:
        return "BgmodHue";
    default:
        return nullptr;
    }
}

const char* StoredSatName(TPaintRegion Region)
{
    switch (Region) {
    case pgSkin:
        return "SmodSat";
    case pgLips:
        return "LmodSat";
    case pgHair:
        return "HmodSat";
    case pgClothing:
        return "ShmodSat";
    case pgBackground:
        return "BgmodSat";
    default:
        return nullptr;
    }
}

// The stored order: skin, lips, hair, clothing, background.
constexpr TPaintRegion StoredRegions[] = {pgSkin, pgLips, pgHair, pgClothing, pgBackground};

// Returns false and leaves Value untouched when the key is absent or its text is not an integer,
// so callers keep whatever value they had.
bool ReadInt(QSettings& Settings, const QString& Key, int32_t& Value)
{
    const QVariant value = Settings.value(Key);
    if (!value.isValid())
        return false;
    bool ok = false;
    // Reading through the string accepts a number stored as text with surrounding spaces; values
    // beyond int32 are clamped instead of wrapped.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    Value = int32_t(std::clamp<qlonglong>(number, INT32_MIN, INT32_MAX));
    return true;
}

} // namespace

TPaintRegionScale PaintRegionScale(TPaintRegion Region)
{
    // Clothing, background and any unlisted region are one-sided.
    switch (Region) {
    case pgSkin:
        return {5, 40, false};
    case pgHair:
        return {180, 80, false};
    case pgEyes:
        return {180, 40, false};
    case pgLips:
        return {85, 40, false};
    case pgClothing:
    case pgBackground:
    default:
        return {180, 0, true};
    }
}

TSliderPositions SliderPositionsFor(TPaintRegion Region, int32_t Hue, int32_t Sat)
{
    const TPaintRegionScale scale = PaintRegionScale(Region);
    TSliderPositions p;
    // A hue equal to HueRange maps to 255 and half of it to 127.5 before rounding; results beyond
    // PaintSliderLimit are clamped.
    p.Hue = ClampSlider(Round(255.0 * Hue / scale.HueRange));
    // In a one-sided region, Sat 0 maps to 255 and Sat = OneSidedSatLow maps to 255 - 510 = -255,
    // so the whole one-sided range spans the slider.
    p.Sat = scale.OneSided ? ClampSlider(255 + Round(510.0 * Sat / -OneSidedSatLow))
                           : ClampSlider(Round(255.0 * Sat / scale.SatRange));
    return p;
}

void OffsetsFromSliders(TPaintRegion Region, TSliderPositions Positions, int32_t& Hue, int32_t& Sat)
{
    const TPaintRegionScale scale = PaintRegionScale(Region);
    const int32_t hue = ClampSlider(Positions.Hue), sat = ClampSlider(Positions.Sat);
    // This is the inverse of SliderPositionsFor; rounding happens in both directions, so a round
    // trip can drift by a unit.
    Hue = Round(scale.HueRange / 255.0 * hue);
    // The one-sided inverse: slider 255 gives 0, and slider -255 gives OneSidedSatLow.
    Sat = scale.OneSided ? Round(-OneSidedSatLow / 510.0 * (sat - 255)) : Round(scale.SatRange / 255.0 * sat);
}

void ClampRegionHueSat(TRegionHueSat& Pairs)
{
    // Clamps each region's pair in place to the dialog's range, so stored or computed values
    // outside it are pulled back in.
    for (const TPaintRegion region : AllRegions) {
        const TOffsetRange range = OffsetRange(region);
        RegionHue(Pairs, region) = std::clamp(RegionHue(Pairs, region), range.HueLow, range.HueHigh);
        RegionSat(Pairs, region) = std::clamp(RegionSat(Pairs, region), range.SatLow, range.SatHigh);
    }
}

TColor ShiftRegionColor(TColor Color, int32_t Hue, int32_t Sat)
{
    double H, S, L;
    RGBBytesToHSL(GetRValue(Color), GetGValue(Color), GetBValue(Color), H, S, L);
    // Hue offsets count in 360ths of H and saturation offsets in 240ths of S; only S is clamped to
    // [0, 1], and H goes to HSLToRGBBytes as it is.
    H += Hue / 360.0;
    S = std::clamp(S + Sat / 240.0, 0.0, 1.0);
    Byte r, g, b;
    HSLToRGBBytes(H, S, L, r, g, b);
    return RGBColor(r, g, b);
}

int32_t LipOpacity(int32_t LipSat)
{
    // For example, a saturation of 0 gives 50, 40 gives 60 and -40 gives 40; ClampByte keeps
    // extreme values within a byte.
    return ClampByte(Round(LipSat / 4.0 + 50));
}

TRegionColors ComputeRegionColors(const TRegionHueSat& Pairs)
{
    // Hair, clothing and background shift their table colours by their own pairs; the lips shift
    // LipBaseColor, and the eyes take their table colour unshifted.
    const auto shifted = [&](TPaintRegionRow Row, TPaintRegion Region) {
        return ShiftRegionColor(PaintRegionColors[Row].Color, RegionHue(Pairs, Region),
                                RegionSat(Pairs, Region));
    };
    TRegionColors c;
    c.SkinHue = RegionHue(Pairs, pgSkin);
    c.SkinSat = RegionSat(Pairs, pgSkin);
    c.LipColor = ShiftRegionColor(LipBaseColor, RegionHue(Pairs, pgLips), RegionSat(Pairs, pgLips));
    // The lips' strength follows their saturation offset, while the other regions take their table
    // opacity.
    c.LipStrength = Byte(LipOpacity(RegionSat(Pairs, pgLips)));
    c.EyeColor = PaintRegionColors[prEyes].Color;
    c.EyeStrength = Byte(PaintRegionColors[prEyes].Opacity);
    c.HairColor = shifted(prHair, pgHair);
    c.HairStrength = Byte(PaintRegionColors[prHair].Opacity);
    c.ShirtColor = shifted(prClothing, pgClothing);
    c.ShirtStrength = Byte(PaintRegionColors[prClothing].Opacity);
    c.BackgroundColor = shifted(prBackground, pgBackground);
    c.BackgroundStrength = Byte(PaintRegionColors[prBackground].Opacity);
    return c;
}

bool IsRegionTool(int32_t Tool)
{
    // This relies on the tools from ptLipSelect to ptEraseSelect being consecutive values;
    // clothing select sits outside that run and is tested on its own.
    return (Tool >= ptLipSelect && Tool <= ptEraseSelect) || Tool == ptClothingSelect;
}

bool IsColorTool(int32_t Tool)
{
    return Tool == ptColorBrush || (Tool >= ptFaceBrush && Tool <= ptHairBrush) || Tool == ptClothingBrush ||
           Tool == ptBackgroundBrush;
}

// Erase select and any other tool give the background label, so erasing a region paints it back to
// background.
Byte RegionToolLabel(int32_t Tool)
{
    switch (Tool) {
    case ptLipSelect:
        return rlMouth;
    case ptFaceSelect:
        return rlFace;
    case ptEyesSelect:
        return rlEyes;
    case ptHairSelect:
        return rlHair;
    case ptClothingSelect:
        return rlShirt;
    default:
        return rlBackground;
    }
}

// For example, a colour brush of radius 50 stamps every 3.5 pixels, radius 100 every 10 and radius
// 200 every 80; region tools always step by a tenth of the radius.
double StampSpacing(int32_t Tool, int32_t Radius)
{
    if (IsRegionTool(Tool))
        return 0.1 * Radius;
    if (Radius < 60)
        return 0.07 * Radius;
    return Radius < 150 ? 0.1 * Radius : 0.4 * Radius;
}

TPaintBrushColor PaintBrushColor(int32_t Tool, const TRegionColors& Colors, TColor Swatch,
                                 int32_t SliderOpacity, bool Multiply)
{
    // The colour brush and any unlisted tool paint the swatch at the slider's opacity.
    TPaintBrushColor brush{Swatch, SliderOpacity};
    switch (Tool) {
    case ptFaceBrush:
        // The face brush ignores the skin offsets and paints the table's skin colour at full
        // strength.
        brush = {PaintRegionColors[prSkin].Color, 255};
        break;
    case ptEyesBrush:
        brush = {Colors.EyeColor, Colors.EyeStrength};
        break;
    case ptLipBrush:
        // The lips brush paints at half the lip strength; for example, a strength of 60 gives 30.
        brush = {Colors.LipColor, Colors.LipStrength / 2};
        break;
    case ptHairBrush:
        brush = {Colors.HairColor, Colors.HairStrength};
        break;
    case ptClothingBrush:
        brush = {Colors.ShirtColor, Colors.ShirtStrength};
        break;
    case ptBackgroundBrush:
        brush = {Colors.BackgroundColor, Colors.BackgroundStrength};
        break;
    default:
        break;
    }
    // Multiply keeps the chosen colour but always takes the slider's opacity.
    if (Multiply)
        brush.Opacity = SliderOpacity;
    return brush;
}

TColorizeSettings DefaultColorizeSettings()
{
    TColorizeSettings s;
    // Each entry pairs a tool with its size and its opacity; tools not listed keep the defaults of
    // TColorizeSettings.
    const std::pair<TPaintTool, std::pair<int32_t, int32_t>> presets[] = {
        {ptLipSelect, {75, 0}},        {ptFaceSelect, {200, 0}},        {ptEyesSelect, {50, 0}},
        {ptHairSelect, {100, 0}},      {ptEraseSelect, {25, 0}},        {ptColorBrush, {200, 255}},
        {ptFaceBrush, {200, 50}},      {ptEyesBrush, {50, 50}},         {ptLipBrush, {75, 50}},
        {ptHairBrush, {200, 50}},      {ptMultiply, {200, 255}},        {ptClothingSelect, {200, 0}},
        {ptClothingBrush, {200, 255}}, {ptBackgroundBrush, {200, 255}},
    };
    for (const auto& [tool, preset] : presets) {
        s.ToolSize[size_t(tool)] = preset.first;
        s.ToolOpacity[size_t(tool)] = preset.second;
    }
    return s;
}

namespace
{

void ReadHueSat(QSettings& Store, TRegionHueSat& HueSat)
{
    for (const TPaintRegion region : StoredRegions) {
        // A missing or unreadable key keeps the current offset, and the clamp afterwards pulls
        // stored values into the dialog's ranges.
        ReadInt(Store, StoredHueName(region), RegionHue(HueSat, region));
        ReadInt(Store, StoredSatName(region), RegionSat(HueSat, region));
    }
    ClampRegionHueSat(HueSat);
}

} // namespace

void LoadColorizeHueSat(TRegionHueSat& HueSat)
{
    // When the group is absent, HueSat is left exactly as the caller passed it.
    if (!SettingsGroupExists(ColorizeSettingsGroup))
        return;
    QSettings store(SettingsOrganization, SettingsApplication);
    store.beginGroup(ColorizeSettingsGroup);
    ReadHueSat(store, HueSat);
}

void SaveColorizeHueSat(TSettingsWriter& Store, const TRegionHueSat& HueSat)
{
    for (const TPaintRegion region : StoredRegions) {
        Store.Set(StoredHueName(region), RegionHue(HueSat, region));
        Store.Set(StoredSatName(region), RegionSat(HueSat, region));
    }
}

void TPaintUndo::Start(const TKIVLayer& Working, const TRegionHueSat& Pairs, bool Painted)
{
    // A new layer with Working's size, placed at its red plane's origin; Snapshot then fills it.
    FSwapped = false;
    FLayer = std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(
        Working.FWidth, Working.FHeight, Working.FRed->FLeft, Working.FRed->FTop));
    Snapshot(Working, Pairs, Painted);
}

void TPaintUndo::Snapshot(const TKIVLayer& Working, const TRegionHueSat& Pairs, bool Painted)
{
    // With no layer yet, or after Working has changed its bounds, Start rebuilds the layer and
    // calls back here.
    if (!FLayer || FLayer->FRed->Bounds() != Working.FRed->Bounds()) {
        Start(Working, Pairs, Painted);
        return;
    }
    FLayer->CopyFrom(Working);
    FPairs = Pairs;
    FPainted = Painted;
}

void TPaintUndo::Swap(TKIVLayer& Working, TRegionHueSat& Pairs, bool& Painted)
{
    if (!FLayer)
        return;
    // Swap does nothing unless all three planes cover the same place as Working's, so stores of
    // different shapes are never exchanged.
    const auto samePlace = [](const TChannel& A, const TChannel& B) { return A.Bounds() == B.Bounds(); };
    if (!samePlace(*FLayer->FRed, *Working.FRed) || !samePlace(*FLayer->FGreen, *Working.FGreen) ||
        !samePlace(*FLayer->FBlue, *Working.FBlue))
        return;
    // Exchanging the plane pointers trades the stores without copying pixels; FSwapped records
    // whether Working currently holds the snapshot's stores.
    std::swap(FLayer->FRed, Working.FRed);
    std::swap(FLayer->FGreen, Working.FGreen);
    std::swap(FLayer->FBlue, Working.FBlue);
    std::swap(FPairs, Pairs);
    std::swap(FPainted, Painted);
    FSwapped = !FSwapped;
}

void TPaintUndo::Finish(TKIVLayer& Working)
{
    // After an odd number of swaps, Working holds the stores that started in FLayer; the current
    // pixels are copied into FLayer, and the stores are swapped back so Working ends on its own
    // stores.
    if (FLayer && FSwapped) {
        // The stores go back where Working is now, so the copy covers every pixel.
        FLayer->SetOrigin(Working.FLeft, Working.FTop);
        FLayer->CopyFrom(Working);
        std::swap(FLayer->FRed, Working.FRed);
        std::swap(FLayer->FGreen, Working.FGreen);
        std::swap(FLayer->FBlue, Working.FBlue);
    }
    // Afterwards Swap does nothing until the next Start or Snapshot.
    FLayer.reset();
    FSwapped = false;
}
