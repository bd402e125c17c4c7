// The dialogs that choose the category and name under which a background or a jacket is stored,
// creating, renaming and deleting categories on the way; a category-only mode serves folder imports.
#pragma once

#include "files/StoredItems.h"
#include "image/common.h"

#include <QDialog>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TfrmNamedBgTypes;
class TfrmRenTypes;

class TfrmNamedBgs : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmNamedBgs(const std::string& LibraryRoot, QWidget* Parent = nullptr,
                          TStoredKind Kind = TStoredKind::Background);
    ~TfrmNamedBgs() override;

    void SetCaptionOverride(const QString& Caption);
    // Hides the name row: only a category is chosen.
    void SetCategoryOnly(bool On);
    bool CategoryOnly() const { return FCategoryOnly; }
    void FormShow();
    void FillCategoryCombo();
    void ApplyLanguage(int32_t Index = LanguageIndex);

    TStoredLibrary FLibrary;
    TStoredKind FKind;
    QString FItemName;          // trimmed; set before showing, read after OK
    QString FCategory;          // the chosen category's name
    bool FTypesChanged = false; // a category was created, renamed or deleted here
    // The category selected when the combo is filled; the jacket dialog keeps the last one chosen.
    QString FPreferredCategory;
    QString FCaptionOverride;

    QLabel* Label2 = nullptr;
    QComboBox* CBFolder = nullptr;
    QPushButton* BtnNewFolder = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EditName = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QMenu* PopupType = nullptr;
    QAction* PopRenType = nullptr;
    QAction* PopDelType = nullptr;

  public slots:
    void EditNameChange();
    void CBFolderClick();
    void BtnOkClick();
    void BtnNewFolderClick();
    void PopupTypePopup();
    void PopRenTypeClick();
    void PopDelTypeClick();

  protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

  private:
    bool FCategoryOnly = false;
    std::unique_ptr<TfrmNamedBgTypes> FTypesDialog;
    std::unique_ptr<TfrmRenTypes> FRenameDialog;

    void SelectCategory(const QString& Name);
};

class TfrmNamedJackets : public TfrmNamedBgs
{
    Q_OBJECT
  public:
    explicit TfrmNamedJackets(const std::string& LibraryRoot, QWidget* Parent = nullptr)
        : TfrmNamedBgs(LibraryRoot, Parent, TStoredKind::Jacket)
    {
    }
};
