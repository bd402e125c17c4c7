// The soft blur dialog.
#include "mainwindow/frmSoftBlur.h"
#include "image/SettingsWriter.h"

#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace
{

// The brightness and contrast sliders run from -255 to 255 while their edits show -100 to 100, so
// 2.55 slider steps make one shown unit and step 255 shows as 100.
constexpr double PercentScale = 2.55;
const char* const SettingsGroup = "SoftBlur";

const TNamedCaption SoftBlurCaptions[] = {
    {"", {"ทำภาพนุ่ม...", "Soften Filter..."}},  {"Label7", {"รัศมี", "Radius"}},
    {"Label8", {"ปริมาณ", "Amount"}},           {"Label11", {"ความสว่าง", "Brightness"}},
    {"Label12", {"ความเปรียบต่าง", "Contrast"}}, {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},           {"CBPreview", Captions::Preview},
};

} // namespace

TfrmSoftBlurs::TfrmSoftBlurs(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmSoftBlurs");
    setMinimumWidth(400);
    // The radius slider counts tenths of a pixel from 1 to 1000, so that the edit's 0.1 to 100 is
    // covered; the starting position 30 stands for 3.0, which is FRadius's default.
    TSliderPair& radius = AddSliderPair("Label7", "trbRadius", "edtRadius", 1, 1000, 30, 10, 0.1, 100);
    radius.Decimals = 1;
    radius.ToValue = [](int Position) { return Position / 10.0; };
    // Rounds half up to the nearest tenth: a typed 2.35 gives 23.5 + 0.5, which truncates to
    // position 24.
    radius.ToPosition = [](double Value) { return Trunc(Value * 10 + 0.5); };
    SetPairPosition(radius, 30);
    // The opacity slider is in percent, from 0 to 100; StoreSoftBlur turns the position into a
    // fraction from 0 to 1.
    TSliderPair& opacity = AddSliderPair("Label8", "trbOpacity", "edtOpacity", 0, 100, 50, 1, 0, 100);
    AddPercentLabel(opacity, "Label1");
    // The softness pair stays in place as Pairs()[2] so that Soft(), Brightness() and Contrast()
    // keep their indices. Its widgets are hidden, but FSoft still passes through the pair on its
    // way to the settings.
    TSliderPair& soft = AddSliderPair("Label2", "trbSoft", "edtSoft", 1, 100, 1, 1, 1, 100);
    for (QWidget* hidden : {static_cast<QWidget*>(soft.Label), static_cast<QWidget*>(soft.Slider),
                            static_cast<QWidget*>(soft.Edit)})
        hidden->hide();
    TSliderPair& brightness =
        AddSliderPair("Label11", "trbBrightness", "edtBrightness", -255, 255, 0, PercentScale, -100, 100);
    TSliderPair& contrast =
        AddSliderPair("Label12", "trbContrast", "edtContrast", -255, 255, 0, PercentScale, -100, 100);
    FGroup = AddGroup(*this, "GroupBox1");
    MovePairInto(*this, brightness, FGroup);
    MovePairInto(*this, contrast, FGroup);
    CBPreview = AddPreviewBox(*this);
    AddButtons(TOkRule::StoreFirst, "RzBitBtn1", "RzBitBtn2");
    // The settings are read into the fields only; the widgets take those values on each showing,
    // through ShowSoftBlurValues.
    LoadSoftBlurSettings();
    ApplyLanguage();
}

TfrmSoftBlurs::~TfrmSoftBlurs()
{
    // Whatever the fields hold when the dialog is destroyed goes into the settings; brightness and
    // contrast are never written.
    SaveSoftBlurSettings();
}

void TfrmSoftBlurs::ApplyLanguage()
{
    ApplyNamedCaptions(*this, SoftBlurCaptions);
}

void TfrmSoftBlurs::LoadSoftBlurSettings()
{
    // A value that is missing or outside Low..High leaves the field as it was; for example, a kept
    // Opacity of 1.5 leaves FOpacity at 0.4.
    const auto real = [](const char* Key, double Low, double High, double Default) {
        const std::optional<double> value = ReadSettingReal(SettingsGroup, Key);
        return value && *value >= Low && *value <= High ? *value : Default;
    };
    FRadius = real("Radius", 0.1, 100, FRadius);
    FOpacity = real("Opacity", 0, 1, FOpacity);
    FSoft = ReadSettingInt(SettingsGroup, "Soft", FSoft, 1, 100);
}

void TfrmSoftBlurs::SaveSoftBlurSettings() const
{
    TSettingsWriter settings(SettingsGroup);
    settings.Set("Radius", FRadius);
    settings.Set("Opacity", FOpacity);
    settings.Set("Soft", FSoft);
}

bool TfrmSoftBlurs::PreviewOn() const
{
    return CBPreview->isChecked();
}

void TfrmSoftBlurs::StoreSoftBlur()
{
    // Radius and opacity are read from the slider positions (position 30 gives 3.0, position 40
    // gives 0.4); the other three are read from the edits, so brightness and contrast come out in
    // -100..100.
    FRadius = Radius().Slider->value() / 10.0;
    FOpacity = Opacity().Slider->value() / 100.0;
    FSoft = Soft().Edit->IntValue();
    FBrightness = Brightness().Edit->IntValue();
    FContrast = Contrast().Edit->IntValue();
    TParamDialog::Store();
}

void TfrmSoftBlurs::ShowSoftBlurValues()
{
    // Turns the fields back into positions: a radius of 3.0 gives 30, and an opacity of 0.4 gives
    // 40.
    SetPairPosition(Radius(), Round(FRadius * 10));
    SetPairPosition(Opacity(), Round(FOpacity * 100));
    SetPairPosition(Soft(), FSoft);
}

void TfrmSoftBlurs::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    // Brightness and contrast stay where they were left; the rest comes from the kept fields.
    ShowSoftBlurValues();
    // Storing straight after the values are shown makes every field, brightness and contrast
    // included, match the widgets before the first preview.
    StoreSoftBlur();
    TParamDialog::showEvent(Event);
}
