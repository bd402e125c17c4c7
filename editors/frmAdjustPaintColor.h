// The paint-colour dialog of the colour painting editor: for one region at a time a hue and a
// saturation slider, turned into that region's offsets. It does no image work: the editor polls its
// result fields and previews.
#pragma once

#include "editors/ColorPaintModel.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

class TfrmAdjustPaintColors : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmAdjustPaintColors(QWidget* Parent = nullptr);

    // Hue and saturation pairs of every region (TPaintRegion order).
    TRegionHueSat FRegionHueSat{};
    // A slider was let go (or moved by key or wheel) since the editor last looked.
    bool FChanged = false;
    // Set at every show, so that the editor previews at once.
    bool FShowPreview = false;

    // The offsets of every region but the eyes, before the dialog is shown.
    void SetRegionValues(int32_t SkinHue, int32_t SkinSat, int32_t HairHue, int32_t HairSat, int32_t LipHue,
                         int32_t LipSat, int32_t ClothingHue, int32_t ClothingSat, int32_t BackgroundHue,
                         int32_t BackgroundSat);
    void ApplyLanguage();
    // The region whose offsets the sliders show.
    TPaintRegion CheckedRegion() const;
    void LoadSliders();
    void StoreSliders();
    void ShowHueStrip();

    QGroupBox* grpHueSatAdjust = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QSlider* trbHue = nullptr;
    QSlider* trbSat = nullptr;
    QRadioButton* RbtnSkin = nullptr;
    QRadioButton* RBtnLip = nullptr;
    QRadioButton* RBtnHair = nullptr;
    QRadioButton* RBtnShirt = nullptr;
    QRadioButton* rbtnBg = nullptr;
    QRadioButton* RBtnEyes = nullptr;
    QLabel* ImgSkinHue = nullptr;
    QLabel* ImgHairHue = nullptr;
    QLabel* imgLipHue = nullptr;
    QLabel* imgBgHue = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QPushButton* RzBitBtn2 = nullptr;

  public slots:
    void RegionClick();
    void trbHueMouseUp();
    void trbSatMouseUp();

  protected:
    void showEvent(QShowEvent* Event) override;
    void reject() override;

  private:
    void SliderValueChanged(QSlider* Slider);
    void StoreAndFlag();

    // The offsets as they were at show: Cancel puts them back.
    TRegionHueSat FShownHueSat{};
    bool FLoading = false;
};
