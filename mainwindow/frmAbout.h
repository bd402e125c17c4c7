// The About box of the Help menu: the product, its version and the maker's notice.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;

// The box's title, which the Help menu's item reads too.
QString AboutTitle(int32_t Language);

class TfrmAbout : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmAbout(QWidget* Parent = nullptr);
    // Esc and the window's close box end the box as its Close button does.
    void reject() override;

    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* Button1 = nullptr;
};
