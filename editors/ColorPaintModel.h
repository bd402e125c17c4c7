// The colour painting editor's state apart from its windows: the region offsets and the ranges the
// paint-colour dialog gives them, the region colours they make, the dialog's slider mappings, the
// brush presets, the stored settings, and the one-level undo of the working layer.
#pragma once

#include "image/kivElement.h"

#include <array>
#include <cstdint>
#include <memory>

class TSettingsWriter;

// The regions whose hue and saturation the paint-colour dialog sets, in the order of their pairs.
enum TPaintRegion : int32_t {
    pgSkin = 0,
    pgHair = 1,
    pgEyes = 2,
    pgLips = 3,
    pgClothing = 4,
    pgBackground = 5,
};

// Hue (degrees) and saturation (1/240 steps) offsets as pairs, in the order of TPaintRegion.
using TRegionHueSat = std::array<int32_t, 12>;

inline int32_t& RegionHue(TRegionHueSat& Pairs, TPaintRegion Region)
{
    return Pairs[size_t(2 * Region)];
}
inline int32_t& RegionSat(TRegionHueSat& Pairs, TPaintRegion Region)
{
    return Pairs[size_t(2 * Region + 1)];
}
inline int32_t RegionHue(const TRegionHueSat& Pairs, TPaintRegion Region)
{
    return Pairs[size_t(2 * Region)];
}
inline int32_t RegionSat(const TRegionHueSat& Pairs, TPaintRegion Region)
{
    return Pairs[size_t(2 * Region + 1)];
}

// What the dialog's two sliders (each -255..255) mean for a region: the hue runs over +-HueRange
// degrees; the saturation over +-SatRange, or for the one-sided regions from -220 at the left end to
// 0 at the right end.
struct TPaintRegionScale {
    int32_t HueRange;
    int32_t SatRange;
    bool OneSided;
};
TPaintRegionScale PaintRegionScale(TPaintRegion Region);

inline constexpr int32_t PaintSliderLimit = 255;
inline constexpr int32_t OneSidedSatLow = -220;

struct TSliderPositions {
    int32_t Hue = 0;
    int32_t Sat = 0;
    friend bool operator==(const TSliderPositions&, const TSliderPositions&) = default;
};
// The slider positions that show a region's offsets, within the sliders' range.
TSliderPositions SliderPositionsFor(TPaintRegion Region, int32_t Hue, int32_t Sat);
// The offsets that the slider positions set for a region.
void OffsetsFromSliders(TPaintRegion Region, TSliderPositions Positions, int32_t& Hue, int32_t& Sat);

// Offsets kept within what the dialog can set: stored settings are read through this, since a
// saturation beyond the range would push the colours beyond full saturation.
void ClampRegionHueSat(TRegionHueSat& Pairs);

// The lip colour starts from its own constant, a shade apart from the lip row of PaintRegionColors.
inline constexpr TColor LipBaseColor = RGBColor(237, 35, 28);

// A colour moved by Hue degrees and Sat/240 of saturation (clamped to 0..1) in HSL.
TColor ShiftRegionColor(TColor Color, int32_t Hue, int32_t Sat);
// Round(Sat / 4 + 50) within the byte range.
int32_t LipOpacity(int32_t LipSat);
// The colours and strengths of every region from the offsets; the skin keeps its shifts.
TRegionColors ComputeRegionColors(const TRegionHueSat& Pairs);

// Tool codes of the editor.
enum TPaintTool : int32_t {
    ptNone = 0,
    ptHand = 1,
    ptZoomIn = 2,
    ptZoomOut = 3,
    ptLipSelect = 4,
    ptFaceSelect = 5,
    ptEyesSelect = 6,
    ptHairSelect = 7,
    ptEraseSelect = 8,
    ptColorBrush = 9,
    ptEyedropper = 10,
    ptFaceBrush = 11,
    ptEyesBrush = 12,
    ptLipBrush = 13,
    ptHairBrush = 14,
    ptMultiply = 15,
    ptClothingSelect = 16,
    ptClothingBrush = 17,
    ptBackgroundBrush = 18,
};
inline constexpr int32_t PaintToolSlots = 21;

bool IsRegionTool(int32_t Tool);
bool IsColorTool(int32_t Tool);
// The label a region tool paints (0 for the eraser and every other tool).
Byte RegionToolLabel(int32_t Tool);
// The colour brushes never use a fully hard edge.
inline int32_t EffectiveBrushHardness(int32_t Hardness)
{
    return Hardness >= 255 ? 254 : Hardness;
}
// Spacing of a stroke's stamps for a brush of radius Radius: a stamp follows once the mouse is
// further than this from the last one; larger brushes space their stamps wider.
double StampSpacing(int32_t Tool, int32_t Radius);

// Colour and opacity of a colour tool's brush. Multiply, or a tool without a region colour, takes the
// swatch and the slider's opacity.
struct TPaintBrushColor {
    TColor Color = 0;
    int32_t Opacity = 0;
};
TPaintBrushColor PaintBrushColor(int32_t Tool, const TRegionColors& Colors, TColor Swatch,
                                 int32_t SliderOpacity, bool Multiply);

// The settings the editor starts from before the store's: the regions' offsets and each tool's brush.
struct TColorizeSettings {
    TRegionHueSat HueSat{};
    std::array<int32_t, PaintToolSlots> ToolSize{};
    std::array<int32_t, PaintToolSlots> ToolOpacity{};
    std::array<int32_t, PaintToolSlots> ToolHardness{};
};
// The settings group; reading and writing use this one name.
inline constexpr const char* ColorizeSettingsGroup = "Colorize";
TColorizeSettings DefaultColorizeSettings();
// The regions' hue and saturation between sessions (the editor's frame keeps the tools' brushes).
void LoadColorizeHueSat(TRegionHueSat& HueSat);
void SaveColorizeHueSat(TSettingsWriter& Store, const TRegionHueSat& HueSat);

// The one-level undo: the working layer as it was before the last stroke, Paint or Reset, with the
// offsets and the painted flag of that moment. Undo exchanges the two states, so a second Undo
// brings back the first.
class TPaintUndo
{
  public:
    // A new snapshot of Working's size and pixels, at the start of a session.
    void Start(const TKIVLayer& Working, const TRegionHueSat& Pairs, bool Painted);
    void Snapshot(const TKIVLayer& Working, const TRegionHueSat& Pairs, bool Painted);
    // Exchanges the colour planes (not the alpha) by their stores, and the offsets and flag. Nothing
    // when no snapshot of Working's size and place is held.
    void Swap(TKIVLayer& Working, TRegionHueSat& Pairs, bool& Painted);
    // The layer as it was before the last stroke: the stroke base of the colour stamps.
    const TKIVLayer* Layer() const { return FLayer.get(); }
    // Puts Working's own plane stores back under it, holding its current pixels, so that nothing
    // outside the editor sees its planes change places; then drops the snapshot.
    void Finish(TKIVLayer& Working);

  private:
    std::unique_ptr<TKIVLayer> FLayer;
    TRegionHueSat FPairs{};
    bool FPainted = false;
    bool FSwapped = false; // Working holds the snapshot's stores
};
