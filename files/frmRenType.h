// The dialog that asks for a category's new name; the caller renames through the library, which
// reports a name that is refused or already taken.
#pragma once

#include <QDialog>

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
    void ApplyLanguage();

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
