// The hue/saturation, dust removal, soft blur, unsharp mask, shadow/highlight and sepia dialogs on their
// own: the slider scales in both directions, what each opening starts from, the values kept between
// openings and runs, and the value sets they hand to the engine.
#include "editors/frame/frmHueSat.h"
#include "mainwindow/frmMedian.h"
#include "mainwindow/frmSepia.h"
#include "mainwindow/frmShadowHighlight.h"
#include "mainwindow/frmSoftBlur.h"
#include "mainwindow/frmUnsharp.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <gtest/gtest.h>

namespace
{

// Emitting editingFinished by hand stands in for the operator pressing Enter or leaving the field.
// Qt's setText does not emit it, so without this the dialog would never turn the typed text into a
// slider position.
void Type(TSliderPair& Pair, const QString& Text)
{
    Pair.Edit->setText(Text);
    emit Pair.Edit->editingFinished();
}

// Processing events after show lets whatever the dialog does on showing finish before the checks.
// The reopening checks depend on that.
void Open(QDialog& Dialog)
{
    Dialog.show();
    QApplication::processEvents();
}

// Closes the dialog the way Cancel does, through reject, so values kept between openings come from
// leaving and not from accepting.
void Close(QDialog& Dialog)
{
    Dialog.reject();
    QApplication::processEvents();
}

// Clears the settings store before and after each test, so no test sees values another left
// behind. The default expectations below, such as radius 3.0 and sepia {0, 25, 0}, hold only on an
// empty store.
class FilterDialogs : public ::testing::Test
{
  protected:
    void SetUp() override { QSettings("Talvor", "Vistrel").clear(); }
    void TearDown() override { QSettings("Talvor", "Vistrel").clear(); }
};

} // namespace

TEST_F(FilterDialogs, HueSaturationScalesAndStartsFromNoChange)
{
    TfrmHueSat dialog;
    Open(dialog);
    dialog.Hue().Slider->setValue(255);
    dialog.Saturation().Slider->setValue(-255);
    EXPECT_EQ(dialog.Hue().Edit->text(), "180");
    EXPECT_EQ(dialog.Saturation().Edit->text(), "-100");
    // Typing 90 moves the slider to 128 on the 255-to-180 scale. The edit still shows "90", not
    // 128 converted back (about 90.35), so the typed text is kept and not recomputed from the
    // slider.
    Type(dialog.Hue(), "90");
    EXPECT_EQ(dialog.Hue().Slider->value(), 128) << "90 * 1.416667 = 127.50003";
    EXPECT_EQ(dialog.Hue().Edit->text(), "90");
    // 250 is past the lightness range. The slider stops at its maximum of 255, and Params then
    // reports 100.
    Type(dialog.Lightness(), "250");
    EXPECT_EQ(dialog.Lightness().Slider->value(), 255);
    EXPECT_EQ(dialog.Params(), (THueSaturationParams{90, -100, 100}));
    EXPECT_TRUE(dialog.FChanged);
    Close(dialog);
    Open(dialog);
    EXPECT_EQ(dialog.Params(), THueSaturationParams{}) << "every opening starts from no change";
    EXPECT_EQ(dialog.Hue().Slider->value(), 0);
    dialog.Hue().Slider->setValue(40);
    // Button1Click puts the sliders back to no change, discarding the hue just set.
    dialog.Button1Click();
    EXPECT_EQ(dialog.Params(), THueSaturationParams{});
    EXPECT_EQ(dialog.Hue().Slider->value(), 0);
}

TEST_F(FilterDialogs, DustRemovalKeepsItsValuesAndPreviewsAtEachOpening)
{
    TfrmMedian dialog;
    Open(dialog);
    EXPECT_TRUE(dialog.FChanged) << "the first preview runs at once";
    // A typed threshold above the slider's range is clamped: 150 becomes position 100.
    Type(dialog.Threshold(), "150");
    EXPECT_EQ(dialog.Threshold().Slider->value(), 100);
    dialog.Radius().Slider->setValue(4);
    EXPECT_EQ(dialog.Params(), (TMedianParams{4, 100}));
    dialog.CBPreview->setChecked(false);
    EXPECT_FALSE(dialog.PreviewOn());
    Close(dialog);
    Open(dialog);
    EXPECT_EQ(dialog.Params(), (TMedianParams{4, 100})) << "the last use's values come back";
    EXPECT_TRUE(dialog.PreviewOn()) << "each opening previews";
}

TEST_F(FilterDialogs, SoftBlurScalesAndKeepsRadiusOpacityAndSoftnessBetweenRuns)
{
    {
        TfrmSoftBlurs dialog;
        Open(dialog);
        EXPECT_EQ(dialog.Radius().Edit->text(), "3.0");
        EXPECT_EQ(dialog.Opacity().Slider->value(), 40) << "the kept 0.4 wins over the designed 50";
        // The radius slider counts tenths: 2.36 lands on 24, which reads back as 2.4. 0.01 is
        // raised to position 1, the lowest.
        Type(dialog.Radius(), "2.36");
        EXPECT_EQ(dialog.Radius().Slider->value(), 24);
        EXPECT_DOUBLE_EQ(dialog.FRadius, 2.4);
        Type(dialog.Radius(), "0.01");
        EXPECT_EQ(dialog.Radius().Slider->value(), 1);
        Type(dialog.Radius(), "7.5");
        dialog.Opacity().Slider->setValue(65);
        dialog.Brightness().Slider->setValue(255);
        dialog.Contrast().Slider->setValue(-51);
        EXPECT_EQ(dialog.Params(), (TSoftBlurParams{1, 100, 7.5, 0.65, -20}));
        Close(dialog);
        Open(dialog);
        EXPECT_EQ(dialog.Params(), (TSoftBlurParams{1, 100, 7.5, 0.65, -20}))
            << "brightness and contrast stay where they were left";
        Close(dialog);
    }
    // A dialog built after the first is destroyed reads the kept radius and opacity from the
    // settings at construction.
    TfrmSoftBlurs next;
    EXPECT_DOUBLE_EQ(next.FRadius, 7.5) << "radius and opacity come back in the next run";
    EXPECT_DOUBLE_EQ(next.FOpacity, 0.65);
    // A radius that is not a number and an opacity of 7 fall back to the defaults, 3.0 and 0.4,
    // instead of reaching the dialog.
    QSettings("Talvor", "Vistrel").setValue("SoftBlur/Radius", "wide");
    QSettings("Talvor", "Vistrel").setValue("SoftBlur/Opacity", 7);
    TfrmSoftBlurs damaged;
    EXPECT_DOUBLE_EQ(damaged.FRadius, 3.0) << "a stored value that is not a radius is ignored";
    EXPECT_DOUBLE_EQ(damaged.FOpacity, 0.4);
}

TEST_F(FilterDialogs, UnsharpMaskScalesBothWaysAndFlagsRadiusChanges)
{
    TfrmUnsharps dialog;
    Open(dialog);
    EXPECT_EQ(dialog.Params(), (TUnsharpParams{1.0, 0.5, 0}));
    EXPECT_TRUE(dialog.FRadiusChanged);
    // The radius scale is not linear: position 28 is 0.1, 58 is 1.0 and 200 is 40.0.
    const struct {
        int Position;
        const char* Radius;
    } radii[] = {{28, "0.1"}, {200, "40.0"}, {58, "1.0"}};
    for (const auto& row : radii) {
        dialog.Radius().Slider->setValue(row.Position);
        EXPECT_EQ(dialog.Radius().Edit->text(), row.Radius);
    }
    Type(dialog.Radius(), "1");
    EXPECT_EQ(dialog.Radius().Slider->value(), 58);
    // The amount slider has two scales that meet near 200. Position 200 reads 101 and 201 reads
    // 100, so above 200 a different mapping applies, reaching 500 at 500.
    const struct {
        int Position, Amount;
    } amounts[] = {{1, 1}, {200, 101}, {201, 100}, {383, 248}, {500, 500}};
    for (const auto& row : amounts) {
        dialog.Amount().Slider->setValue(row.Position);
        EXPECT_EQ(dialog.Amount().Edit->IntValue(), row.Amount) << row.Position;
    }
    // Typing 250 lands on position 383, which reads back as 248. The round trip through the slider
    // is not exact.
    Type(dialog.Amount(), "250");
    EXPECT_EQ(dialog.Amount().Slider->value(), 383);
    // The flag is cleared by hand so that the next step shows whether moving only the amount sets
    // it.
    dialog.FRadiusChanged = false;
    dialog.Amount().Slider->setValue(300);
    EXPECT_FALSE(dialog.FRadiusChanged) << "the amount alone keeps the blur";
    Type(dialog.Radius(), "2.5");
    EXPECT_TRUE(dialog.FRadiusChanged);
    EXPECT_DOUBLE_EQ(dialog.FRadius, 2.5);
    Close(dialog);
    Open(dialog);
    EXPECT_EQ(dialog.Params(), (TUnsharpParams{1.0, 0.5, 0})) << "every opening starts from the defaults";
}

TEST_F(FilterDialogs, ShadowHighlightTonesClipsAndRecomputeFlags)
{
    TfrmShadowHighlights dialog;
    Open(dialog);
    EXPECT_EQ(dialog.Params(), TShadowHighlightParams{}) << "the portrait defaults";
    const struct {
        int BlackClip, Point, Mid;
    } blacks[] = {{1, 1, 100}, {5, 3, 102}, {100, 60, 130}};
    for (const auto& row : blacks) {
        dialog.BlackClip().Slider->setValue(row.BlackClip);
        EXPECT_EQ(dialog.FShadowPoint, row.Point);
        EXPECT_EQ(dialog.FShadowMid[0], row.Mid) << "a tie rounds to even";
    }
    // Switching to the general image type changes the white clip mapping: clip 100 then gives
    // highlight point 195 and midpoint 150.
    dialog.rbGeneral->click();
    dialog.WhiteClip().Slider->setValue(100);
    EXPECT_EQ(dialog.FHighlightPoint, 195);
    EXPECT_EQ(dialog.FHighlightMid[1], 150);
    const TShadowHighlightParams params = dialog.Params();
    EXPECT_EQ(params.Highlight.Tones, (TToneTrapezoid{105, 150, 150, 195}))
        << "the highlight range ends at the highlight point itself";
    EXPECT_EQ(params.Shadow.Tones, (TToneTrapezoid{60, 105, 105, 150}));
    // Typed detail 150 lands on position 306, but position 306 gives a radius of 149. The two
    // directions do not round to the same value.
    Type(dialog.ShadowDetail(), "150");
    EXPECT_EQ(dialog.ShadowDetail().Slider->value(), 306);
    dialog.ShadowDetail().Slider->setValue(306);
    EXPECT_EQ(dialog.FShadowRadius, 149);
    Type(dialog.Saturation(), "180");
    EXPECT_EQ(dialog.Saturation().Slider->value(), 100);

    const struct {
        TSliderPair& Pair;
        int Position;
        std::array<bool, 5> Flags;
    } flags[] = {{dialog.HighlightAmount(), 30, {}},
                 {dialog.ShadowAmount(), 20, {true, false, false, false, false}},
                 {dialog.ShadowDetail(), 10, {true, true, false, false, false}},
                 {dialog.BlackClip(), 7, {true, false, true, false, false}},
                 {dialog.HighlightDetail(), 40, {false, false, false, true, false}},
                 {dialog.WhiteClip(), 9, {false, false, false, false, true}},
                 {dialog.Saturation(), 15, {true, true, false, false, false}}};
    // Each row clears all five recompute flags, moves one slider and expects exactly its own
    // flags. The highlight amount sets none.
    for (const auto& row : flags) {
        dialog.FRecompute = {};
        row.Pair.Slider->setValue(row.Position);
        EXPECT_EQ(dialog.FRecompute, row.Flags) << row.Pair.Slider->objectName().toStdString();
    }
    Close(dialog);
    Open(dialog);
    EXPECT_TRUE(dialog.rbGeneral->isChecked()) << "the image type stays";
    // Reopening raises every recompute flag and resets the amounts and midpoints, while the image
    // type choice survives.
    EXPECT_EQ(dialog.FRecompute, (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(dialog.FShadowAmount, 0.5);
    EXPECT_EQ(dialog.FShadowMid[0], 75);
    EXPECT_EQ(dialog.FHighlightMid[0], 180);
}

TEST_F(FilterDialogs, SepiaStartsFromItsDefaultsAndKeepsItsValuesBetweenRuns)
{
    {
        TfrmSepias dialog;
        Open(dialog);
        EXPECT_EQ(dialog.Params(), (TSepiaParams{0, 25, 0}));
        // Lightness 255 is reported as 100 in the parameter set, while hue 360 passes through
        // unchanged.
        dialog.Lightness().Slider->setValue(255);
        dialog.Hue().Slider->setValue(360);
        EXPECT_EQ(dialog.Params(), (TSepiaParams{360, 25, 100}));
        Close(dialog);
        // FChanged is cleared between the openings, so the check after reopening shows that the
        // opening itself set it.
        dialog.FChanged = false;
        Open(dialog);
        EXPECT_EQ(dialog.Lightness().Slider->value(), 255);
        EXPECT_TRUE(dialog.FChanged) << "each opening previews at once";
        Close(dialog);
    }
    TfrmSepias next;
    EXPECT_EQ(next.Params(), (TSepiaParams{360, 25, 100}));
    // Saturation 900 is outside the allowed range, so construction keeps the default 25 instead.
    QSettings("Talvor", "Vistrel").setValue("Sepia/Saturation", 900);
    TfrmSepias damaged;
    EXPECT_EQ(damaged.FSaturation, 25) << "a stored value out of range is ignored";
}
