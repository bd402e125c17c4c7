// The category rename dialog: a name that is empty or that the library's name rules refuse keeps it open.
#include "files/frmRenType.h"

#include "files/LibraryDialogKit.h"
#include "platform/widgets/WindowKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
constexpr TCaptionPair FormCaption = {"เปลี่ยนชื่อประเภท", "Rename Category"};
constexpr TCaptionPair NameCaption = {"ชื่อประเภท:", "Category Name:"};
constexpr TCaptionPair EnterName = {"กรุณาตั้งชื่อประเภท", "Please enter category name."};
} // namespace

TfrmRenTypes::TfrmRenTypes(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmRenTypes");
    const TNameDialogParts parts = BuildNameDialog(*this);
    Label1 = parts.Label;
    EditName = parts.Edit;
    BtnOk = parts.Ok;
    BtnCancel = parts.Cancel;
    ConnectCommand(BtnOk, &QPushButton::clicked, this, "OK", &TfrmRenTypes::BtnOkClick);
    ConnectCommand(EditName, &QLineEdit::returnPressed, this, "OK", &TfrmRenTypes::BtnOkClick);
    ApplyLanguage();
}

void TfrmRenTypes::SetOldName(const QString& OldName)
{
    // Clears the previous answer and the result, so a rename dialog reused through
    // AskAndRenameCategory never hands back an earlier showing's name.
    FNewName.clear();
    setResult(QDialog::Rejected);
    EditName->setText(OldName);
    // Selecting the whole old name means the first keystroke replaces it.
    EditName->selectAll();
}

void TfrmRenTypes::ApplyLanguage(int32_t Index)
{
    ApplyNamedCaptions(*this,
                       {
                           {"", FormCaption},
                           {"Label1", NameCaption},
                           {"BtnOk", Captions::Ok},
                           {"BtnCancel", Captions::Cancel},
                       },
                       Index);
}

void TfrmRenTypes::showEvent(QShowEvent* Event)
{
    // Unlike the create dialog, showing does not clear the field: its text comes from SetOldName,
    // which must be called before each showing.
    ApplyLanguage();
    EditName->setFocus();
    QDialog::showEvent(Event);
}

// Nothing here checks for a taken name; the library refuses it in RenameCategory, and
// AskAndRenameCategory reports that.
void TfrmRenTypes::BtnOkClick()
{
    const std::string name = TrimLibraryName(EditName->text().toStdString());
    std::string reason;
    if (name.empty()) {
        ShowMessage(this, TMessageKind::Warning, CaptionText(EnterName));
        return;
    }
    if (!IsValidLibraryName(name, &reason)) {
        ShowMessage(this, TMessageKind::Warning, QString::fromStdString(reason));
        return;
    }
    FNewName = QString::fromStdString(name);
    accept();
}

QString AskAndRenameCategory(QWidget* Parent, std::unique_ptr<TfrmRenTypes>& Dialog, TStoredLibrary& Library,
                             TStoredKind Kind, const QString& OldName)
{
    // The dialog lives in the caller's pointer and is reused for later renames.
    if (!Dialog)
        Dialog = std::make_unique<TfrmRenTypes>(Parent);
    Dialog->SetOldName(OldName);
    // FNewName is already trimmed, so with OldName "Beach" and " Beach " typed the names compare
    // equal and the library is not called.
    if (RunModalDialog(*Dialog) != QDialog::Accepted || Dialog->FNewName == OldName)
        return {};
    try {
        Library.RenameCategory(Kind, OldName.toStdString(), Dialog->FNewName.toStdString());
    } catch (const EVistrelError& error) {
        // The message goes to Parent, because the dialog has already closed.
        ShowMessage(Parent, TMessageKind::Warning, QString::fromUtf8(error.what()));
        return {};
    }
    return Dialog->FNewName;
}
