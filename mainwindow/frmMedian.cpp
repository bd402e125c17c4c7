// The dust-and-scratches dialog.
#include "mainwindow/frmMedian.h"

#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

namespace
{

const TNamedCaption MedianCaptions[] = {
    {"", {"ลบฝุ่นและรอยขีด", "Dust and Scratches"}},
    {"Label2", {"รัศมี", "Radius"}},
    {"Label1", {"ค่าขีดแบ่ง", "Threshold"}},
    {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},
    {"CBPreview", Captions::Preview},
};

} // namespace

TfrmMedian::TfrmMedian(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmMedian");
    // As wide as the other filter dialogs: narrower, a window manager cuts its title short.
    setMinimumWidth(400);
    AddSliderPair("Label2", "trbradius", "edtradius", 0, 10, FRadius, 1, 0, 10);
    // The edit takes up to 255; the slider holds it at 100.
    AddSliderPair("Label1", "trbthreshold", "edtthreshold", 0, 100, FThreshold, 1, 0, 255);
    CBPreview = AddPreviewBox(*this);
    AddButtons(TOkRule::AcceptOnly, "RzBitBtn1", "RzBitBtn2");
    ApplyLanguage();
}

void TfrmMedian::ApplyLanguage()
{
    ApplyNamedCaptions(*this, MedianCaptions);
}

bool TfrmMedian::PreviewOn() const
{
    return CBPreview->isChecked();
}

void TfrmMedian::StoreMedian()
{
    FRadius = Radius().Slider->value();
    FThreshold = Threshold().Slider->value();
    TParamDialog::Store();
}

void TfrmMedian::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    // The values of the last use stay; the preview runs at once with them.
    {
        const QSignalBlocker quiet(CBPreview);
        CBPreview->setChecked(true);
    }
    StoreMedian();
    TParamDialog::showEvent(Event);
}
