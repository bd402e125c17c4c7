// The hue/saturation dialog.
#include "editors/frame/frmHueSat.h"

#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace
{

constexpr double DegreesScale = 1.416667;
constexpr double PercentScale = 2.55;

const TNamedCaption HueSatCaptions[] = {
    {"", {"สีสันและความสด", "Hue and Saturation"}},
    {"Label2", {"สีสัน", "Hue"}},
    {"Label1", {"ความสด", "Saturation"}},
    {"Label3", {"ความสว่าง", "Lightness"}},
    {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},
    {"btnHueSatReset", Captions::Reset},
};

} // namespace

TfrmHueSat::TfrmHueSat(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmHueSat");
    setMinimumWidth(420);
    AddSliderPair("Label2", "trbHue", "edtHue", -255, 255, 0, DegreesScale, -180, 180);
    AddSliderPair("Label1", "trbSat", "edtSat", -255, 255, 0, PercentScale, -100, 100);
    AddSliderPair("Label3", "trbLightness", "edtLightness", -255, 255, 0, PercentScale, -100, 100);
    // Ticks every 255 steps mark both ends and the centre.
    for (TSliderPair& pair : Pairs())
        pair.Slider->setTickInterval(255);
    // Only OK accepts; the reset button is wired to Button1Click below.
    const TDialogButtons& buttons =
        AddButtons(TOkRule::AcceptOnly, "RzBitBtn1", "RzBitBtn2", "btnHueSatReset");
    connect(buttons.Reset, &QPushButton::clicked, this, &TfrmHueSat::Button1Click);
    ApplyLanguage();
}

void TfrmHueSat::ApplyLanguage()
{
    ApplyNamedCaptions(*this, HueSatCaptions);
}

void TfrmHueSat::readfromUI(bool SetChanged)
{
    // Reads the edits, so the fields hold degrees and percent, not slider steps.
    FHue = Hue().Edit->IntValue();
    FSaturation = Saturation().Edit->IntValue();
    FLightness = Lightness().Edit->IntValue();
    if (SetChanged)
        TParamDialog::Store();
}

void TfrmHueSat::ResetControls()
{
    // Zeroes the fields and moves each slider pair to position 0, the middle of its -255..255
    // range.
    FHue = FSaturation = FLightness = 0;
    for (TSliderPair& pair : Pairs())
        SetPairPosition(pair, 0);
}

void TfrmHueSat::Button1Click()
{
    // Reset zeroes the controls, then stores through TParamDialog::Store so the opener sees the
    // return to no change.
    ResetControls();
    readfromUI(true);
}

void TfrmHueSat::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    // Every opening starts from no change; the first preview comes with the first move.
    ResetControls();
    TParamDialog::showEvent(Event);
}
