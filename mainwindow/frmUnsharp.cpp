// The unsharp mask dialog.
#include "mainwindow/frmUnsharp.h"

#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

#include <cmath>

namespace
{

const TNamedCaption UnsharpCaptions[] = {
    {"", {"เพิ่มความคม...", "Unsharp Mask..."}}, {"Label7", {"รัศมี", "Radius"}},
    {"Label8", {"ปริมาณ", "Amount"}},           {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},           {"CBPreview", Captions::Preview},
};

} // namespace

double TfrmUnsharps::RadiusOfPosition(int Position)
{
    // The radius grows as the cube of the position: position 28 gives about 0.11, position 58
    // about 0.98, and position 200 gives 40. This packs most of the track into small radii.
    const double p = Position / 100.0;
    return 5 * p * p * p;
}

int TfrmUnsharps::PositionOfRadius(double Radius)
{
    // Truncates the cube root, so a radius of 1.0 gives 58.48, which truncates to position 58.
    return Trunc(100 * std::cbrt(Radius / 5));
}

int TfrmUnsharps::AmountOfPosition(int Position)
{
    // Above position 200 the amount rises quadratically to 500: position 350 gives t = 0.5, so 400
    // * 0.25 + 100 = 200.
    if (Position > 200) {
        const double t = (Position - 200) / 300.0;
        return Trunc(400 * t * t) + 100;
    }
    // Up to position 200 each two steps add one percent: position 100 gives 50 + 1 = 51.
    return Trunc(Position / 2.0) + 1;
}

int TfrmUnsharps::PositionOfAmount(double Amount)
{
    const int a = Trunc(Amount);
    // Works the quadratic part backwards: an amount of 200 gives 300 * 0.5 + 200, which is
    // position 350.
    if (a > 100)
        return Trunc(300 * std::sqrt((a - 100) / 400.0)) + 200;
    // An amount of 50 gives position 100.
    return 2 * a;
}

TfrmUnsharps::TfrmUnsharps(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmUnsharps");
    setMinimumWidth(400);
    // The slider runs from 28 to 200, which through RadiusOfPosition covers about 0.1 to 40
    // pixels; the edit is limited to that range.
    TSliderPair& radius = AddSliderPair("Label7", "trbRadius", "edtRadius", 28, 200, 58, 1, 0.1, 40);
    radius.Decimals = 1;
    radius.ToValue = RadiusOfPosition;
    radius.ToPosition = PositionOfRadius;
    TSliderPair& amount = AddSliderPair("Label8", "trbAmount", "edtAmount", 1, 500, 100, 1, 0, 500);
    amount.ToValue = AmountOfPosition;
    amount.ToPosition = PositionOfAmount;
    AddPercentLabel(amount, "Label1");
    // The threshold pair is kept as Pairs()[2], so that Threshold() still finds it, but its
    // widgets are hidden and it stays at 0.
    TSliderPair& threshold = AddSliderPair("Label2", "trbThreshold", "edtThreshold", 0, 255, 0, 1, 0, 255);
    for (QWidget* hidden : {static_cast<QWidget*>(threshold.Label), static_cast<QWidget*>(threshold.Slider),
                            static_cast<QWidget*>(threshold.Edit)})
        hidden->hide();
    // Any change of the radius, by the slider or by typing, makes the kept blur stale.
    connect(radius.Slider, &QSlider::valueChanged, this, [this] { FRadiusChanged = true; });
    connect(radius.Edit, &QLineEdit::editingFinished, this, [this] { FRadiusChanged = true; });
    CBPreview = AddPreviewBox(*this);
    AddButtons(TOkRule::AcceptOnly, "RzBitBtn1", "RzBitBtn2");
    ApplyLanguage();
}

void TfrmUnsharps::ApplyLanguage()
{
    ApplyNamedCaptions(*this, UnsharpCaptions);
}

bool TfrmUnsharps::PreviewOn() const
{
    return CBPreview->isChecked();
}

void TfrmUnsharps::StoreUnsharp()
{
    // The radius as the edit shows it, to one decimal.
    FRadius = std::clamp(Radius().Edit->Value(), 0.1, 40.0);
    // The edit shows percent, so 50 becomes an FAmount of 0.5.
    FAmount = Amount().Edit->IntValue() / 100.0;
    FThreshold = Threshold().Edit->IntValue();
    TParamDialog::Store();
}

void TfrmUnsharps::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    // Each showing starts again from the defaults. Position 58 maps to about 0.98, so the edit is
    // then given 1.0. Position 100 maps to 51, so the amount's edit is set to 50, which matches
    // the default FAmount of 0.5.
    SetPairPosition(Radius(), 58);
    Radius().Edit->setText("1.0");
    SetPairPosition(Amount(), 100);
    Amount().Edit->SetValue(50);
    SetPairPosition(Threshold(), 0);
    // Marks the blur as stale, so that the first preview after opening computes it.
    FRadiusChanged = true;
    StoreUnsharp();
    TParamDialog::showEvent(Event);
}
