// The sepia toning dialog.
#include "mainwindow/frmSepia.h"

#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>

namespace
{

// The lightness slider runs from -255 to 255 against an edit of -100 .. 100 percent, so 100 % sits
// at position 255.
constexpr double PercentScale = 2.55;
const char* const SettingsGroup = "Sepia";

// The hue spectrum shown under the hue slider, so that a position reads as a colour.
QPixmap HueSpectrum(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int x = 0; x < Width; ++x) {
        const QColor colour =
            QColor::fromHsvF(std::min(0.9999, double(x) / std::max(1, Width - 1)), 1.0, 1.0);
        for (int y = 0; y < Height; ++y)
            image.setPixelColor(x, y, colour);
    }
    return QPixmap::fromImage(image);
}

const TNamedCaption SepiaCaptions[] = {
    {"", {"โทนซีเปีย...", "Sepia Toning..."}},
    {"Label2", {"สีสัน", "Hue"}},
    {"Label1", {"ความสด", "Saturation"}},
    {"Label3", {"ความสว่าง", "Lightness"}},
    {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},
};

} // namespace

TfrmSepias::TfrmSepias(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmSepias");
    setMinimumWidth(400);
    TSliderPair& hue = AddSliderPair("Label2", "trbHue", "edtHue", 0, 360, 0, 1, 0, 360);
    auto* spectrum = new QLabel(this);
    spectrum->setObjectName("Image1");
    spectrum->setPixmap(HueSpectrum(281, 17));
    spectrum->setScaledContents(true);
    spectrum->setFixedHeight(12);
    // The dialog's layout must be a QGridLayout. The spectrum goes on the row below the hue
    // slider, in the slider's column.
    static_cast<QGridLayout*>(layout())->addWidget(spectrum, hue.Row + 1, 1);
    AddSliderPair("Label1", "trbSat", "edtSat", 0, 100, 25, 1, 0, 100);
    AddSliderPair("Label3", "trbLightness", "edtLightness", -255, 255, 0, PercentScale, -100, 100);
    AddButtons(TOkRule::AcceptOnly, "RzBitBtn1", "RzBitBtn2");
    // Saved values replace the field defaults before the first show; the destructor writes them
    // back.
    LoadSepiaSettings();
    ApplyLanguage();
}

TfrmSepias::~TfrmSepias()
{
    SaveSepiaSettings();
}

void TfrmSepias::ApplyLanguage()
{
    ApplyNamedCaptions(*this, SepiaCaptions);
}

void TfrmSepias::LoadSepiaSettings()
{
    // The current field is passed as the fallback, together with the allowed range.
    FHue = ReadSettingInt(SettingsGroup, "Hue", FHue, 0, 360);
    FSaturation = ReadSettingInt(SettingsGroup, "Saturation", FSaturation, 0, 100);
    FLightness = ReadSettingInt(SettingsGroup, "LightChange", FLightness, -100, 100);
}

void TfrmSepias::SaveSepiaSettings() const
{
    WriteSettingInt(SettingsGroup, "Hue", FHue);
    WriteSettingInt(SettingsGroup, "Saturation", FSaturation);
    WriteSettingInt(SettingsGroup, "LightChange", FLightness);
}

void TfrmSepias::StoreSepia()
{
    // Values are read from the edits, so lightness is stored in percent, not in slider steps.
    FHue = Hue().Edit->IntValue();
    FSaturation = Saturation().Edit->IntValue();
    FLightness = Lightness().Edit->IntValue();
    TParamDialog::Store();
}

void TfrmSepias::ShowSepiaValues()
{
    SetPairPosition(Hue(), FHue);
    SetPairPosition(Saturation(), FSaturation);
    // Lightness goes back to slider steps: -40 % gives Round(-102.0) = -102.
    SetPairPosition(Lightness(), Round(FLightness * PercentScale));
}

void TfrmSepias::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    // The controls show the stored values, then the fields are read back from those same controls.
    ShowSepiaValues();
    StoreSepia();
    TParamDialog::showEvent(Event);
}
