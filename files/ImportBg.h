// The library browsers: one category of backgrounds or jackets as a grid of thumbnails, to pick an
// item or to manage items and categories. Every action works on the item chosen in the grid, which
// carries its own path; typed text never names a file.
#pragma once

#include "files/LibraryDialogKit.h"
#include "files/StoredItems.h"
#include "image/common.h"

#include <QDialog>
#include <QImage>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class TfrmRenTypes;

class TFormImportBg : public QDialog
{
    Q_OBJECT
  public:
    explicit TFormImportBg(const std::string& LibraryRoot = DefaultLibraryRoot(), QWidget* Parent = nullptr,
                           TStoredKind Kind = TStoredKind::Background);
    ~TFormImportBg() override;

    // The cut-out shown over the chosen background until the window closes (backgrounds only).
    void SetCutoutPreview(const QImage& Cutout);
    // Takes effect at the next showing; empty restores the standard caption.
    void SetCaptionOverride(const QString& Caption);
    void FormShow();
    void FillCategoryCombo(const QString& Preferred = {});
    void ListCategory();
    void BuildMoveMenu();
    void ShowCutoutPreview();
    void ApplyLanguage(int32_t Index = LanguageIndex);
    QString CurrentCategory() const;
    // The path of the item chosen in the grid; empty when none is.
    QString SelectedItemPath() const;
    // Chooses the grid's item whose path is ItemPath; false when the category does not list it.
    bool SelectItem(const QString& ItemPath);

    TStoredLibrary FLibrary;
    TStoredKind FKind;
    QString FSelectedFile; // the chosen item's file after OK
    QImage FCutout;        // 120 x 120, null when none
    QString FCaptionOverride;

    QListWidget* ListViewThumb = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* CBFolder = nullptr;
    QLineEdit* EditFileName = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* BtnImport = nullptr;
    QPushButton* BtnRefreshThumb = nullptr; // backgrounds only
    QLabel* ImageEnPrev = nullptr;          // backgrounds only
    QMenu* PopupThumb = nullptr;
    QAction* PopDelete = nullptr;
    QAction* PopRename = nullptr;
    QMenu* PopMove = nullptr;
    QMenu* PopupType = nullptr;
    QAction* PopRenameType = nullptr;
    QAction* PopDelType = nullptr;

  public slots:
    void CBFolderClick();
    void ListViewThumbSelectItem();
    void ListViewThumbDblClick();
    void ListViewThumbEdited(QListWidgetItem* Item);
    void BtnSelectClick();
    void PopDeleteClick();
    void PopRenameClick();
    void MoveToCategory(const QString& Category);
    void PopupTypePopup();
    void PopRenameTypeClick();
    void PopDelTypeClick();
    void BtnImportClick();
    void BtnRefreshThumbClick();

  protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    bool FListing = false;
    std::unique_ptr<TfrmRenTypes> FRenameDialog;
};

class TFormImportJacket : public TFormImportBg
{
    Q_OBJECT
  public:
    explicit TFormImportJacket(const std::string& LibraryRoot = DefaultLibraryRoot(),
                               QWidget* Parent = nullptr)
        : TFormImportBg(LibraryRoot, Parent, TStoredKind::Jacket)
    {
    }
};
