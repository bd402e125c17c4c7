// The scanner window: the operator chooses a scanner, gets a preview of the whole bed, frames the
// photograph (turnable, keeping the print's aspect), turns and mirrors it, and scans the framed part at
// the resolution the print needs; the result goes to the main window as a new document.
#pragma once

#include "batch/AcquireRules.h"
#include "image/FrameGeometry.h"
#include "platform/Scanner.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class TNumEdit;
class TZvShape;
class TfrmSelectScanner;

class TFrmAcquireImage : public QDialog
{
    Q_OBJECT
  public:
    explicit TFrmAcquireImage(QWidget* Parent = nullptr);
    ~TFrmAcquireImage() override;

    void ApplyLanguage(int32_t Index);
    // Blanks the view and lets the result go.
    void ClearScan();

    // ---- Results, read after an accepted show ---------------------------------------------
    double FOutputDpi = 0;
    QImage FScanImage;

    // ---- State ----------------------------------------------------------------------------
    uint8_t FToolMode = 0; // 0 crop, 1 hand, 2 zoom in, 3 zoom out
    bool FFrameActive = false;
    bool FCropped = false;
    bool FSpaceDown = false, FAltDown = false, FCtrlDown = false, FShiftDown = false;
    int32_t FPreviewWidth = 0, FPreviewHeight = 0;
    double FScanDpi = 0;
    double FPreviewDpi = 0;
    int64_t FMemoryBudget = 0; // bytes: half the machine's memory
    int32_t FLastUnit = 0;
    bool FUseScannerUI = false;
    bool FScanReady = false;
    bool FImageAcquired = false;
    TTurnState FBeforeCrop, FAfterCrop;
    TPictureSize FPictureSize;
    TFrame FFrame;
    TFrameDrag FDrag;
    bool FDrawingFrame = false;
    bool FDragging = false;
    std::array<TPoint, 4> FCropCorners{}; // the frame of the cropped preview, on the preview as scanned
    QImage FSavedPreview;                 // the preview as scanned
    std::unique_ptr<TScanner> FScanner;
    bool FScanning = false;
    bool FCancelScan = false;
    // The scanners the opener has just listed, so that the window does not wait for the system again;
    // taken by the next source choice.
    std::optional<std::vector<TScannerDevice>> FListedScanners;
    // Tests stand in for the operator's choice of a file name.
    std::function<QString()> FChooseSaveFile;

    // ---- Routines -------------------------------------------------------------------------
    bool ChooseScanSource();
    bool PreviewScan();
    void ReadPictureSize();
    void UpdateSizeControls();
    void UpdateButtons();
    void UpdateToolMode();
    void SetToolMode(uint8_t Mode);
    void UpdateFrameShape();
    void PlaceInitialFrame();
    void FitFrameToSize();
    void CropPreview();
    void AutoLevelPreview(QImage& Picture) const;
    // The view's picture made afresh from the preview as scanned and the edits made to it.
    void RebuildPreview();
    double SnapResolution(int32_t Value, bool Up) const;
    double AutoOutputDpi() const;
    bool ScanFinal();
    bool PrepareOutput();
    void LoadAcquireSettings();
    void SaveAcquireSettings() const;
    TSizeOption SizeOption() const;

    // ---- Handlers -------------------------------------------------------------------------
    void Timer1Timer();
    void btnCropClick();
    void btnHandClick();
    void btnZoomClick();
    void Button5Click(); // Rotate CW
    void Button4Click(); // Rotate CCW
    void btnflipClick();
    void chkAutoLevelClick();
    void CheckBox1Click();
    void btnDocropClick();
    void btnpreviewClick();
    void BitBtn1Click(); // Scan
    void btnSavefileClick();
    void Button3Click(); // Reset
    void BitBtn2Click(); // Cancel
    void RbtnStandardsizeClick();
    void cmbStandardsizeChange();
    void edtwidthChange();
    void edtHeightChange();
    void cmbUnitChange();
    void rbtnAutoDpiClick();
    void rbtnCustomdpiClick();
    void edtDpiChange();
    void Button1Click(); // the custom folder
    void ImageEnView1MouseDown(Qt::MouseButton Button, int X, int Y);
    void ImageEnView1MouseMove(Qt::MouseButtons Buttons, int X, int Y);
    void ImageEnView1MouseUp(Qt::MouseButton Button, int X, int Y);
    void ImageEnView1ViewChange();

    // The preview at a zoom, centred while it is smaller than the view and dragged when it is larger.
    TZoomView& View() const { return *FView; }

    // ---- Controls -------------------------------------------------------------------------
    TCanvas* ScanPreview = nullptr;
    TZvShape* ZvShape1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QRadioButton *RbtnStandardsize = nullptr, *rbtnCustomSize = nullptr, *rbtnFreeSize = nullptr;
    QComboBox* cmbStandardsize = nullptr;
    QWidget* PCustomSize = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    TNumEdit *edtwidth = nullptr, *edtHeight = nullptr;
    QComboBox* cmbUnit = nullptr;
    QToolButton *btnCrop = nullptr, *btnHand = nullptr, *btnZoom = nullptr;
    QPushButton *Button5 = nullptr, *Button4 = nullptr, *btnflip = nullptr;
    QCheckBox* chkAutoLevel = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton *rbtnAutoDpi = nullptr, *rbtnCustomdpi = nullptr;
    TNumEdit* edtDpi = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QRadioButton *rbtntmpfolder = nullptr, *rbtnCustomfolder = nullptr;
    QLineEdit* edtCustomtempfolder = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton *btnDocrop = nullptr, *btnpreview = nullptr;
    QPushButton *BitBtn1 = nullptr, *btnSavefile = nullptr, *Button3 = nullptr, *BitBtn2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    // Runs a scan of the settings made on the worker, the window answering and Cancel stopping it.
    // MaxPixels: the largest picture the scan may bring (0: no limit).
    TScanOutcome RunScan(int64_t MaxPixels);
    void SetControlsEnabled(bool Enabled);
    void ApplySizeOption(TSizeOption Option);
    void FrameChanged();
    // The view took another size: the zoom follows it until the operator zooms.
    void ViewResized();
    std::unique_ptr<TZoomView> FView;
    bool FFitted = false;
    bool FLoadingSettings = false;
    QList<QWidget*> FDisabledForScan;
};
