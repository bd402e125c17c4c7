// The re-retouch dialog: one slider with its edit for the skin grain, OK and Cancel.
#include "mainwindow/ReprocessDialog.h"

#include "image/common.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace
{

// The lowest grain offered; SetMaximum never sets a range below it.
constexpr double MinGrain = 0.5;

const TNamedCaption ReprocessCaptions[] = {
    {"", {"ตกแต่งซ้ำ", "Retouch"}},
    {"Label5", {"ขนาดผิว", "Skin Size"}},
    {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},
};

} // namespace

TfrmReprocess::TfrmReprocess(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmReprocess");
    setModal(true);
    TSliderPair& pair = AddSliderPair("Label5", "trbMedPiw", "edtMedPiw", 50, 80, 50, 100, MinGrain, 0.8);
    pair.Slider->setMinimumWidth(137);
    // Slider positions are hundredths of the grain: position 80 is 0.8.
    pair.ToValue = [](int Position) { return Position / 100.0; };
    // A typed grain puts the slider at its truncated hundredths.
    pair.ToPosition = [](double Value) { return Trunc(Value * 100 + 1e-9); };
    pair.Edit->SetValue(0.5);
    // Two decimals from 0.5 up to the pair's maximum, until SetMaximum narrows the range.
    pair.Edit->AcceptNumbers(MinGrain, pair.EditMax, 2);
    FPair = &pair;
    auto* buttons = new QDialogButtonBox(this);
    // Both buttons start without text; ApplyLanguage fills it through their object names.
    QPushButton* ok = FOk = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = FCancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    ok->setObjectName("RzBitBtn1");
    cancel->setObjectName("RzBitBtn2");
    ok->setDefault(true);
    // Both buttons take the value; the result says which one was clicked.
    const auto take = [this] {
        // An empty edit, or one already matching the slider, is not committed, so the slider
        // position stays as it is.
        if (!FPair->Edit->text().trimmed().isEmpty() &&
            FPair->Edit->Value() != FPair->ToValue(FPair->Slider->value()))
            CommitEdit(*FPair);
        // The value is read back from the slider, so a typed 0.657 comes out as 0.65.
        FSkinValue = FPair->Slider->value() / 100.0;
    };
    connect(ok, &QPushButton::clicked, this, [this, take] {
        take();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this, take] {
        take();
        reject();
    });
    // Assumes the base dialog's layout is a QGridLayout; the buttons take row 1 across three
    // columns.
    static_cast<QGridLayout*>(layout())->addWidget(buttons, 1, 0, 1, 3);
    ApplyLanguage();
}

void TfrmReprocess::ApplyLanguage()
{
    ApplyNamedCaptions(*this, ReprocessCaptions);
}

void TfrmReprocess::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    TParamDialog::showEvent(Event);
}

void TfrmReprocess::SetMaximum(double Maximum)
{
    // A maximum below 0.5 becomes 0.5, so the range is never empty.
    Maximum = std::max(Maximum, MinGrain);
    FHasMaximum = true;
    FPair->EditMax = Maximum;
    FPair->Edit->AcceptNumbers(MinGrain, Maximum, 2);
    FPair->Slider->setMaximum(Round(Maximum * 100));
    // Example: Maximum 1.6 gives slider maximum 160, start position 160 * 60 / 100 = 96, and the
    // edit shows 0.96.
    FPair->Slider->setValue(FPair->Slider->maximum() * 60 / 100);
    FPair->Edit->SetValue(FPair->Slider->value() / 100.0);
}

double TfrmReprocess::Maximum() const
{
    // Until SetMaximum runs this is the maximum the constructor's slider pair set.
    return FPair->EditMax;
}
