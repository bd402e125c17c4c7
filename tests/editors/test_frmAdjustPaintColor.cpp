// The paint-colour dialog: offsets shown on the sliders per region, stored on release and on key or
// wheel moves, radio switches that store nothing, the preview flag at show, and Cancel.
#include "editors/frmAdjustPaintColor.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace
{

struct TOpenDialog {
    TfrmAdjustPaintColors Dialog;
    TOpenDialog()
    {
        Dialog.SetRegionValues(5, -40, 90, 80, -85, 40, 0, -220, 180, -110);
        Dialog.show();
    }
};

} // namespace

TEST(AdjustPaintColors, ShowsEachRegionsOffsetsAndSwitchingStoresNothing)
{
    TOpenDialog open;
    auto& d = open.Dialog;
    EXPECT_TRUE(d.FShowPreview);
    EXPECT_FALSE(d.FChanged);
    struct TRow {
        QRadioButton* Radio;
        int Hue, Sat;
        QLabel* Strip;
    } rows[] = {
        {d.RbtnSkin, 255, -255, d.ImgSkinHue}, {d.RBtnHair, 128, 255, d.ImgHairHue},
        {d.RBtnLip, -255, 255, d.imgLipHue},   {d.RBtnShirt, 0, -255, d.ImgHairHue},
        {d.rbtnBg, 255, 0, d.imgBgHue},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Radio->objectName().toStdString());
        row.Radio->click();
        EXPECT_EQ(d.trbHue->value(), row.Hue);
        EXPECT_EQ(d.trbSat->value(), row.Sat);
        EXPECT_TRUE(row.Strip->isVisibleTo(&d));
        for (QLabel* strip : {d.ImgSkinHue, d.ImgHairHue, d.imgLipHue, d.imgBgHue})
            EXPECT_EQ(strip->isVisibleTo(&d), strip == row.Strip);
    }
    EXPECT_FALSE(d.FChanged);
    EXPECT_FALSE(d.RBtnEyes->isVisibleTo(&d));
}

TEST(AdjustPaintColors, StoresTheCheckedRegionOnReleaseAndOnKeyMoves)
{
    TOpenDialog open;
    auto& d = open.Dialog;
    d.RBtnShirt->click();
    // A drag changes nothing until the thumb is let go.
    d.trbSat->setSliderDown(true);
    d.trbSat->setValue(0);
    EXPECT_FALSE(d.FChanged);
    EXPECT_EQ(RegionSat(d.FRegionHueSat, pgClothing), -220);
    d.trbSat->setSliderDown(false);
    EXPECT_TRUE(d.FChanged);
    EXPECT_EQ(RegionSat(d.FRegionHueSat, pgClothing), -110);

    // A key press moves the thumb without a release and still stores.
    d.FChanged = false;
    d.RbtnSkin->click();
    d.trbHue->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_TRUE(d.FChanged);
    EXPECT_EQ(RegionHue(d.FRegionHueSat, pgSkin), -5);
    EXPECT_EQ(RegionSat(d.FRegionHueSat, pgSkin), -40);
    // Other regions keep their offsets.
    EXPECT_EQ(RegionHue(d.FRegionHueSat, pgBackground), 180);
}

TEST(AdjustPaintColors, CancelPutsBackTheOffsetsItWasShownWith)
{
    TOpenDialog open;
    auto& d = open.Dialog;
    const TRegionHueSat shown = d.FRegionHueSat;
    d.RBtnLip->click();
    d.trbSat->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(RegionSat(d.FRegionHueSat, pgLips), -40);
    d.RzBitBtn2->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.FRegionHueSat, shown);

    // OK keeps what was set.
    d.show();
    d.trbSat->triggerAction(QAbstractSlider::SliderToMinimum);
    d.RzBitBtn1->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(RegionSat(d.FRegionHueSat, pgLips), -40);
}
