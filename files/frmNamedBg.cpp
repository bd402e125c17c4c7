// Naming an item for the library: the category comes from the combo by its own name, the item name
// passes the library's name rules, and category changes go through the library, which refuses
// clashes and bad names and leaves the tree as it was.
#include "files/frmNamedBg.h"

#include "files/LibraryDialogKit.h"
#include "files/frmNamedBgType.h"
#include "files/frmRenType.h"
#include "platform/widgets/WindowKit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
constexpr TCaptionPair BackgroundCaption = {"ตั้งชื่อฉากหลัง", "Name Background"};
constexpr TCaptionPair JacketCaption = {"ตั้งชื่อเสื้อนอก", "Name Clothing"};
constexpr TCaptionPair CategoryCaption = {"ประเภท:", "Category:"};
constexpr TCaptionPair NewCategoryCaption = {"สร้างประเภท", "New Category"};
constexpr TCaptionPair NameCaption = {"ชื่อ:", "Name:"};
constexpr TCaptionPair RenameCategoryCaption = {"เปลี่ยนชื่อประเภท", "Rename Category"};
constexpr TCaptionPair DeleteCategoryCaption = {"ลบประเภท", "Delete Category"};
constexpr TCaptionPair PleaseSelectCategory = {"กรุณาเลือกประเภท", "Please select category"};
constexpr TCaptionPair SetFileName = {"กรุณาตั้งชื่อ", "Please set file name"};
constexpr TCaptionPair NameExists = {"ชื่อซ้ำ กรุณาตั้งชื่อใหม่อีกครั้ง", "File name exists, please try again"};
constexpr TCaptionPair ConfirmDeleteCategory = {
    "คุณแน่ใจหรือว่าต้องการลบประเภทนี้ และไฟล์ทั้งหมดที่อยู่ในประเภทนี้ ?",
    "Are you sure you want to delete this category and all files in this category ?"};
constexpr TCaptionPair CategoryHint = {"คลิกขวาเพื่อเปลี่ยนชื่อหรือลบประเภท",
                                       "Right-click to rename or delete the category"};
} // namespace

TfrmNamedBgs::TfrmNamedBgs(const std::string& LibraryRoot, QWidget* Parent, TStoredKind Kind)
    : QDialog(Parent), FLibrary(LibraryRoot), FKind(Kind)
{
    setObjectName(Kind == TStoredKind::Background ? "frmNamedBgs" : "frmNamedJackets");
    // The kind's folders exist before the combo is filled from them below.
    FLibrary.EnsureFolders(Kind);
    Label2 = Named(new QLabel(this), "Label2");
    CBFolder = Named(new QComboBox(this), "CBFolder");
    CBFolder->setMinimumWidth(220);
    // A right-click on the combo opens PopupType through the customContextMenuRequested connection
    // below.
    CBFolder->setContextMenuPolicy(Qt::CustomContextMenu);
    BtnNewFolder = Named(new QPushButton(this), "BtnNewFolder");
    Label1 = Named(new QLabel(this), "Label1");
    EditName = Named(new QLineEdit(this), "EditName");
    BtnOk = Named(new QPushButton(this), "BtnOk");
    BtnCancel = Named(new QPushButton(this), "BtnCancel");
    BtnOk->setDefault(true);
    PopupType = Named(new QMenu(this), "PopupType");
    PopRenType = Named(PopupType->addAction(QString()), "PopRenType");
    PopDelType = Named(PopupType->addAction(QString()), "PopDelType");

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0, Qt::AlignRight);
    grid->addWidget(CBFolder, 0, 1);
    grid->addWidget(BtnNewFolder, 0, 2);
    grid->addWidget(Label1, 1, 0, Qt::AlignRight);
    grid->addWidget(EditName, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    ConnectCommand(EditName, &QLineEdit::textChanged, this, "Name", &TfrmNamedBgs::EditNameChange,
                   QuietCommand);
    // Pressing Enter in the name box runs the same checks as OK.
    ConnectCommand(EditName, &QLineEdit::returnPressed, this, "OK", &TfrmNamedBgs::BtnOkClick);
    // activated fires only on a user's choice, so code that fills or selects the combo sets
    // FCategory itself.
    ConnectCommand(CBFolder, &QComboBox::activated, this, "Category", &TfrmNamedBgs::CBFolderClick);
    ConnectCommand(BtnOk, &QPushButton::clicked, this, "OK", &TfrmNamedBgs::BtnOkClick);
    ConnectCommand(BtnCancel, &QPushButton::clicked, this, "Cancel", &QDialog::reject);
    ConnectCommand(BtnNewFolder, &QPushButton::clicked, this, "New Category",
                   &TfrmNamedBgs::BtnNewFolderClick);
    ConnectCommand(CBFolder, &QWidget::customContextMenuRequested, this, "Menu", [this](const QPoint& At) {
        // The rename and delete entries are enabled or disabled before the menu opens.
        PopupTypePopup();
        PopupType->popup(CBFolder->mapToGlobal(At));
    });
    ConnectCommand(PopRenType, &QAction::triggered, this, "Rename Category", &TfrmNamedBgs::PopRenTypeClick);
    ConnectCommand(PopDelType, &QAction::triggered, this, "Delete Category", &TfrmNamedBgs::PopDelTypeClick);
    // The combo is filled here and again at each showing, so categories changed elsewhere appear.
    FillCategoryCombo();
    ApplyLanguage();
}

TfrmNamedBgs::~TfrmNamedBgs() = default;

void TfrmNamedBgs::SetCaptionOverride(const QString& Caption)
{
    FCaptionOverride = Caption;
    // Reapplying the captions puts the override over the kind's own title.
    ApplyLanguage();
}

void TfrmNamedBgs::SetCategoryOnly(bool On)
{
    // In category-only mode BtnOkClick accepts as soon as a category is chosen, without the name
    // checks.
    FCategoryOnly = On;
    Label1->setVisible(!On);
    EditName->setVisible(!On);
}

void TfrmNamedBgs::ApplyLanguage(int32_t Index)
{
    ApplyNamedCaptions(*this,
                       {
                           {"", FKind == TStoredKind::Background ? BackgroundCaption : JacketCaption},
                           {"Label2", CategoryCaption},
                           {"BtnNewFolder", NewCategoryCaption},
                           {"Label1", NameCaption},
                           {"BtnOk", Captions::Ok},
                           {"BtnCancel", Captions::Cancel},
                           {"PopRenType", RenameCategoryCaption},
                           {"PopDelType", DeleteCategoryCaption},
                           {"CBFolder", CategoryHint, TCaptionTarget::Hint},
                       },
                       Index);
    if (!FCaptionOverride.isEmpty())
        setWindowTitle(FCaptionOverride);
}

void TfrmNamedBgs::FormShow()
{
    setResult(QDialog::Rejected);
    // Setting the text fires textChanged, so EditNameChange trims FItemName again.
    EditName->setText(FItemName);
    FillCategoryCombo();
    ApplyLanguage();
    if (!FCategoryOnly)
        EditName->setFocus();
}

void TfrmNamedBgs::showEvent(QShowEvent* Event)
{
    FormShow();
    QDialog::showEvent(Event);
}

void TfrmNamedBgs::done(int Result)
{
    // This runs on both accept and reject, so a jacket dialog reopens on the category last chosen
    // even after Cancel. The background dialog keeps whatever preference was set from outside.
    if (FKind == TStoredKind::Jacket)
        FPreferredCategory = FCategory;
    QDialog::done(Result);
}

void TfrmNamedBgs::FillCategoryCombo()
{
    CBFolder->clear();
    for (const std::string& category : FLibrary.Categories(FKind))
        CBFolder->addItem(QString::fromStdString(category), QString::fromStdString(category));
    // With no categories FCategory is emptied, so OK asks for a category instead of accepting.
    if (CBFolder->count() == 0) {
        FCategory.clear();
        return;
    }
    const int preferred = CBFolder->findData(FPreferredCategory);
    // With categories A, B and C, a preference of "B" selects index 1 and sets FCategory to "B".
    // An unknown preference falls back to "A".
    CBFolder->setCurrentIndex(preferred >= 0 ? preferred : 0);
    FCategory = CBFolder->currentData().toString();
}

void TfrmNamedBgs::SelectCategory(const QString& Name)
{
    const int index = CBFolder->findData(Name);
    // An unknown name leaves both the combo and FCategory as they were.
    if (index < 0)
        return;
    CBFolder->setCurrentIndex(index);
    FCategory = Name;
}

void TfrmNamedBgs::EditNameChange()
{
    // Only the field is trimmed, and the edit box keeps what was typed.
    FItemName = QString::fromStdString(TrimLibraryName(EditName->text().toStdString()));
}

void TfrmNamedBgs::CBFolderClick()
{
    FCategory = CBFolder->currentData().toString();
}

void TfrmNamedBgs::BtnOkClick()
{
    // The checks run in this order: a category, then, unless in category-only mode, a non-empty
    // name, then the library's name rules with their own reason, and last a clash inside the
    // chosen category.
    if (FCategory.isEmpty()) {
        ShowMessage(this, TMessageKind::Warning, CaptionText(PleaseSelectCategory));
        return;
    }
    if (FCategoryOnly) {
        accept();
        return;
    }
    if (FItemName.isEmpty()) {
        ShowMessage(this, TMessageKind::Warning, CaptionText(SetFileName));
        return;
    }
    std::string reason;
    if (!IsValidLibraryName(FItemName.toStdString(), &reason)) {
        ShowMessage(this, TMessageKind::Warning, QString::fromStdString(reason));
        return;
    }
    try {
        FLibrary.CheckNewItemName(FKind, FCategory.toStdString(), FItemName.toStdString());
    } catch (const EVistrelError&) {
        ShowMessage(this, TMessageKind::Warning, CaptionText(NameExists));
        return;
    }
    accept();
}

void TfrmNamedBgs::BtnNewFolderClick()
{
    // The category dialog is made once, for this dialog's kind, and reused on later clicks.
    if (!FTypesDialog)
        FTypesDialog = FKind == TStoredKind::Background
                           ? std::make_unique<TfrmNamedBgTypes>(FLibrary.Root(), this)
                           : std::make_unique<TfrmNamedJacketTypes>(FLibrary.Root(), this);
    FTypesDialog->FormShow();
    // A cancelled category dialog leaves the combo and FTypesChanged untouched.
    if (RunModalDialog(*FTypesDialog) != QDialog::Accepted)
        return;
    FTypesChanged = true;
    FillCategoryCombo();
    // The new category is selected when the category dialog reports one. Otherwise the refill's
    // choice stands.
    if (!FTypesDialog->FNewCategory.isEmpty())
        SelectCategory(FTypesDialog->FNewCategory);
}

void TfrmNamedBgs::PopupTypePopup()
{
    const bool any = CBFolder->count() > 0;
    PopRenType->setEnabled(any);
    PopDelType->setEnabled(any);
}

void TfrmNamedBgs::PopRenTypeClick()
{
    const QString oldName = CBFolder->currentData().toString();
    if (oldName.isEmpty())
        return;
    const QString newName = AskAndRenameCategory(this, FRenameDialog, FLibrary, FKind, oldName);
    // An empty result leaves the combo and the preference as they were.
    if (newName.isEmpty())
        return;
    FTypesChanged = true;
    const QString preferred = FPreferredCategory;
    // The preference is set to the new name only for the refill, so the renamed category stays
    // selected. Afterwards it follows the rename only if it named the old category. For example, a
    // preference of "A" becomes "Z" when "A" is renamed to "Z", while a preference of "B" stays
    // "B".
    FPreferredCategory = newName;
    FillCategoryCombo();
    FPreferredCategory = preferred == oldName ? newName : preferred;
}

void TfrmNamedBgs::PopDelTypeClick()
{
    const QString name = CBFolder->currentData().toString();
    // Deleting needs a Yes to the confirmation.
    if (name.isEmpty() || ShowMessage(this, TMessageKind::Confirmation, CaptionText(ConfirmDeleteCategory)) !=
                              TMessageAnswer::Yes)
        return;
    try {
        FLibrary.DeleteCategory(FKind, name.toStdString());
    } catch (const EVistrelError& error) {
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
        return;
    }
    FTypesChanged = true;
    // The refill selects the preference if it still exists, or else the first remaining category.
    FillCategoryCombo();
}
