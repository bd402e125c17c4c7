// The background levels and blur radius dialogs: their scales, the guards that keep two levels between
// black and white, and the values they store.
#include "editors/frmExtractDialogs.h"

#include "image/common.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QRadioButton>
#include <QSlider>
#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct TShownLevels {
    TShownLevels()
    {
        Dialog.show();
        QApplication::processEvents();
    }
    ~TShownLevels() { Dialog.hide(); }
    void Type(TNumEdit* Edit, const QString& Text)
    {
        Edit->setText(Text);
        emit Edit->editingFinished();
    }
    void Release(QSlider* Slider, int Position)
    {
        Slider->setValue(Position);
        emit Slider->sliderReleased();
    }
    Tfrmbglevels Dialog;
};

TEST(ExtractDialogs, TypedGammaGoesThroughTheSliderUnrounded)
{
    EXPECT_EQ(Tfrmbglevels::PositionOfGamma(2), 108);
    EXPECT_NEAR(Tfrmbglevels::GammaOfPosition(108), 1.99666, 1e-5);
    struct TRow {
        double Gamma;
        int Position;
    };
    // Beyond what the slider shows, and 0 or below (no position of its own), the ends and the middle.
    const TRow rows[] = {{4, 0}, {9, 0}, {0.25, 510}, {0.2, 510}, {0, 255}, {-3, 255}, {NAN, 255}, {1, 255}};
    for (const TRow& row : rows)
        EXPECT_EQ(Tfrmbglevels::PositionOfGamma(row.Gamma), row.Position) << row.Gamma;

    TShownLevels shown;
    Tfrmbglevels& d = shown.Dialog;
    shown.Type(d.edtGamma, "2");
    EXPECT_EQ(d.trbGamma->value(), 108);
    EXPECT_NEAR(d.FBgGamma, 1 / 1.99666, 1e-5);
    EXPECT_NEAR(d.FBgGamma, 0.50084, 1e-5);
    // With the slider already there, the typed value stays.
    shown.Type(d.edtGamma, "2");
    EXPECT_DOUBLE_EQ(d.FBgGamma, 0.5);
    // A gamma of 0 is no division by zero: it reads as 1.
    shown.Type(d.edtGamma, "0");
    EXPECT_TRUE(std::isfinite(d.FBgGamma));
    EXPECT_DOUBLE_EQ(d.FBgGamma, 1.0);
}

TEST(ExtractDialogs, InputPointsKeepTwoLevelsApartByTheStoredValues)
{
    TShownLevels shown;
    Tfrmbglevels& d = shown.Dialog;
    shown.Release(d.trbInputLow, 100);
    EXPECT_EQ(d.FBgInputLow, 100);
    d.trbInputHigh->setValue(101);
    EXPECT_EQ(d.trbInputHigh->value(), 255);
    d.trbInputHigh->setValue(102);
    EXPECT_EQ(d.trbInputHigh->value(), 102);
    shown.Release(d.trbInputLow, 50);
    shown.Release(d.trbInputHigh, 52);
    EXPECT_EQ(d.FBgInputHigh, 52);
    shown.Type(d.edtInputLow, "51");
    EXPECT_EQ(d.edtInputLow->IntValue(), 50);
    EXPECT_EQ(d.FBgInputLow, 50);

    // The person's values as the opener wrote them, and switching targets stores again.
    d.FChanged = false;
    d.rbtnportrait->click();
    EXPECT_TRUE(d.FChanged);
    EXPECT_EQ(d.trbInputLow->value(), 0);
    shown.Release(d.trbInputLow, 30);
    EXPECT_EQ(d.FPersonInputLow, 30);
    EXPECT_EQ(d.FBgInputLow, 50);
    d.ResetLevels();
    EXPECT_EQ(d.FPersonInputLow, 0);
    EXPECT_EQ(d.FBgInputHigh, 255);
}

TEST(ExtractDialogs, GaussianRadiusScale)
{
    TFrmGaussianBlur dialog;
    dialog.show();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(dialog.FRadius, 0.5);
    dialog.edtradius->setText("10");
    emit dialog.edtradius->editingFinished();
    EXPECT_EQ(dialog.trbradius->value(), 72);
    EXPECT_EQ(dialog.edtradius->text(), "10.1");
    EXPECT_DOUBLE_EQ(dialog.FRadius, 0.5);
    emit dialog.trbradius->sliderReleased();
    EXPECT_DOUBLE_EQ(dialog.FRadius, 10.125);
    struct TRow {
        double Radius;
        int Position;
    };
    // A negative radius has no root: the slider's low end.
    const TRow rows[] = {{-4, 16}, {0.5, 16}, {127, 255}, {500, 255}, {NAN, 16}};
    for (const TRow& row : rows)
        EXPECT_EQ(TFrmGaussianBlur::PositionOfRadius(row.Radius), row.Position) << row.Radius;
    dialog.hide();
}

} // namespace
