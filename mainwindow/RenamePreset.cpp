// The preset name prompt.
#include "mainwindow/RenamePreset.h"

#include "editors/frame/ParamDialog.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Entries are matched by object name, so each name here must stay the same as the one the
// constructor gives BuildNameDialog.
const TNamedCaption RenamePresetCaptions[] = {
    {"", {"เปลี่ยนชื่อค่าสำเร็จรูป", "Preset Rename"}},
    {"LabeledEdit1Label", {"ใส่ชื่อใหม่ของค่าสำเร็จรูป", "Enter new preset name."}},
    {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},
};

} // namespace

TfrmRenamePreset::TfrmRenamePreset(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmRenamePreset");
    setMinimumWidth(238);
    // The label sits above the edit; these four names are the ones the caption table looks up.
    const TNameDialogParts parts = BuildNameDialog(
        *this, TLabelPlace::Above, {"LabeledEdit1Label", "LabeledEdit1", "RzBitBtn1", "RzBitBtn2"});
    LabeledEdit1Label = parts.Label;
    LabeledEdit1 = parts.Edit;
    LabeledEdit1->setMinimumWidth(225);
    RzBitBtn1 = parts.Ok;
    RzBitBtn2 = parts.Cancel;
    // OK accepts through the shared command wrapper under the name "OK".
    ConnectCommand(RzBitBtn1, &QPushButton::clicked, this, "OK", &QDialog::accept);
    // Captions are set once here; callers run ApplyLanguage again when the language may have
    // changed.
    ApplyLanguage();
}

void TfrmRenamePreset::ApplyLanguage()
{
    ApplyNamedCaptions(*this, RenamePresetCaptions);
}

bool TfrmRenamePreset::Execute()
{
    // The buttons are never the caller's; they follow the language at every use.
    RzBitBtn1->setText(Caption(Captions::Ok));
    RzBitBtn2->setText(Caption(Captions::Cancel));
    // The whole current text is selected, so typing replaces the old name instead of adding to it.
    LabeledEdit1->selectAll();
    LabeledEdit1->setFocus();
    // Only an accepted dialog counts; closing the window or Cancel gives false.
    return RunModalDialog(*this) == QDialog::Accepted;
}
