// The batch save options: replace the source, rename with a prefix and/or suffix, or write into
// another folder. It only holds the choice; the batch window reads it and the runner applies it.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TSaveOptionDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit TSaveOptionDialog(QWidget* Parent = nullptr);
    void ApplyLanguage(int32_t Index);

    // 0 replace, 1 rename, 2 other folder, 255 none checked.
    uint8_t SaveMode() const;
    void SetSaveMode(uint8_t Mode);
    QString Folder() const;
    QString Prefix() const; // empty unless "Use prefix" is checked
    QString Suffix() const;
    // Puts stored settings on the controls; a box is checked exactly when its text is not empty.
    void ShowSettings(uint8_t Mode, const QString& Folder, const QString& Prefix, const QString& Suffix);

    // Replaces the folder dialog (tests): given the start folder, returns the chosen one or empty.
    std::function<QString(const QString&)> FFolderDialog;

    QRadioButton* rbtnReplace = nullptr;
    QRadioButton* rbtnRenameandSave = nullptr;
    QRadioButton* rbtnSaveinNewFolder = nullptr;
    QCheckBox* chkAddPrefix = nullptr;
    QCheckBox* chkAddSuffix = nullptr;
    QLineEdit* edtPrefix = nullptr;
    QLineEdit* edtSuffix = nullptr;
    QLineEdit* edttargetFolder = nullptr;
    QPushButton* Button1 = nullptr;

  public slots:
    void Button1Click();
    void chkAddPrefixClick();
    void chkAddSuffixClick();
};
