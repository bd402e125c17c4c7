// The batch save options dialog.
#include "batch/SaveOptionDLG.h"

#include "image/common.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace
{

// Captions are looked up by the object names given with Named and setObjectName, so renaming a
// widget also needs its entry here changed.
const TNamedCaption SaveOptionCaptions[] = {
    {"", {"ตัวเลือกการบันทึก", "Save Options"}},
    {"rbtnReplace", {"บันทึกทับไฟล์เดิม", "Replace old file"}},
    {"rbtnRenameandSave", {"เปลี่ยนชื่อและบันทึก", "Rename and save"}},
    {"chkAddPrefix", {"ใช้คำนำหน้า", "Use prefix"}},
    {"chkAddSuffix", {"ใช้คำต่อท้าย", "Use suffix"}},
    {"rbtnSaveinNewFolder", {"บันทึกในโฟลเดอร์ต่อไปนี้", "Save in the following folder"}},
    {"Button1", {"เลือก...", "Browse..."}},
    {"BitBtn1", Captions::Ok},
    {"BitBtn2", Captions::Cancel},
};
// The prefix is part of the saved files' names, the same in either language.
const char* const PrefixText = "Enhanced Image of";

} // namespace

// Lays the options out on a four-column grid: replace on row 0, rename with its prefix and suffix
// options on rows 1 and 2, and the folder with its browse button on row 3, with OK and Cancel at
// the bottom.
TSaveOptionDialog::TSaveOptionDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("SaveOptionDialog");
    resize(561, 162);
    auto* grid = new QGridLayout(this);
    rbtnReplace = Named(new QRadioButton(this), "rbtnReplace");
    rbtnRenameandSave = Named(new QRadioButton(this), "rbtnRenameandSave");
    rbtnSaveinNewFolder = Named(new QRadioButton(this), "rbtnSaveinNewFolder");
    chkAddPrefix = Named(new QCheckBox(this), "chkAddPrefix");
    chkAddSuffix = Named(new QCheckBox(this), "chkAddSuffix");
    edtPrefix = Named(new QLineEdit(this), "edtPrefix");
    edtSuffix = Named(new QLineEdit(this), "edtSuffix");
    edttargetFolder = Named(new QLineEdit(this), "edttargetFolder");
    Button1 = Named(new QPushButton(this), "Button1");
    grid->addWidget(rbtnReplace, 0, 0, 1, 4);
    grid->addWidget(rbtnRenameandSave, 1, 0);
    grid->addWidget(chkAddPrefix, 1, 1);
    grid->addWidget(edtPrefix, 1, 2);
    grid->addWidget(chkAddSuffix, 2, 1);
    grid->addWidget(edtSuffix, 2, 2);
    grid->addWidget(rbtnSaveinNewFolder, 3, 0);
    grid->addWidget(edttargetFolder, 3, 1, 1, 2);
    grid->addWidget(Button1, 3, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The dialog box's buttons are given object names so the caption table can reach them.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("BitBtn1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("BitBtn2");
    grid->addWidget(buttons, 4, 0, 1, 4);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ConnectCommand(Button1, &QPushButton::clicked, this, "Browse", &TSaveOptionDialog::Button1Click);
    ConnectCommand(chkAddPrefix, &QCheckBox::toggled, this, "Prefix", &TSaveOptionDialog::chkAddPrefixClick);
    ConnectCommand(chkAddSuffix, &QCheckBox::toggled, this, "Suffix", &TSaveOptionDialog::chkAddSuffixClick);
    // The defaults are rename with the prefix on. Checking the prefix box emits toggled, which
    // enables its edit, while the suffix edit is disabled by hand because its box never toggles
    // here.
    rbtnRenameandSave->setChecked(true);
    chkAddPrefix->setChecked(true);
    edtSuffix->setEnabled(false);
    // The user's own Pictures folder, never a root folder the program may not write to.
    edttargetFolder->setText(DefaultDialogFolder());
    ApplyLanguage(LanguageIndex);
}

void TSaveOptionDialog::ApplyLanguage(int32_t Index)
{
    // Every language change also sets the prefix edit back to PrefixText.
    ApplyNamedCaptions(*this, SaveOptionCaptions, Index);
    edtPrefix->setText(PrefixText);
}

// Returns 0 for replace, 1 for rename and 2 for folder, and 255 when no option is checked.
uint8_t TSaveOptionDialog::SaveMode() const
{
    if (rbtnReplace->isChecked())
        return 0;
    if (rbtnRenameandSave->isChecked())
        return 1;
    if (rbtnSaveinNewFolder->isChecked())
        return 2;
    return 255;
}

void TSaveOptionDialog::SetSaveMode(uint8_t Mode)
{
    // Any mode other than 0 or 2, including 255, selects rename.
    if (Mode == 0)
        rbtnReplace->setChecked(true);
    else if (Mode == 2)
        rbtnSaveinNewFolder->setChecked(true);
    else
        rbtnRenameandSave->setChecked(true);
}

QString TSaveOptionDialog::Folder() const
{
    return edttargetFolder->text();
}

QString TSaveOptionDialog::Prefix() const
{
    return chkAddPrefix->isChecked() ? edtPrefix->text() : QString();
}

QString TSaveOptionDialog::Suffix() const
{
    return chkAddSuffix->isChecked() ? edtSuffix->text() : QString();
}

void TSaveOptionDialog::ShowSettings(uint8_t Mode, const QString& Folder, const QString& Prefix,
                                     const QString& Suffix)
{
    SetSaveMode(Mode);
    // An empty folder keeps the one already shown, which by default is the Pictures folder.
    if (!Folder.isEmpty())
        edttargetFolder->setText(Folder);
    // Each check box follows whether its text is empty. A change of check state fires the toggled
    // handler, which enables or disables the matching edit.
    chkAddPrefix->setChecked(!Prefix.isEmpty());
    edtPrefix->setText(Prefix);
    chkAddSuffix->setChecked(!Suffix.isEmpty());
    edtSuffix->setText(Suffix);
}

void TSaveOptionDialog::Button1Click()
{
    const QString start = edttargetFolder->text();
    // FFolderDialog, when set, is used instead of the standard folder prompt. An empty answer
    // counts as cancelled and changes nothing.
    const QString chosen = FFolderDialog ? FFolderDialog(start) : AskFolder(this, "Browse", start);
    if (chosen.isEmpty())
        return;
    edttargetFolder->setText(chosen);
    // Choosing a folder also switches the save mode to saving in that folder.
    rbtnSaveinNewFolder->setChecked(true);
}

void TSaveOptionDialog::chkAddPrefixClick()
{
    edtPrefix->setEnabled(chkAddPrefix->isChecked());
}

void TSaveOptionDialog::chkAddSuffixClick()
{
    edtSuffix->setEnabled(chkAddSuffix->isChecked());
}
