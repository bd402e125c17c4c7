// The dialogs that create a background or a jacket category in the library.
#pragma once

#include "files/StoredItems.h"
#include "image/common.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmNamedBgTypes : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmNamedBgTypes(const std::string& LibraryRoot, QWidget* Parent = nullptr,
                              TStoredKind Kind = TStoredKind::Background);

    void FormShow();
    void ApplyLanguage(int32_t Index = LanguageIndex);

    TStoredLibrary FLibrary;
    TStoredKind FKind;
    // The category this showing created; empty when none.
    QString FNewCategory;

    QLabel* Label1 = nullptr;
    QLineEdit* EditName = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

  public slots:
    void BtnOkClick();

  protected:
    void showEvent(QShowEvent* Event) override;
};

class TfrmNamedJacketTypes : public TfrmNamedBgTypes
{
    Q_OBJECT
  public:
    explicit TfrmNamedJacketTypes(const std::string& LibraryRoot, QWidget* Parent = nullptr)
        : TfrmNamedBgTypes(LibraryRoot, Parent, TStoredKind::Jacket)
    {
    }
};
