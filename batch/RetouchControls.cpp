/*
 * Wires the retouch widgets that a window builds into commands, and copies their state to and from
 * a TGeneralParam. Each slider has a text box: moving the slider updates the box quietly, and only
 * a click, a released slider or a finished box edit counts as the window's Choice command and
 * calls Changed. Read and Show convert between the widgets and the parameter fields through the
 * same scales: the multiplier as slider/100 and the sharpness as 0..255 on the slider but a
 * percentage in its box. The struct holds only pointers, so the handlers capture copies of it.
 */
#include "batch/RetouchControls.h"

#include "batch/BatchParams.h"
#include "image/common.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

void TRetouchControls::Connect(QWidget* Window, const char* Choice, const std::function<void()>& Changed,
                               const std::function<void()>& EnableSharpness) const
{
    for (QToolButton* button : {FineSkin, MediumSkin})
        ConnectCommand(button, &QToolButton::clicked, Window, Choice, Changed);
    for (QRadioButton* radio : {SoftLight, NormalLight, HardLight, Natural, Smooth, Texture})
        ConnectCommand(radio, &QRadioButton::clicked, Window, Choice, Changed);
    // The multiplier box shows the slider position divided by 100: position 125 shows "x1.25".
    const auto showMultiplier = [Box = SkinMultiplierBox](int Position) {
        Box->setText(QString::asprintf("x%.2f", Position / 100.0));
    };
    // valueChanged is connected as a quiet command, so dragging only updates the boxes; the Choice
    // command comes from sliderReleased below.
    ConnectCommand(SkinMultiplier, &QSlider::valueChanged, Window, "Skin size multiplier", showMultiplier,
                   QuietCommand);
    ConnectCommand(
        Smoothness, &QSlider::valueChanged, Window, "Smoothness",
        [Box = SmoothnessBox](int Position) { Box->SetValue(Position); }, QuietCommand);
    ConnectCommand(
        Sharpness, &QSlider::valueChanged, Window, "Enhance skin sharpness",
        [Box = SharpnessBox](int Position) { Box->SetValue(Position * 100 / 255); }, QuietCommand);
    for (QSlider* slider : {SkinMultiplier, Smoothness, Sharpness})
        ConnectCommand(slider, &QSlider::sliderReleased, Window, Choice, Changed);
    ConnectCommand(SkinMultiplierBox, &QLineEdit::editingFinished, Window, "Skin size multiplier",
                   [c = *this, showMultiplier, Changed] {
                       // The 'x' is stripped before parsing, so "x1.5" sets the slider to 150.
                       // Unparsable text leaves the slider as it was, and the box is then
                       // rewritten from the slider, which also shows the value clamped to the
                       // slider's range.
                       QString text = c.SkinMultiplierBox->text();
                       text.remove('x');
                       bool ok = false;
                       const double value = text.toDouble(&ok);
                       if (ok)
                           c.SkinMultiplier->setValue(Round(value * 100));
                       showMultiplier(c.SkinMultiplier->value());
                       Changed();
                   });
    ConnectCommand(SmoothnessBox, &QLineEdit::editingFinished, Window, "Smoothness", [c = *this, Changed] {
        // The value goes through the slider and back into the box, so a typed number outside the
        // slider's range is shown as the value the slider kept.
        c.Smoothness->setValue(c.SmoothnessBox->IntValue());
        c.SmoothnessBox->SetValue(c.Smoothness->value());
        Changed();
    });
    ConnectCommand(SharpnessBox, &QLineEdit::editingFinished, Window, "Enhance skin sharpness",
                   [c = *this, Changed] {
                       // The percentage is scaled back to the slider's 0..255 range: 100 gives
                       // 255.
                       c.Sharpness->setValue(Round(c.SharpnessBox->Value() * 2.55));
                       Changed();
                   });
    ConnectCommand(UseSharpness, &QCheckBox::clicked, Window, "Enhance skin sharpness",
                   [EnableSharpness, Changed] {
                       EnableSharpness();
                       Changed();
                   });
}

void TRetouchControls::Read(TGeneralParam& Params) const
{
    // With two skin buttons, MediumSkin is taken as the negation of FineSkin rather than read from
    // its own button.
    Params.MediumSkin = !FineSkin->isChecked();
    // The light and skin type indices are 0, 1 and 2, in the order the buttons are listed; the
    // third is assumed when neither of the first two is checked.
    Params.LightMode = SoftLight->isChecked() ? 0 : (NormalLight->isChecked() ? 1 : 2);
    Params.SkinType = Natural->isChecked() ? 0 : (Smooth->isChecked() ? 1 : 2);
    Params.SkinMultiplier = SkinMultiplier->value() / 100.0;
    Params.Smoothness = Smoothness->value();
    Params.UseHighContrast = UseSharpness->isChecked();
    Params.HighContrastOpacity = Sharpness->value();
}

void TRetouchControls::Show(const TGeneralParam& Params) const
{
    (Params.MediumSkin ? MediumSkin : FineSkin)->setChecked(true);
    (Params.LightMode == 0 ? SoftLight : Params.LightMode == 1 ? NormalLight : HardLight)->setChecked(true);
    (Params.SkinType == 0 ? Natural : Params.SkinType == 1 ? Smooth : Texture)->setChecked(true);
    // Show is the inverse of Read, with any index other than 0 or 1 selecting the third button.
    // Setting the slider values fires valueChanged, which updates the boxes through their quiet
    // handlers.
    SkinMultiplier->setValue(Round(Params.SkinMultiplier * 100));
    Smoothness->setValue(Params.Smoothness);
    UseSharpness->setChecked(Params.UseHighContrast);
    Sharpness->setValue(Params.HighContrastOpacity);
}
