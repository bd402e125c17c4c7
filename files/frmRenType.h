// The dialog that asks for a category's new name; the caller renames through the library, which
// reports a name that is refused or already taken.
#pragma once

#include "files/StoredItems.h"
#include "image/common.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmRenTypes : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmRenTypes(QWidget* Parent = nullptr);

    // Offers OldName for editing at the next showing.
    void SetOldName(const QString& OldName);
    void ApplyLanguage(int32_t Index = LanguageIndex);

    // The trimmed new name after OK.
    QString FNewName;

    QLabel* Label1 = nullptr;
    QLineEdit* EditName = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

  public slots:
    void BtnOkClick();

  protected:
    void showEvent(QShowEvent* Event) override;
};

// Asks for OldName's new name (making Dialog on first use) and renames the category in Library. Gives
// the new name, or an empty string when the operator cancelled, kept the name, or the library refused
// it (which is said to the operator).
QString AskAndRenameCategory(QWidget* Parent, std::unique_ptr<TfrmRenTypes>& Dialog, TStoredLibrary& Library,
                             TStoredKind Kind, const QString& OldName);
