// The batch's before/after view: one file with its corrections on the left and the face retouch on
// the right, recomputed for the visible part at the view's zoom whenever a retouch control changes;
// the operator steps through the handed-over files, zooms, pans and tunes the shown file's retouch.
#pragma once

#include "batch/BatchParams.h"
#include "batch/BatchRunner.h"
#include "batch/RetouchControls.h"
#include "engine/core.h"
#include "image/types.h"
#include "platform/widgets/Canvas.h"

#include <QDialog>
#include <QImage>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class QToolButton;
class QCheckBox;
class TNumEdit;
class TZoomView;
class QMouseEvent;

class TImageViewDlg : public QDialog
{
    Q_OBJECT
  public:
    explicit TImageViewDlg(QWidget* Parent = nullptr);
    ~TImageViewDlg() override;

    void AddParams(const TGeneralParam& Params);
    void LoadAndProcess();
    void SetView(int32_t Zoom, int32_t CX, int32_t CY);
    void ScrollTo(int32_t X, int32_t Y);
    void RenderBefore();
    void RenderAfter();
    void ComputeRetouchOptions();
    void ReadRetouchControls(bool Refresh);
    TRetouchControls RetouchControls() const;
    void ShowParams();
    void FreeEngine();
    void btnNextClick();
    void btnPreviousClick();
    void ZoomStep(bool In);
    int32_t NextZoomStep(int32_t Zoom, bool Up) const;
    void ApplyZoomText();
    // Leaving the zoom box or Enter in it: a missing "%" is added, then the text applies.
    void cmbZoomExit();
    void ApplyLanguage(int32_t Index);
    // The view's zoom for a picture PictureWidth wide in a view ViewWidth wide: 100 when it fits,
    // else 90 % of the fitting zoom, never below 1.
    static int32_t InitialZoom(int32_t ViewWidth, int32_t PictureWidth);
    // The options at the view's zoom: the grain, the sizes and the blur radius follow the zoom once.
    static TRetouchParams OptionsAtZoom(const TRetouchParams& Options, int32_t Zoom);

    std::vector<TGeneralParam> FItems;
    int32_t FItemCount = 0;
    int32_t FItemIndex = 0;
    TGeneralParam FCurrent;
    QString FFileName;
    QString FCaptionBase = "Preview";
    std::unique_ptr<TMyFilter> FEngine;
    bool FLoaded = false;
    int32_t Zoom() const;
    // Where the picture's top-left pixel lies in the views.
    TPoint Origin() const;
    int32_t FFaceSize = 0;
    TRetouchParams FRetouchOptions;
    TAutoColorOptions FAutoColor;

    // The before side is the view that zooms and drags; the after side shows the same part retouched.
    TCanvas *ImOriginal = nullptr, *ImPreview = nullptr;
    QPushButton *btnNext = nullptr, *btnPrevious = nullptr, *btnZoomin = nullptr, *btnzoomOut = nullptr;
    QComboBox* cmbZoom = nullptr;
    QToolButton *btnFineSkin = nullptr, *btnMediumSkin = nullptr;
    QSlider *trbSkinMultiplier = nullptr, *trbSmoothness = nullptr, *trbHighContrast = nullptr;
    TNumEdit *edtSkinMultiplier = nullptr, *edtSmoothness = nullptr, *edtHighContrast = nullptr;
    QRadioButton *rbtnSoftlight = nullptr, *rbtnNormallight = nullptr, *RbtnHardLight = nullptr;
    QRadioButton *rbtnNatural = nullptr, *rbtnSmooth = nullptr, *rbtnTexture = nullptr;
    QCheckBox* chkUseHighcontrast = nullptr;
    QProgressBar* RzProgressBar1 = nullptr;
    QTimer* tmrOneshot = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    void Step(int32_t Delta);
    void CopyBeforeToAfter();
    void ViewMousePress(QMouseEvent* Event);
    void ViewMouseMove(QMouseEvent* Event);
    void ViewMouseRelease(QMouseEvent* Event);
    std::unique_ptr<TZoomView> FView;
};
