// The layer chooser of a folder import: shows every layer of a layered document as a thumbnail and
// returns the chosen layer and whether files with as many layers take the same one without asking.
#pragma once

#include "image/common.h"
#include <QDialog>
#include <QImage>
#include <QStringList>

#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TPSDGraphic;

class TfrmDefaultLayers : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmDefaultLayers(QWidget* Parent = nullptr);

    // Graphic must stay alive until the dialog has closed.
    void SetLayeredFile(const TPSDGraphic& Graphic, const QString& FileName);
    // Fills the texts and thumbnails from the file set last; the showing does this itself.
    void FormShow();
    void ApplyLanguage(int32_t Index = LanguageIndex);

    int32_t FLayerCount = 1;
    int32_t FChosenLayer = 1; // the 0-based result of OK, always one of the file's layers
    bool FSetAsDefault = true;
    QString FFileName;
    std::vector<QImage> FLayerImages;
    QStringList FLayerNames;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QSpinBox* edtSelectLayer = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QTabWidget* RzPageControl = nullptr;
    QWidget* TabSheetLayer = nullptr;
    QListWidget* ListViewThumb = nullptr;
    QCheckBox* CheckDefault = nullptr;

  public slots:
    void ListViewThumbClick();
    void CheckDefaultClick();
    void btnOkClick();

  protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

  private:
    const TPSDGraphic* FGraphic = nullptr;
    void BuildThumbnails();
};
