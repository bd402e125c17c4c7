// The one-line prompt that preset commands borrow to ask for a preset's name; callers put its own captions
// in the current language (ApplyLanguage), set their caption, label and text, show it and put back what
// they changed afterwards.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmRenamePreset : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmRenamePreset(QWidget* Parent = nullptr);

    // Shows the prompt modally; true for OK.
    bool Execute();
    void ApplyLanguage();

    QLineEdit* LabeledEdit1 = nullptr;
    QLabel* LabeledEdit1Label = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QPushButton* RzBitBtn2 = nullptr;
};
