// Creating a category: the typed name is trimmed and must pass the library's name rules; a name
// already taken is reported and the dialog stays open.
#include "files/frmNamedBgType.h"

#include "files/LibraryDialogKit.h"
#include "platform/widgets/WindowKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace
{
constexpr TCaptionPair BackgroundCaption = {"สร้างประเภทฉากหลัง", "Create Background Category"};
constexpr TCaptionPair JacketCaption = {"สร้างประเภทเสื้อนอก", "Create Clothing Category"};
constexpr TCaptionPair NameCaption = {"ชื่อประเภท:", "Category Name:"};
constexpr TCaptionPair EnterName = {"กรุณาตั้งชื่อประเภท", "Please enter category name."};
constexpr TCaptionPair NameTaken = {"มีประเภทชื่อนี้อยู่แล้ว", "There is already a category of this name."};
} // namespace

TfrmNamedBgTypes::TfrmNamedBgTypes(const std::string& LibraryRoot, QWidget* Parent, TStoredKind Kind)
    : QDialog(Parent), FLibrary(LibraryRoot), FKind(Kind)
{
    setObjectName(Kind == TStoredKind::Background ? "frmNamedBgTypes" : "frmNamedJacketTypes");
    const TNameDialogParts parts = BuildNameDialog(*this);
    Label1 = parts.Label;
    EditName = parts.Edit;
    BtnOk = parts.Ok;
    BtnCancel = parts.Cancel;
    // The OK button and Return in the name field both run BtnOkClick, so pressing Return goes
    // through the same checks as clicking OK.
    ConnectCommand(BtnOk, &QPushButton::clicked, this, "OK", &TfrmNamedBgTypes::BtnOkClick);
    ConnectCommand(EditName, &QLineEdit::returnPressed, this, "OK", &TfrmNamedBgTypes::BtnOkClick);
    // Sets the captions once here; FormShow sets them again at every showing, so a language
    // switched between showings is picked up.
    ApplyLanguage();
}

void TfrmNamedBgTypes::ApplyLanguage(int32_t Index)
{
    // The entry keyed by an empty name takes the background or the jacket caption by FKind, which
    // lets one class serve both kinds.
    ApplyNamedCaptions(*this,
                       {
                           {"", FKind == TStoredKind::Background ? BackgroundCaption : JacketCaption},
                           {"Label1", NameCaption},
                           {"BtnOk", Captions::Ok},
                           {"BtnCancel", Captions::Cancel},
                       },
                       Index);
}

void TfrmNamedBgTypes::FormShow()
{
    // The result, the field and FNewCategory are reset at every showing, so a name created in an
    // earlier showing is never read as this one's, and closing without OK leaves FNewCategory
    // empty.
    setResult(QDialog::Rejected);
    EditName->clear();
    FNewCategory.clear();
    ApplyLanguage();
    EditName->setFocus();
}

void TfrmNamedBgTypes::showEvent(QShowEvent* Event)
{
    // FormShow runs before the base class shows the dialog, so the reset is in place before the
    // operator sees it.
    FormShow();
    QDialog::showEvent(Event);
}

// Checks run in order: empty after trimming, the library's name rules, an existing category of
// FKind, then creation. Each failure shows a message and returns without accept(), so the dialog
// stays open with the text as typed.
void TfrmNamedBgTypes::BtnOkClick()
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
    const std::vector<std::string> existing = FLibrary.Categories(FKind);
    // The comparison is exact, so a name that differs from an existing one only in case passes
    // here; CreateCategory's own refusal is still caught below.
    if (std::find(existing.begin(), existing.end(), name) != existing.end()) {
        ShowMessage(this, TMessageKind::Warning, CaptionText(NameTaken));
        return;
    }
    try {
        FLibrary.CreateCategory(FKind, name);
    } catch (const EVistrelError& error) {
        // A library failure is shown as an error rather than a warning, and the dialog stays open.
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
        return;
    }
    // FNewCategory is set only after CreateCategory succeeded.
    FNewCategory = QString::fromStdString(name);
    accept();
}
