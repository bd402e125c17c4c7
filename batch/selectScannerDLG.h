// The small dialog in which the operator chooses the scanner to acquire from.
#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QListWidget;
class QPushButton;

class TfrmSelectScanner : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmSelectScanner(QWidget* Parent = nullptr);
    void ApplyLanguage(int32_t Index);

    QListWidget* ListBox1 = nullptr;
    // Scanners reached through SANE have no dialog of their own: the box stays hidden.
    QCheckBox* chkVisibleScannerDLG = nullptr;
    QPushButton* Button1 = nullptr; // "Select"
    QPushButton* Button2 = nullptr; // "Cancel"

  protected:
    void showEvent(QShowEvent* Event) override;
};
