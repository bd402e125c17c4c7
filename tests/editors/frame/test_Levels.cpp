// The levels dialog on its own: the gamma scale and its typed values, the order its points keep, the
// automatic level and the re-binned histogram.
#include "editors/frame/Levels.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{

QSlider* Slider(TfrmLevels& Dialog, const char* Name)
{
    return Dialog.findChild<QSlider*>(Name);
}

TNumEdit* Edit(TfrmLevels& Dialog, const char* Name)
{
    return Dialog.findChild<TNumEdit*>(Name);
}

void Type(TNumEdit* Edit, const QString& Text)
{
    Edit->setText(Text);
    emit Edit->editingFinished();
}

// Position 255 sits at gamma 1, position 0 gives about 3.999 and 510 about its reciprocal, so the
// slider spans 511 steps with 1 in the middle.
TEST(Levels, GammaScaleAndTypedGammasIncludingNonsense)
{
    EXPECT_DOUBLE_EQ(TfrmLevels::GammaOfPosition(255), 1.0);
    EXPECT_NEAR(TfrmLevels::GammaOfPosition(0), 3.999, 0.001);
    EXPECT_NEAR(TfrmLevels::GammaOfPosition(510), 1 / 3.999, 0.001);
    struct TRow {
        const char* Typed;
        int Position;
    };
    // Typed values beyond the scale's ends are held to them: 5 and 100 go to position 0, and 0.2,
    // 0 and -3 all go to 510, so zero and negative input still land on an end.
    const TRow rows[] = {{"1", 255}, {"5", 0}, {"0.2", 510}, {"0", 510}, {"-3", 510}, {"100", 0}};
    TfrmLevels dialog;
    dialog.show();
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Typed);
        Type(Edit(dialog, "edtGamma"), row.Typed);
        EXPECT_EQ(Slider(dialog, "trbGamma")->value(), row.Position);
        // Whatever was typed, FGamma stays finite and strictly between 0.2 and 5.
        EXPECT_TRUE(std::isfinite(dialog.FGamma));
        EXPECT_GT(dialog.FGamma, 0.2);
        EXPECT_LT(dialog.FGamma, 5);
    }
    // A gamma typed but never committed does not reach the result either.
    Edit(dialog, "edtGamma")->setText("0");
    dialog.findChild<QPushButton*>("btnOK")->click();
    EXPECT_TRUE(std::isfinite(dialog.FGamma));
}

TEST(Levels, PointsKeepTheirOrderWhateverMovesThem)
{
    TfrmLevels dialog;
    dialog.show();
    // Raising the low point to 150, past a high point of 100, stops it at 98, two below, and the
    // low edit shows the same value.
    Slider(dialog, "trbInputHigh")->setValue(100);
    Slider(dialog, "trbInputLow")->setValue(150);
    EXPECT_EQ(dialog.FInputLow, 98);
    EXPECT_EQ(Edit(dialog, "edtInputLow")->IntValue(), 98);
    // Typing 20 for the high point, below the low point of 98, leaves it at 100, two above; the
    // output pair set to 200 and 10 likewise ends at 200 and 202.
    Type(Edit(dialog, "edtInputHigh"), "20");
    EXPECT_EQ(dialog.FInputHigh, 100);
    Slider(dialog, "trbOutputLow")->setValue(200);
    Slider(dialog, "trbOutputHigh")->setValue(10);
    EXPECT_EQ(dialog.FOutputLow, 200);
    EXPECT_EQ(dialog.FOutputHigh, 202);
    // Picked points: a black point above the white point stops below it, and the other way round.
    dialog.FWhiteColor = RGBColor(100, 255, 50);
    dialog.SetWhitePointFromColor();
    dialog.FBlackColor = RGBColor(180, 0, 50);
    dialog.SetBlackPointFromColor();
    EXPECT_EQ(dialog.FChannelLevels[0], 98);
    EXPECT_EQ(dialog.FChannelLevels[1], 100);
    EXPECT_EQ(dialog.FChannelLevels[4], 0);
    EXPECT_EQ(dialog.FChannelLevels[5], 255);
    EXPECT_EQ(dialog.FChannelLevels[8], 48);
    EXPECT_EQ(dialog.FChannelLevels[9], 50);
    // A pure black white point would pull every high point down to 0, yet each low point must
    // still end below its high.
    dialog.FWhiteColor = RGBColor(0, 0, 0);
    dialog.SetWhitePointFromColor();
    for (size_t c = 0; c < 3; ++c)
        EXPECT_LT(dialog.FChannelLevels[4 * c], dialog.FChannelLevels[4 * c + 1]);
    // Params carries the per-channel levels and the overall input points apart: red's low of 98
    // comes from the picked points, the overall high of 100 from the sliders.
    const TLevelsParams params = dialog.Params();
    EXPECT_EQ(params.Channels[0].InLow, 98);
    EXPECT_EQ(params.Overall.InHigh, 100);
}

TEST(Levels, AutoLevelFindsTheClippedEndsOrLeavesFewPixelsAlone)
{
    TfrmLevels dialog;
    // Fewer than 2000 pixels between the ends: the threshold is 0 and nothing moves.
    dialog.FHistograms[0].fill(1);
    dialog.FHistograms[1] = dialog.FHistograms[2] = dialog.FHistograms[0];
    dialog.show();
    dialog.AutoLevel();
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(dialog.FChannelLevels[4 * c], 0);
        EXPECT_EQ(dialog.FChannelLevels[4 * c + 1], 255);
    }
    dialog.hide();
    // 1000 pixels in each of the bins 30..229 and a thin tail: t = 100, the tails below it are cut.
    THistogram257 h{};
    for (int i = 30; i < 230; ++i)
        h[size_t(i)] = 1000;
    for (int i = 1; i < 30; ++i)
        h[size_t(i)] = 5;
    h[256] = 1000;
    dialog.FHistograms = {h, h, h};
    dialog.show();
    dialog.AutoLevel();
    // The full block spans bins 30 to 229, so the ends land one bin outside it on either side.
    EXPECT_EQ(dialog.FChannelLevels[0], 29);
    EXPECT_EQ(dialog.FChannelLevels[1], 230);
    // Here that is 200 * 1000 + 29 * 5 = 200145 pixels over bins 0 to 255; slot 256 is left out of
    // both sums.
    const int64_t total = std::accumulate(h.begin(), h.begin() + 256, int64_t(0));
    EXPECT_EQ(std::accumulate(dialog.FHistograms[0].begin(), dialog.FHistograms[0].begin() + 256, int64_t(0)),
              total)
        << "re-binning keeps every pixel";
    dialog.ResetLevels();
    EXPECT_EQ(dialog.FHistograms[0], h) << "reset brings the histogram back as it came";
}

TEST(Levels, HistogramBarsAreAsTallAsTheirCountsAndEmptyBinsStaySilver)
{
    TfrmLevels dialog;
    THistogram257 h{};
    // Slot 256 is set to 100, the tallest bin, which sets the bars' scale.
    h[128] = 100;
    h[40] = 50;
    h[256] = 100;
    dialog.FHistograms = {h, h, h};
    dialog.show();
    const QImage drawn = dialog.findChild<QLabel*>("Image1")->pixmap().toImage();
    ASSERT_EQ(drawn.size(), QSize(256, 103));
    const auto barHeight = [&drawn](int Column) {
        int n = 0;
        for (int y = 0; y < drawn.height(); ++y)
            n += drawn.pixel(Column, y) == qRgb(0, 0, 0);
        return n;
    };
    EXPECT_EQ(barHeight(128), 102); // Round(103 * 100 / 101)
    // 103 * 50 / 101 is about 50.99, which rounds to 51; as at 128, the divisor is the tallest
    // count plus one.
    EXPECT_EQ(barHeight(40), 51);
    EXPECT_EQ(barHeight(0), 0);
    EXPECT_EQ(barHeight(255), 0);
}

TEST(Levels, CompactShowingLeavesOutTheOutputPanelOnceAndStillGivesTheInputPoints)
{
    TfrmLevels dialog;
    dialog.show();
    const int fullHeight = dialog.height();
    ASSERT_TRUE(Slider(dialog, "trbOutputLow")->isVisible());
    dialog.hide();

    dialog.FCompact = true;
    dialog.show();
    // show clears FCompact again, so the flag has to be set before each showing that is to be
    // compact.
    EXPECT_FALSE(dialog.FCompact) << "the compact layout lasts one showing";
    for (const char* name : {"trbOutputLow", "trbOutputHigh", "btnPickBlack", "btnAutolevel"})
        EXPECT_FALSE(dialog.findChild<QWidget*>(name)->isVisible()) << name;
    for (const char* name : {"trbInputLow", "trbGamma", "trbInputHigh", "btnOK", "btnReset"})
        EXPECT_TRUE(dialog.findChild<QWidget*>(name)->isVisible()) << name;
    EXPECT_LT(dialog.height(), fullHeight - 60) << "the dialog shrinks to what it shows";
    Slider(dialog, "trbInputLow")->setValue(20);
    Slider(dialog, "trbInputHigh")->setValue(200);
    Slider(dialog, "trbGamma")->setValue(300);
    dialog.findChild<QPushButton*>("btnOK")->click();
    EXPECT_EQ(dialog.FInputLow, 20);
    EXPECT_EQ(dialog.FInputHigh, 200);
    // FGamma holds the reciprocal of the scale's value at the slider's position, hence 1 / FGamma.
    EXPECT_NEAR(1 / dialog.FGamma, TfrmLevels::GammaOfPosition(300), 0.005);
    // The hidden output points keep their defaults of 0 and 255.
    EXPECT_EQ(dialog.FOutputLow, 0);
    EXPECT_EQ(dialog.FOutputHigh, 255);

    dialog.show();
    EXPECT_TRUE(Slider(dialog, "trbOutputLow")->isVisible()) << "the next plain showing is full again";
    EXPECT_EQ(dialog.height(), fullHeight);
    EXPECT_EQ(dialog.FInputLow, 0) << "and starts from the defaults";
}

TEST(Levels, RebinPutsTheEndsInTheEndBins)
{
    THistogram257 h{};
    // Each bin holds its index plus one, so every bin is non-zero and distinct and a misplaced bin
    // would change the sums.
    for (int i = 0; i < 256; ++i)
        h[size_t(i)] = i + 1;
    struct TRow {
        int Low, High;
    };
    for (const TRow row : {TRow{0, 255}, TRow{10, 200}, TRow{100, 102}, TRow{253, 255}}) {
        const THistogram257 n = TfrmLevels::Rebin(h, row.Low, row.High);
        int64_t first = 0, last = 0;
        // The first bin gathers every bin up to Low and the last every bin from High on; for Low
        // 10 and High 200 that is 1 + ... + 11 = 66 and 201 + ... + 256 = 12796.
        for (int i = 0; i <= row.Low; ++i)
            first += h[size_t(i)];
        for (int i = row.High; i <= 255; ++i)
            last += h[size_t(i)];
        EXPECT_EQ(n[0], first);
        EXPECT_EQ(n[255], last);
        EXPECT_EQ(std::accumulate(n.begin(), n.begin() + 256, int64_t(0)),
                  std::accumulate(h.begin(), h.begin() + 256, int64_t(0)));
        // Slot 256 of a rebinned histogram holds the largest of its first 256 bins.
        EXPECT_EQ(n[256], *std::max_element(n.begin(), n.begin() + 256));
    }
}

} // namespace
