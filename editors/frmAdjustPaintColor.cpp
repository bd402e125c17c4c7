// The paint-colour dialog: region radio buttons, hue and saturation sliders with a hue strip per
// region group, OK and Cancel.
#include "editors/frmAdjustPaintColor.h"

#include "image/BrushSettings.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace
{

namespace PaintColorCaptions
{
constexpr TCaptionPair Window = {"ปรับสี", "Adjust Color"};
constexpr TCaptionPair Group = {"การปรับสี", "Color Adjustments"};
constexpr TCaptionPair Skin = {"ผิว", "Skin"};
constexpr TCaptionPair Lip = {"ริมฝีปาก", "Lip"};
constexpr TCaptionPair Hair = {"ผม", "Hair"};
constexpr TCaptionPair Clothing = {"เสื้อผ้า", "Clothing"};
constexpr TCaptionPair Background = {"พื้นหลัง", "Background"};
constexpr TCaptionPair Eyes = {"ดวงตา", "Eyes"};
constexpr TCaptionPair Hue = {"สีสัน", "Hue"};
constexpr TCaptionPair Saturation = {"ความอิ่มตัวของสี", "Saturation"};

const TNamedCaption WindowCaptions[] = {
    {"", Window},           {"grpHueSatAdjust", Group},  {"RbtnSkin", Skin},
    {"RBtnLip", Lip},       {"RBtnHair", Hair},          {"RBtnShirt", Clothing},
    {"rbtnBg", Background}, {"RBtnEyes", Eyes},          {"Label3", Hue},
    {"Label4", Saturation}, {"RzBitBtn1", Captions::Ok}, {"RzBitBtn2", Captions::Cancel},
};
} // namespace PaintColorCaptions

// The sliders are set 7 + 177 + 11 = 195 pixels wide, so the 177-pixel strip lines up with the
// groove.
constexpr int StripWidth = 177, StripHeight = 9;
constexpr int SliderGrooveLeft = 7, SliderGrooveRight = 11;

// The hues the hue slider reaches for a region, from the left end to the right, around the hue of
// the region's base colour.
QPixmap HueStrip(TColor Base, int32_t HueRange)
{
    double h, s, l;
    // Only the base colour's hue is used; the strip's saturation and lightness are fixed at 0.8
    // and 0.5.
    RGBBytesToHSL(GetRValue(Base), GetGValue(Base), GetBValue(Base), h, s, l);
    QImage strip(StripWidth, StripHeight, QImage::Format_RGB32);
    for (int x = 0; x < StripWidth; ++x) {
        // Hue offset in turns: -HueRange/360 at the left end, 0 at column 88 and +HueRange/360 at
        // column 176. With HueRange 60 the left end is -1/6.
        const double offset = (2.0 * x / (StripWidth - 1) - 1) * HueRange / 360.0;
        Byte r, g, b;
        // Adding one whole turn keeps h + offset + 1 positive whenever h is at least 0 and the
        // offset is above -1.
        HSLToRGBBytes(h + offset + 1, 0.8, 0.5, r, g, b);
        for (int y = 0; y < StripHeight; ++y)
            strip.setPixel(x, y, qRgb(r, g, b));
    }
    return QPixmap::fromImage(strip);
}

QLabel* StripLabel(QWidget* Parent, const char* Name, TColor Base, int32_t HueRange)
{
    auto* label = Named(new QLabel(Parent), Name);
    label->setPixmap(HueStrip(Base, HueRange));
    // Under the slider's groove, whose ends lie 7 pixels in from the left and 11 from the right.
    label->setContentsMargins(SliderGrooveLeft, 0, 0, 0);
    // The fixed width includes the 7-pixel left margin, so the pixmap itself starts under the
    // groove's left end.
    label->setFixedSize(SliderGrooveLeft + StripWidth, StripHeight);
    return label;
}

} // namespace

TfrmAdjustPaintColors::TfrmAdjustPaintColors(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmAdjustPaintColors");
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* regions = new QHBoxLayout;
    RbtnSkin = Named(new QRadioButton(this), "RbtnSkin");
    RBtnLip = Named(new QRadioButton(this), "RBtnLip");
    RBtnHair = Named(new QRadioButton(this), "RBtnHair");
    RBtnShirt = Named(new QRadioButton(this), "RBtnShirt");
    rbtnBg = Named(new QRadioButton(this), "rbtnBg");
    RBtnEyes = Named(new QRadioButton(this), "RBtnEyes");
    // The eyes button exists for CheckedRegion and ShowHueStrip but is hidden, so the operator
    // cannot choose it.
    RBtnEyes->setVisible(false);
    // Skin starts checked, which matches CheckedRegion's fallback.
    RbtnSkin->setChecked(true);
    for (QRadioButton* radio : {RbtnSkin, RBtnLip, RBtnHair, RBtnShirt, rbtnBg, RBtnEyes}) {
        regions->addWidget(radio);
        // Every button, hidden or not, reloads the sliders and the strip for its region.
        connect(radio, &QRadioButton::clicked, this, &TfrmAdjustPaintColors::RegionClick);
    }
    regions->addStretch();
    layout->addLayout(regions);

    grpHueSatAdjust = Named(new QGroupBox(this), "grpHueSatAdjust");
    auto* grid = new QGridLayout(grpHueSatAdjust);
    Label3 = Named(new QLabel(grpHueSatAdjust), "Label3");
    Label4 = Named(new QLabel(grpHueSatAdjust), "Label4");
    trbHue = MakeSlider(grpHueSatAdjust, "trbHue", -PaintSliderLimit, PaintSliderLimit, 0);
    trbSat = MakeSlider(grpHueSatAdjust, "trbSat", -PaintSliderLimit, PaintSliderLimit, 0);
    // The strips are drawn once from fixed base colours. They show each group's reachable hues,
    // not the current offsets.
    ImgSkinHue = StripLabel(grpHueSatAdjust, "ImgSkinHue", PaintRegionColors[prSkin].Color,
                            PaintRegionScale(pgSkin).HueRange);
    ImgHairHue = StripLabel(grpHueSatAdjust, "ImgHairHue", PaintRegionColors[prHair].Color,
                            PaintRegionScale(pgHair).HueRange);
    // Lips take their strip's base from LipBaseColor rather than from the region colour table.
    imgLipHue = StripLabel(grpHueSatAdjust, "imgLipHue", LipBaseColor, PaintRegionScale(pgLips).HueRange);
    imgBgHue = StripLabel(grpHueSatAdjust, "imgBgHue", PaintRegionColors[prBackground].Color,
                          PaintRegionScale(pgBackground).HueRange);
    grid->addWidget(Label3, 0, 0);
    grid->addWidget(trbHue, 0, 1);
    // The strips share one place under the hue slider; only the checked region's shows.
    for (QLabel* strip : {ImgSkinHue, ImgHairHue, imgLipHue, imgBgHue})
        grid->addWidget(strip, 1, 1, Qt::AlignLeft);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(trbSat, 2, 1);
    // The strips span the sliders' whole range.
    for (QSlider* slider : {trbHue, trbSat})
        slider->setFixedWidth(SliderGrooveLeft + StripWidth + SliderGrooveRight);
    layout->addWidget(grpHueSatAdjust);
    for (QSlider* slider : {trbHue, trbSat}) {
        JumpOnClick(slider);
        // Each value change goes through SliderValueChanged, which skips loads and drags in
        // progress.
        connect(slider, &QSlider::valueChanged, this, [this, slider] { SliderValueChanged(slider); });
    }
    // A drag stores only when the thumb is let go.
    connect(trbHue, &QSlider::sliderReleased, this, &TfrmAdjustPaintColors::trbHueMouseUp);
    connect(trbSat, &QSlider::sliderReleased, this, &TfrmAdjustPaintColors::trbSatMouseUp);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    RzBitBtn1 = Named(new QPushButton(this), "RzBitBtn1");
    RzBitBtn2 = Named(new QPushButton(this), "RzBitBtn2");
    // OK is the default button, so Enter accepts.
    RzBitBtn1->setDefault(true);
    buttons->addWidget(RzBitBtn1);
    buttons->addWidget(RzBitBtn2);
    layout->addLayout(buttons);
    connect(RzBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(RzBitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    ApplyLanguage();
    ShowHueStrip();
    // The fixed-size constraint sizes the dialog to its contents. The four strips share one grid
    // cell, and only one is visible at a time.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmAdjustPaintColors::SetRegionValues(int32_t SkinHue, int32_t SkinSat, int32_t HairHue,
                                            int32_t HairSat, int32_t LipHue, int32_t LipSat,
                                            int32_t ClothingHue, int32_t ClothingSat, int32_t BackgroundHue,
                                            int32_t BackgroundSat)
{
    // Writes into the offsets by reference; the eyes' pair is left as it was.
    RegionHue(FRegionHueSat, pgSkin) = SkinHue;
    RegionSat(FRegionHueSat, pgSkin) = SkinSat;
    RegionHue(FRegionHueSat, pgHair) = HairHue;
    RegionSat(FRegionHueSat, pgHair) = HairSat;
    RegionHue(FRegionHueSat, pgLips) = LipHue;
    RegionSat(FRegionHueSat, pgLips) = LipSat;
    RegionHue(FRegionHueSat, pgClothing) = ClothingHue;
    RegionSat(FRegionHueSat, pgClothing) = ClothingSat;
    RegionHue(FRegionHueSat, pgBackground) = BackgroundHue;
    RegionSat(FRegionHueSat, pgBackground) = BackgroundSat;
}

void TfrmAdjustPaintColors::ApplyLanguage()
{
    ApplyNamedCaptions(*this, PaintColorCaptions::WindowCaptions);
}

TPaintRegion TfrmAdjustPaintColors::CheckedRegion() const
{
    // Buttons are checked in this order; when none of these is checked, the region is skin.
    if (RBtnLip->isChecked())
        return pgLips;
    if (RBtnHair->isChecked())
        return pgHair;
    if (RBtnShirt->isChecked())
        return pgClothing;
    if (rbtnBg->isChecked())
        return pgBackground;
    if (RBtnEyes->isChecked())
        return pgEyes;
    return pgSkin;
}

void TfrmAdjustPaintColors::LoadSliders()
{
    const TPaintRegion region = CheckedRegion();
    // The model's per-region rule turns the region's offsets into slider positions.
    const TSliderPositions p =
        SliderPositionsFor(region, RegionHue(FRegionHueSat, region), RegionSat(FRegionHueSat, region));
    // FLoading makes the valueChanged signals from these setValue calls return early. Loading
    // therefore never writes back into the offsets or raises FChanged.
    FLoading = true;
    trbHue->setValue(p.Hue);
    trbSat->setValue(p.Sat);
    FLoading = false;
}

void TfrmAdjustPaintColors::StoreSliders()
{
    const TPaintRegion region = CheckedRegion();
    // The model writes the slider positions back into the checked region's hue and saturation
    // offsets.
    OffsetsFromSliders(region, {trbHue->value(), trbSat->value()}, RegionHue(FRegionHueSat, region),
                       RegionSat(FRegionHueSat, region));
}

void TfrmAdjustPaintColors::ShowHueStrip()
{
    QLabel* shown = ImgSkinHue;
    // Hair, eyes and clothing share the hair strip; skin and any other region keep the skin strip.
    switch (CheckedRegion()) {
    case pgLips:
        shown = imgLipHue;
        break;
    case pgBackground:
        shown = imgBgHue;
        break;
    case pgHair:
    case pgEyes:
    case pgClothing:
        shown = ImgHairHue;
        break;
    default:
        break;
    }
    for (QLabel* strip : {ImgSkinHue, ImgHairHue, imgLipHue, imgBgHue})
        strip->setVisible(strip == shown);
}

void TfrmAdjustPaintColors::RegionClick()
{
    // Loads the new region's sliders first; loading does not count as a change.
    LoadSliders();
    ShowHueStrip();
}

void TfrmAdjustPaintColors::trbHueMouseUp()
{
    StoreAndFlag();
}

void TfrmAdjustPaintColors::trbSatMouseUp()
{
    StoreAndFlag();
}

void TfrmAdjustPaintColors::StoreAndFlag()
{
    TBusyCursor busy;
    // Stores the checked region's sliders and raises FChanged for the editor's poll, under a busy
    // cursor.
    StoreSliders();
    FChanged = true;
}

// A drag stores on its release; a key, the wheel or a click beside the thumb sends no release, so
// those store as they move.
void TfrmAdjustPaintColors::SliderValueChanged(QSlider* Slider)
{
    // FLoading marks moves made by LoadSliders; a thumb held down stores later, on release.
    if (FLoading || Slider->isSliderDown())
        return;
    StoreAndFlag();
}

void TfrmAdjustPaintColors::showEvent(QShowEvent* Event)
{
    ApplyLanguage();
    // FShowPreview asks the editor for a preview at once. FChanged is cleared so no stale change
    // is taken.
    FShowPreview = true;
    FChanged = false;
    FShownHueSat = FRegionHueSat;
    // The sliders and strip follow whichever region was left checked at the last close.
    LoadSliders();
    ShowHueStrip();
    QDialog::showEvent(Event);
}

void TfrmAdjustPaintColors::reject()
{
    // Cancel, Escape or closing the window puts every region's offsets back as they were at show,
    // before the dialog closes.
    FRegionHueSat = FShownHueSat;
    QDialog::reject();
}
