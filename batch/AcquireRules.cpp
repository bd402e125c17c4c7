// The scanner window's arithmetic: sizes, resolutions, turns and the plan and geometry of the final scan.
#include "batch/AcquireRules.h"

#include "image/SettingsWriter.h"
#include "image/StepTable.h"
#include "image/common.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double CentimetresPerInch = 2.54;

// Zero, negative and NaN resolutions fall back to 72, since only a value above zero passes the
// test.
double UsableDpi(double Dpi)
{
    return Dpi > 0 ? Dpi : 72;
}

// The print size in inches; 0 and 0 for pixels or a free size.
std::pair<double, double> SizeInInches(const TPictureSize& Size)
{
    // Pixels carry no print size, so callers read 0 and 0 as a free size.
    if (Size.SizeUnit == luPixels)
        return {0, 0};
    const double k = Size.SizeUnit == luCentimetres ? 1 / CentimetresPerInch : 1;
    return {Size.Width * k, Size.Height * k};
}
} // namespace

const std::array<TPictureSize, 5>& StandardSizes()
{
    static const std::array<TPictureSize, 5> sizes = {
        TPictureSize{"2x3\"", 2, 3, luInches}, TPictureSize{"4x6\"", 4, 6, luInches},
        TPictureSize{"6x8\"", 6, 8, luInches}, TPictureSize{"8x10\"", 8, 10, luInches},
        TPictureSize{"10x12\"", 10, 12, luInches}};
    return sizes;
}

int32_t NextZoomStep(int32_t Zoom, bool ZoomIn)
{
    return NextStep(ZoomSteps, Zoom, ZoomIn, TBeyondTable::EntryBeforeLast);
}

// lo is the first step at or above Min, hi the last below Max. The first step above Value within
// them wins for Up, and the one before it wins for down, never below lo. Example, a device of 50
// to 1200 dpi: lo is 1 and hi is 12 (800), and Value 500 gives 600 up and 400 down. A Value equal
// to a step stays there only when going down.
double SnapResolution(int32_t Value, bool Up, const TScanResolutions& Device)
{
    const int32_t mx = Trunc(Device.Max), mn = Trunc(Device.Min);
    // Positions are 1-based: lo is the first step the device reaches, hi the last below its maximum.
    int32_t lo = 1, hi = 0;
    for (const int32_t step : ResolutionSteps) {
        lo += step < mn;
        hi += step < mx;
    }
    double result;
    // No step lies in [Min, Max), so Value is only clamped: Min 5000 and Max 5200 give lo 20 and
    // hi 19. The smaller bound goes first in case Min exceeds Max.
    if (hi < lo) {
        result = std::clamp<double>(Value, std::min(mn, mx), mx);
    } else {
        int32_t k = hi + 1;
        for (int32_t i = 1; i <= hi; ++i)
            if (ResolutionSteps[size_t(i - 1)] > Value) {
                k = i;
                break;
            }
        // Value is at or above every usable step: 1000 on the 50 to 1200 device gives 800 up and
        // 720 down.
        if (k > hi)
            result = Up ? ResolutionSteps[size_t(hi - 1)] : ResolutionSteps[size_t(std::max(hi - 1, lo) - 1)];
        else
            result = Up ? ResolutionSteps[size_t(std::max(k, lo) - 1)]
                        : ResolutionSteps[size_t(std::max(k - 1, lo) - 1)];
    }
    if (Device.IsList()) {
        // The entry nearest the step; of two as near, the one on the side the rule asked for.
        double best = Device.Words.front();
        for (const double word : Device.Words) {
            const double d = std::abs(word - result), bestD = std::abs(best - result);
            if (d < bestD || (d == bestD && (Up ? word > best : word < best)))
                best = word;
        }
        result = best;
    }
    return result;
}

// The PleasingDpi value is snapped down, so a 4x6 inch print (467) asks for 400 on a device going
// above 600. A free size first measures the frame in inches by dividing its pixels by FrameDpi.
double AutoOutputDpi(const TPictureSize& Size, const TFrame& Frame, double FrameDpi,
                     const TScanResolutions& Device)
{
    if (Size.SizeUnit == luPixels)
        return UsableDpi(FrameDpi);
    auto [w, h] = SizeInInches(Size);
    if (w == 0 || h == 0) {
        w = FrameWidth(Frame) / UsableDpi(FrameDpi);
        h = FrameHeight(Frame) / UsableDpi(FrameDpi);
    }
    const int32_t pleasing = PleasingDpi(w, h);
    // A frame of no size has no print to aim for.
    return pleasing > 0 ? SnapResolution(pleasing, false, Device) : UsableDpi(FrameDpi);
}

// With d the mean side, e pixels fill the print when (d · dpi)² = e, hence dpi = √e / d. Example,
// 4x6 inches: d ≈ 4.899 and e ≈ 5,226,818, so dpi ≈ 466.7, returned as 467. The cap of eight
// million applies from d = 11 on.
int32_t PleasingDpi(double Width, double Height)
{
    const double d = std::sqrt(Width * Height);
    // This also catches NaN, which a negative product yields through the square root.
    if (!(d > 0))
        return 0;
    const double e = std::min(3000000 + 5000000 * d / 11, 8000000.0);
    return Round(std::sqrt(e) / d);
}

double ConvertLength(double Value, TLengthUnit From, TLengthUnit To, double Dpi)
{
    const double r = UsableDpi(Dpi);
    if (From == To)
        return To == luPixels ? Round(Value) : Value;
    double inches = Value;
    if (From == luCentimetres)
        inches = Value / CentimetresPerInch;
    else if (From == luPixels)
        inches = Value / r;
    switch (To) {
    case luCentimetres:
        return inches * CentimetresPerInch;
    case luPixels:
        // From centimetres the pixels come straight from Value · r / 2.54. So 10 cm at 300 dpi
        // gives 1181, and 1181 pixels converted back give about 9.999 cm.
        return Round(From == luCentimetres ? Value * r / CentimetresPerInch : Value * r);
    default:
        return inches;
    }
}

// Each corner is carried through the turns first and the mirror last, with w and h the preview as
// scanned. With one turn, (10, 20) on the turned view of a 100x50 scan goes to (80, 10).
std::array<TPoint, 4> CornersAsScanned(const std::array<TPoint, 4>& Corners, TTurnState Turned,
                                       int32_t PreviewWidth, int32_t PreviewHeight)
{
    const int32_t w = PreviewWidth, h = PreviewHeight;
    std::array<TPoint, 4> result = Corners;
    for (TPoint& p : result) {
        const TPoint q = p;
        switch (Turned.Turns % 4) {
        case 1:
            p = {w - q.Y, q.X};
            break;
        case 2:
            p = {w - q.X, h - q.Y};
            break;
        case 3:
            p = {q.Y, h - q.X};
            break;
        default:
            break;
        }
        if (Turned.Mirror)
            p.X = w - p.X;
    }
    return result;
}

// The box of the scanned corners grows by a tenth of an inch of preview pixels and is clipped to
// the bed, in inches. At 72 dpi the margin is 7, so a leftmost X of 100 gives Left 93 / 72 ≈ 1.29.
TScanPlan PlanFinalScan(const TScanRequest& Request)
{
    TScanPlan plan;
    const double r = UsableDpi(Request.PreviewDpi);
    plan.Corners =
        CornersAsScanned(Request.Frame.P, Request.BeforeCrop, Request.PreviewWidth, Request.PreviewHeight);
    const auto [minX, maxX] =
        std::minmax({plan.Corners[0].X, plan.Corners[1].X, plan.Corners[2].X, plan.Corners[3].X});
    const auto [minY, maxY] =
        std::minmax({plan.Corners[0].Y, plan.Corners[1].Y, plan.Corners[2].Y, plan.Corners[3].Y});
    const int32_t margin = Round(0.1 * r);
    plan.Area.Left = std::max(0.0, (minX - margin) / r);
    plan.Area.Top = std::max(0.0, (minY - margin) / r);
    plan.Area.Right = std::min((maxX + margin) / r, Request.PreviewWidth / r);
    plan.Area.Bottom = std::min((maxY + margin) / r, Request.PreviewHeight / r);

    // The result's pixels do not depend on the scan's resolution; the scan's grow with its square.
    const double q = Request.OutputDpi > 0 ? Request.OutputDpi : r;
    const TFrame asScanned{plan.Corners, FrameCentre(plan.Corners)};
    const double frameW = FrameWidth(asScanned), frameH = FrameHeight(asScanned);
    const auto [outW, outH] = OutputSize(Request.Option == soFree ? TPictureSize{} : Request.Size, q,
                                         Round(frameW), Round(frameH), r);
    const double resultBytes = double(outW) * outH * Request.BytesPerOutputPixel;
    const double area =
        std::max(plan.Area.Right - plan.Area.Left, 0.0) * std::max(plan.Area.Bottom - plan.Area.Top, 0.0);
    const double left = double(Request.MemoryBudget) - resultBytes;
    // The scan gets what the result leaves, at 7 bytes a pixel over area square inches, so area ·
    // dpi² · 7 = left. 808,000,000 bytes over 4.2 x 6.2 inches give about 2105 dpi, and no room or
    // no area gives 0.
    plan.MemoryLimitDpi = left > 0 && area > 0 ? std::sqrt(left / (BytesPerScannedPixel * area)) : 0;

    if (Request.Size.FixedAspect() && Request.Option != soFree && frameW > 0) {
        double target = Request.Size.Width;
        if (Request.Size.SizeUnit == luInches)
            target = q * Request.Size.Width;
        else if (Request.Size.SizeUnit == luCentimetres)
            target = q * Request.Size.Width / CentimetresPerInch;
        // target is the pixel width the size asks for, and spreading it over the frame's width
        // gives the scan resolution, which is then snapped up. Example: 4 inches at q 300 is 1200
        // pixels, and a frame 200 pixels wide at 75 dpi needs 450, which becomes 600 on a device
        // going above 600.
        plan.Resolution = SnapResolution(Round(target * r / frameW), true, Request.Device);
    } else {
        plan.Resolution = q;
    }
    // Snapping down never goes below the device's lowest usable step, so the result can stay above
    // the limit, and Fits then reports false.
    if (plan.Resolution > plan.MemoryLimitDpi)
        plan.Resolution = SnapResolution(Round(plan.MemoryLimitDpi), false, Request.Device);
    plan.Fits = plan.Resolution <= plan.MemoryLimitDpi && area > 0;
    return plan;
}

// Preview pixels become inches, shift to the area's origin and become scan pixels. X 100 at 72 dpi
// with Left 93/72 lands at 58 in a 600 dpi scan, which is the 7-pixel margin times 600/72.
std::array<TPoint, 4> CornersInScan(const std::array<TPoint, 4>& Corners, const TScanArea& Area,
                                    double ScanDpi, double PreviewDpi)
{
    const double r = UsableDpi(PreviewDpi);
    std::array<TPoint, 4> result{};
    for (size_t i = 0; i < 4; ++i)
        result[i] = {Round((Corners[i].X / r - Area.Left) * ScanDpi),
                     Round((Corners[i].Y / r - Area.Top) * ScanDpi)};
    return result;
}

// Only the order of the pair follows the picture. A 4x6 inch size at 300 dpi is 1200 by 1800,
// returned as 1800 x 1200 for a 3000x2000 picture, and a square picture gets the shorter side
// first.
std::pair<int32_t, int32_t> OutputSize(const TPictureSize& Size, double OutputDpi, int32_t PictureWidth,
                                       int32_t PictureHeight, double PictureDpi)
{
    int32_t a, b;
    if (Size.FixedAspect()) {
        if (Size.SizeUnit == luPixels) {
            a = Round(Size.Width);
            b = Round(Size.Height);
        } else {
            const auto [w, h] = SizeInInches(Size);
            a = Round(w * OutputDpi);
            b = Round(h * OutputDpi);
        }
    } else {
        const double k = OutputDpi / UsableDpi(PictureDpi);
        a = Round(PictureWidth * k);
        b = Round(PictureHeight * k);
    }
    if (PictureWidth > PictureHeight)
        return {std::max(a, b), std::min(a, b)};
    return {std::min(a, b), std::max(a, b)};
}

// The corners go through the first turn's map and are rounded, so the crop sees them in the turned
// picture. The crop holds the size's aspect only for a custom size with both sides set. Scaling is
// skipped for an empty result or an unchanged size, and a free size scales by OutputDpi /
// PictureDpi.
TPictureGeometry FinalGeometry(int32_t PictureWidth, int32_t PictureHeight,
                               const std::array<TPoint, 4>& Corners, TTurnState BeforeCrop,
                               TTurnState AfterCrop, TSizeOption Option, const TPictureSize& Size, bool Scale,
                               double OutputDpi, double PictureDpi)
{
    const TPictureGeometry turned =
        MirroredAndTurned({PictureWidth, PictureHeight, {}}, BeforeCrop.Mirror, BeforeCrop.Turns);
    std::array<TPoint, 4> corners{};
    for (size_t i = 0; i < 4; ++i) {
        const TPointF p = turned.Map.Map({double(Corners[i].X), double(Corners[i].Y)});
        corners[i] = {Round(p.X), Round(p.Y)};
    }
    const bool custom = Option == soCustom && Size.FixedAspect();
    const TPictureGeometry cropped = CroppedByFrame(turned, corners, custom, Size.Width, Size.Height);
    const TPictureGeometry after = MirroredAndTurned(cropped, AfterCrop.Mirror, AfterCrop.Turns);
    if (!Scale || after.Width <= 0 || after.Height <= 0)
        return after;
    const auto [w, h] = OutputSize(Option == soFree ? TPictureSize{} : Size, OutputDpi, after.Width,
                                   after.Height, PictureDpi);
    if (w == after.Width && h == after.Height)
        return after;
    return ScaledTo(after, w, h);
}

namespace
{
const std::string AcquireGroup = "acquire";
}

// Each read falls back to the matching field of a default-built TAcquireSettings. The size index
// is held to 0..4, the entries of StandardSizes.
TAcquireSettings LoadAcquireSettings()
{
    TAcquireSettings s;
    const std::string& g = AcquireGroup;
    s.SizeOptions = TSizeOption(ReadSettingInt(g, "SizeOptions", s.SizeOptions, 0, 2));
    s.StdSizeIndex =
        ReadSettingInt(g, "stdsizeindex", s.StdSizeIndex, 0, int32_t(StandardSizes().size()) - 1);
    // A size the edits could not hold (none, or beyond any print) keeps the default.
    const auto length = [&](const char* Key, double Default) {
        const std::optional<double> v = ReadSettingReal(g, Key);
        // Only values in (0, 100000] of the stored unit are accepted.
        return v && *v > 0 && *v <= 100000 ? *v : Default;
    };
    s.CustomWidth = length("customwidth", s.CustomWidth);
    s.CustomHeight = length("customheight", s.CustomHeight);
    s.LengthUnit = TLengthUnit(ReadSettingInt(g, "LengthUnit", s.LengthUnit, 0, 2));
    s.UseScannerUI = ReadSettingBool(g, "usescannerUI", s.UseScannerUI);
    s.DoAutoLevel = ReadSettingBool(g, "doAutolevel", s.DoAutoLevel);
    s.DpiSetting = ReadSettingInt(g, "Dpisetting", s.DpiSetting, 0, 1);
    s.CustomDpiVal = ReadSettingInt(g, "CustomDpiVal", s.CustomDpiVal, 1, 10000);
    s.TmpFolderOptions = ReadSettingInt(g, "tmpFolderOptions", s.TmpFolderOptions, 0, 1);
    s.CustomFolderPath = ReadSettingString(g, "customfolderpath", s.CustomFolderPath);
    return s;
}

// The keys must stay spelled exactly as LoadAcquireSettings reads them, and enums are written as
// plain integers.
void SaveAcquireSettings(const TAcquireSettings& Settings)
{
    TSettingsWriter store(AcquireGroup);
    store.Set("SizeOptions", int(Settings.SizeOptions));
    store.Set("stdsizeindex", Settings.StdSizeIndex);
    store.Set("customwidth", Settings.CustomWidth);
    store.Set("customheight", Settings.CustomHeight);
    store.Set("LengthUnit", int(Settings.LengthUnit));
    store.Set("usescannerUI", Settings.UseScannerUI);
    store.Set("doAutolevel", Settings.DoAutoLevel);
    store.Set("Dpisetting", Settings.DpiSetting);
    store.Set("CustomDpiVal", Settings.CustomDpiVal);
    store.Set("tmpFolderOptions", Settings.TmpFolderOptions);
    store.Set("customfolderpath", QString::fromStdString(Settings.CustomFolderPath));
}
