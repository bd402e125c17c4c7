// The scanner window's arithmetic: resolution steps, automatic resolution, units, turn bookkeeping,
// the plan of the final scan with its memory check, and the geometry from the scan to the result.
#include "batch/AcquireRules.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace
{

TScanResolutions Range(double Min, double Max)
{
    TScanResolutions r;
    r.Min = Min;
    r.Max = Max;
    r.Quant = 1;
    return r;
}

TScanResolutions List(std::vector<double> Words)
{
    TScanResolutions r;
    r.Words = std::move(Words);
    r.Min = r.Words.front();
    r.Max = r.Words.back();
    return r;
}

TEST(AcquireRules, SnappingTakesTheStepsWithinTheScannersRangeOrItsNearestListEntry)
{
    struct TCase {
        TScanResolutions Device;
        int32_t Value;
        double Down, Up;
    };
    const TCase cases[] = {
        {Range(50, 1200), 467, 400, 600},
        {Range(50, 1200), 300, 300, 360},
        // The maximum itself is never chosen.
        {Range(50, 1200), 2000, 720, 800},
        {Range(50, 1200), 10, 50, 50},
        {Range(100, 9600), 60, 150, 150},
        // A range with no step in it: the value, kept within the range.
        {Range(100, 120), 300, 120, 120},
        {Range(100, 120), 110, 110, 110},
        // A list: the entry nearest the step the rule gives.
        {List({75, 150, 300, 600, 1200}), 467, 300, 600},
        {List({75, 150, 300, 600, 1200}), 300, 300, 300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Value) + " on " + std::to_string(c.Device.Min) + "-" +
                     std::to_string(c.Device.Max));
        EXPECT_EQ(SnapResolution(c.Value, false, c.Device), c.Down);
        EXPECT_EQ(SnapResolution(c.Value, true, c.Device), c.Up);
    }
}

TEST(AcquireRules, TheAutomaticResolutionFallsAsThePrintGrows)
{
    struct TCase {
        int32_t Index;
        int32_t Pleasing;
        double Snapped;
    };
    const TCase cases[] = {{0, 828, 720}, {1, 467, 400}, {2, 358, 300}, {3, 297, 240}, {4, 258, 240}};
    const TFrame anyFrame = InitialFrame(500, 500, 4, 6);
    for (const TCase& c : cases) {
        const TPictureSize& size = StandardSizes()[size_t(c.Index)];
        SCOPED_TRACE(size.Caption);
        EXPECT_EQ(PleasingDpi(size.Width, size.Height), c.Pleasing);
        EXPECT_EQ(AutoOutputDpi(size, anyFrame, 72, Range(50, 1200)), c.Snapped);
    }
    // The same print in centimetres; in pixels the resolution the frame was measured at.
    EXPECT_EQ(AutoOutputDpi({"", 10.16, 15.24, luCentimetres}, anyFrame, 72, Range(50, 1200)), 400);
    EXPECT_EQ(AutoOutputDpi({"", 400, 600, luPixels}, anyFrame, 72, Range(50, 1200)), 72);
    // A free size measures the frame: 288 x 432 pixels at 72 dpi is a 4 x 6 inch print.
    const TFrame frame = InitialFrame(288, 432, 0, 0);
    EXPECT_EQ(AutoOutputDpi({}, frame, 72, Range(50, 1200)), 400);
    // Neither a frame of no size nor a resolution of 0 divides by zero.
    EXPECT_EQ(AutoOutputDpi({}, InitialFrame(0, 0, 0, 0), 72, Range(50, 1200)), 72);
    EXPECT_EQ(AutoOutputDpi({}, frame, 0, Range(50, 1200)), 400);
    EXPECT_EQ(PleasingDpi(0, 6), 0);
}

TEST(AcquireRules, LengthsConvertBetweenUnitsWithWholePixels)
{
    struct TCase {
        double Value;
        TLengthUnit From, To;
        double Dpi, Expected;
    };
    const TCase cases[] = {
        {4, luInches, luPixels, 72, 288},
        {6, luInches, luPixels, 72, 432},
        {2.54, luCentimetres, luInches, 72, 1},
        {1, luInches, luCentimetres, 72, 2.54},
        {10, luCentimetres, luPixels, 300, 1181},
        {288, luPixels, luInches, 72, 4},
        {300, luPixels, luCentimetres, 300, 2.54},
        {4.4, luPixels, luPixels, 72, 4},
        // Before any preview the resolution is 0: the preview's 72 dpi stands in.
        {4, luInches, luPixels, 0, 288},
        {288, luPixels, luInches, 0, 4},
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(ConvertLength(c.Value, c.From, c.To, c.Dpi), c.Expected, 1e-9)
            << c.Value << " from " << int(c.From) << " to " << int(c.To) << " at " << c.Dpi;
}

TEST(AcquireRules, ZoomStepsStayWithinTheTable)
{
    struct TCase {
        int32_t Zoom;
        bool In;
        int32_t Expected;
    };
    const TCase cases[] = {{100, true, 150},   {90, true, 100},    {100, false, 67},    {1, false, 1},
                           {1600, true, 1600}, {5000, true, 1600}, {5000, false, 1200}, {0, true, 1}};
    for (const TCase& c : cases)
        EXPECT_EQ(NextZoomStep(c.Zoom, c.In), c.Expected) << c.Zoom << (c.In ? " in" : " out");
}

TEST(AcquireRules, TurnsAndTheMirrorKeepTheirCount)
{
    TTurnState state;
    state.RotateCW();
    state.RotateCW();
    state.RotateCCW();
    EXPECT_EQ(state.Turns, 3);
    state = {1, false};
    state.Flip();
    EXPECT_EQ(state, (TTurnState{3, true}));
    state.Flip();
    EXPECT_EQ(state, (TTurnState{1, false}));
    state = {2, false};
    state.Flip();
    EXPECT_EQ(state, (TTurnState{2, true}));
}

TEST(AcquireRules, CornersOnTheTurnedPreviewGoBackToThePreviewAsScanned)
{
    // Every state: a point of the turned picture maps back to where the turning took it from.
    const int32_t w = 30, h = 20;
    for (const bool mirror : {false, true})
        for (uint8_t turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(std::to_string(turns) + (mirror ? " mirrored" : ""));
            const TPictureGeometry turned = MirroredAndTurned({w, h, {}}, mirror, turns);
            const std::array<TPoint, 4> original = {TPoint{0, 0}, TPoint{3, 17}, TPoint{29, 5},
                                                    TPoint{30, 20}};
            std::array<TPoint, 4> shown{};
            for (size_t i = 0; i < 4; ++i) {
                const TPointF p = turned.Map.Map({double(original[i].X), double(original[i].Y)});
                shown[i] = {int32_t(std::lround(p.X)), int32_t(std::lround(p.Y))};
            }
            EXPECT_EQ(CornersAsScanned(shown, {turns, mirror}, w, h), original);
        }
}

TEST(AcquireRules, TheOutputFollowsThePicturesOrientation)
{
    const TPictureSize fourBySix{"", 4, 6, luInches};
    EXPECT_EQ(OutputSize(fourBySix, 300, 3000, 2000, 500), std::make_pair(1800, 1200));
    EXPECT_EQ(OutputSize(fourBySix, 300, 2000, 3000, 500), std::make_pair(1200, 1800));
    EXPECT_EQ(OutputSize({"", 10.16, 15.24, luCentimetres}, 300, 2000, 3000, 500),
              std::make_pair(1200, 1800));
    EXPECT_EQ(OutputSize({"", 600, 400, luPixels}, 300, 2000, 3000, 500), std::make_pair(400, 600));
    EXPECT_EQ(OutputSize({}, 200, 500, 400, 100), std::make_pair(1000, 800));
}

class FinalScanPlan : public ::testing::Test
{
  protected:
    // The test device's bed at 72 dpi with the 4x6 frame as it first appears.
    TScanRequest Request()
    {
        TScanRequest request;
        request.PreviewWidth = 567;
        request.PreviewHeight = 567;
        request.PreviewDpi = 72;
        request.Frame = InitialFrame(567, 567, 4, 6);
        request.OutputDpi = 400;
        request.Size = StandardSizes()[1];
        request.Device = Range(50, 1200);
        request.MemoryBudget = int64_t(1) << 40;
        request.BytesPerOutputPixel = 16;
        return request;
    }
};

TEST_F(FinalScanPlan, ScansTheFramedAreaWithAMarginAtTheStepThePrintNeeds)
{
    const TScanRequest request = Request();
    ASSERT_EQ(request.Frame.P[0], (TPoint{94, 0}));
    const TScanPlan plan = PlanFinalScan(request);
    EXPECT_TRUE(plan.Fits);
    // 1600 pixels across a 378-pixel frame at 72 dpi need 305 dpi: the step above is 360.
    EXPECT_EQ(plan.Resolution, 360);
    // Seven pixels of margin, none beyond the bed.
    EXPECT_DOUBLE_EQ(plan.Area.Left, 87.0 / 72);
    EXPECT_DOUBLE_EQ(plan.Area.Top, 0);
    EXPECT_DOUBLE_EQ(plan.Area.Right, 479.0 / 72);
    EXPECT_DOUBLE_EQ(plan.Area.Bottom, 567.0 / 72);
    const std::array<TPoint, 4> corners = CornersInScan(plan.Corners, plan.Area, 360, 72);
    EXPECT_EQ(corners[0], (TPoint{35, 0}));
    EXPECT_EQ(corners[3], (TPoint{1925, 2835}));

    // The scan of that area, cropped and scaled: a 4 x 6 inch print at 400 dpi.
    const TPictureGeometry g =
        FinalGeometry(1960, 2835, corners, {}, {}, soStandard, request.Size, true, 400, 360);
    EXPECT_EQ(g.Width, 1600);
    EXPECT_EQ(g.Height, 2400);
    // Turned a quarter after the crop, it is a landscape print.
    const TPictureGeometry landscape =
        FinalGeometry(1960, 2835, corners, {}, {1, false}, soStandard, request.Size, true, 300, 360);
    EXPECT_EQ(landscape.Width, 1800);
    EXPECT_EQ(landscape.Height, 1200);
}

TEST_F(FinalScanPlan, TheMemoryCheckCountsTheResultAndTheDocumentBesideTheScan)
{
    TScanRequest request = Request();
    const TScanPlan roomy = PlanFinalScan(request);
    const double area = (roomy.Area.Right - roomy.Area.Left) * (roomy.Area.Bottom - roomy.Area.Top);
    const int64_t result = int64_t(1600) * 2400 * request.BytesPerOutputPixel;
    const auto scanBytes = [&](double Dpi) { return int64_t(BytesPerScannedPixel * area * Dpi * Dpi); };

    request.MemoryBudget = scanBytes(360) + result + 1000;
    EXPECT_EQ(PlanFinalScan(request).Resolution, 360);
    // Room for the scan at 240 dpi and the result: the step below what the memory allows.
    request.MemoryBudget = scanBytes(250) + result;
    TScanPlan plan = PlanFinalScan(request);
    EXPECT_EQ(plan.Resolution, 240);
    EXPECT_TRUE(plan.Fits);
    // Room for the scan at 360 dpi alone is not enough once the result is counted.
    request.MemoryBudget = scanBytes(360) + 1000;
    plan = PlanFinalScan(request);
    EXPECT_LT(plan.Resolution, 360);
    // No room at all: the plan says so instead of scanning.
    request.MemoryBudget = result / 2;
    EXPECT_FALSE(PlanFinalScan(request).Fits);
}

TEST_F(FinalScanPlan, AFrameAtThePreviewsEdgeStartsTheAreaThere)
{
    TScanRequest request = Request();
    request.Frame = InitialFrame(567, 567, 0, 0);
    request.Option = soFree;
    const TScanPlan plan = PlanFinalScan(request);
    EXPECT_EQ(plan.Area.Left, 0);
    EXPECT_EQ(plan.Area.Top, 0);
    // A free size scans at the output resolution.
    EXPECT_EQ(plan.Resolution, 400);
    EXPECT_EQ(CornersInScan(plan.Corners, plan.Area, 400, 72)[0], (TPoint{0, 0}));
    // A frame drawn on a preview turned a quarter counter-clockwise lies on the scanned preview turned back.
    request.BeforeCrop = {1, false};
    request.Frame = InitialFrame(567, 567, 0, 0);
    request.Frame.P = {TPoint{0, 0}, TPoint{0, 100}, TPoint{50, 0}, TPoint{50, 100}};
    const TScanPlan turned = PlanFinalScan(request);
    EXPECT_EQ(turned.Corners[0], (TPoint{567, 0}));
    EXPECT_EQ(turned.Corners[3], (TPoint{467, 50}));
}

TEST(AcquireRules, SettingsReadWithinRangeAndKeepTheDefaultsOtherwise)
{
    {
        QSettings store("Talvor", "Vistrel");
        store.remove("acquire");
    }
    // An empty store: standard 4x6, automatic resolution, the temporary folder, no scanner dialog, no
    // automatic levels.
    const TAcquireSettings defaults = LoadAcquireSettings();
    EXPECT_EQ(defaults.SizeOptions, soStandard);
    EXPECT_EQ(StandardSizes()[size_t(defaults.StdSizeIndex)].Caption, "4x6\"");
    EXPECT_EQ(defaults.DpiSetting, 0);
    EXPECT_EQ(defaults.TmpFolderOptions, 0);
    EXPECT_FALSE(defaults.UseScannerUI);
    EXPECT_FALSE(defaults.DoAutoLevel);

    TAcquireSettings chosen;
    chosen.SizeOptions = soCustom;
    chosen.StdSizeIndex = 4;
    chosen.CustomWidth = 12.5;
    chosen.CustomHeight = 30;
    chosen.LengthUnit = luCentimetres;
    chosen.DoAutoLevel = true;
    chosen.DpiSetting = 1;
    chosen.CustomDpiVal = 600;
    SaveAcquireSettings(chosen);
    const TAcquireSettings back = LoadAcquireSettings();
    EXPECT_EQ(back.SizeOptions, soCustom);
    EXPECT_EQ(back.StdSizeIndex, 4);
    EXPECT_EQ(back.CustomWidth, 12.5);
    EXPECT_EQ(back.CustomHeight, 30);
    EXPECT_EQ(back.LengthUnit, luCentimetres);
    EXPECT_TRUE(back.DoAutoLevel);
    EXPECT_EQ(back.CustomDpiVal, 600);

    {
        QSettings store("Talvor", "Vistrel");
        store.beginGroup("acquire");
        store.setValue("SizeOptions", 7);
        store.setValue("stdsizeindex", -1);
        store.setValue("customwidth", "wide");
        store.setValue("customheight", -3);
        store.setValue("LengthUnit", 3);
        store.setValue("CustomDpiVal", 0);
        store.setValue("doAutolevel", "perhaps");
    }
    const TAcquireSettings wrong = LoadAcquireSettings();
    EXPECT_EQ(wrong.SizeOptions, soStandard);
    EXPECT_EQ(wrong.StdSizeIndex, 1);
    EXPECT_EQ(wrong.CustomWidth, 4);
    EXPECT_EQ(wrong.CustomHeight, 6);
    EXPECT_EQ(wrong.LengthUnit, luInches);
    EXPECT_EQ(wrong.CustomDpiVal, 150);
    EXPECT_FALSE(wrong.DoAutoLevel);
}

} // namespace
