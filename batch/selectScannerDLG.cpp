// The scanner choice: the list of devices, Select and Cancel.
#include "batch/selectScannerDLG.h"

#include "image/common.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// Each entry pairs a widget's object name with its captions in two languages, and ApplyLanguage
// picks one of them by index. The entries are matched against the names the constructor gives
// through Named, so renaming a widget there needs the same change here.
const TNamedCaption ScannerCaptions[] = {
    {"", {"เลือกสแกนเนอร์", "Select Scanner"}},
    {"chkVisibleScannerDLG", {"ใช้หน้าจอของสแกนเนอร์", "Use Scanner's UI"}},
    {"Button1", {"เลือก", "Select"}},
    {"Button2", Captions::Cancel},
};

} // namespace

TfrmSelectScanner::TfrmSelectScanner(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmSelectScanner");
    setModal(true);
    resize(420, 260);
    auto* layout = new QVBoxLayout(this);
    // Named gives the widget the object name that ScannerCaptions uses to find its caption.
    ListBox1 = Named(new QListWidget(this), "ListBox1");
    layout->addWidget(ListBox1);
    chkVisibleScannerDLG = Named(new QCheckBox(this), "chkVisibleScannerDLG");
    // Although hidden, the box stays in the layout and still receives its caption.
    chkVisibleScannerDLG->setVisible(false);
    layout->addWidget(chkVisibleScannerDLG);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = Named(new QPushButton(this), "Button1");
    Button2 = Named(new QPushButton(this), "Button2");
    // As the default button, Select answers Enter.
    Button1->setDefault(true);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    ConnectCommand(Button1, &QPushButton::clicked, this, "Select", &QDialog::accept);
    ConnectCommand(Button2, &QPushButton::clicked, this, "Cancel", &QDialog::reject);
    // A double click on a device accepts the dialog just as Select does.
    ConnectCommand(ListBox1, &QListWidget::itemDoubleClicked, this, "Select", &QDialog::accept);
    ApplyLanguage(LanguageIndex);
}

void TfrmSelectScanner::ApplyLanguage(int32_t Index)
{
    ApplyNamedCaptions(*this, ScannerCaptions, Index);
}

void TfrmSelectScanner::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The captions are applied again on each show, so a language chosen after construction takes
    // effect.
    ApplyLanguage(LanguageIndex);
    // The first device is preselected only when the list has entries and none is selected yet; an
    // empty list leaves no row selected.
    if (ListBox1->count() > 0 && ListBox1->currentRow() < 0)
        ListBox1->setCurrentRow(0);
}
