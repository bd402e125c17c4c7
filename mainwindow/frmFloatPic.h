// The oval vignette window: the operator lays an oval over a flattened picture of the document and
// surrounds it with a colour at an opacity, the border softened by a feather; on OK the window writes
// the vignette into the document's displayed layer itself.
#pragma once

#include "image/AdjustParams.h"
#include "image/types.h"

#include <QDialog>
#include <QImage>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class TKIVLayer;
class TKIVSelect;
class TNumEdit;
class TVignetteView;
class TZoomView;

class TFrmFloatpicture : public QDialog
{
    Q_OBJECT
  public:
    explicit TFrmFloatpicture(QWidget* Parent = nullptr);
    ~TFrmFloatpicture() override;

    // Borrows Picture (the caller keeps it alive until ReleaseSourcePicture) and shows a copy of it.
    void SetSourcePicture(const QImage* Picture);
    void ReleaseSourcePicture();
    // Writes the vignette into Layer, which has the picture's size; afterwards FFrameRect is in the
    // layer's pixels. The shared progress bar advances once per mask row and once per layer row.
    void ApplyVignetteToLayer(TKIVLayer& Layer);
    void ApplyLanguage();

    // The values as the controls hold them, the feather held within 0 .. 1000 and the opacity within
    // 0 .. 100, the frame in pixels of the shown picture.
    TVignetteParams Params() const;
    double Feather() const;
    double Opacity() const;
    TColor Color() const { return FColor; }
    void SetColor(TColor Color);

    // Fits the source into 95 % of the view and puts the oval around the whole of it.
    void FitPicture();
    // The view took another size after the window showed (a window manager maximises it only then):
    // the picture is fitted again and the oval keeps its place on it.
    void ViewResized();
    void BuildPreviewMask();
    void RenderPreview();
    // The press, drag and release of the oval or one of its handles, in view coordinates.
    void ViewMouseDown(QPoint Position);
    void ImageEnView1MouseMove(QPoint Position);
    void ImageEnView1MouseUp();
    void SetZoom(int32_t Zoom);
    int32_t Zoom() const;
    // The window's own zoom steps, 1 to 100 percent: in goes to the first step not below Zoom (the next
    // one when Zoom is a step), at most 100; out to the step before, at least 1.
    int32_t NextZoomStep(int32_t Zoom, bool In) const;
    // Where picture pixel (0, 0) lies in the view.
    QPoint PictureOffset() const;
    // The oval's bounding rectangle in view coordinates.
    QRect FrameInView() const;
    const QImage& Shown() const { return FShown; }
    bool FrameHidden() const { return FFrameHidden; }

    void trbfeatherChange(int Position);
    void edtfeatherExit();
    void trbOpaChange(int Position);
    void edtOpaExit();

    const QImage* FSourcePicture = nullptr;
    int32_t FSourceWidth = 0, FSourceHeight = 0;
    TRect FFrameRect{};
    // 0 none, 1 the oval moves, 2 .. 9 a handle: TL, TC, TR, CL, CR, BL, BC, BR.
    Byte FDragKind = 0;
    QPoint FGrab;
    std::unique_ptr<TKIVSelect> FPreviewMask;

    TVignetteView* VignetteView = nullptr;
    QSlider* trbfeather = nullptr;
    TNumEdit* edtfeather = nullptr;
    QSlider* trbOpa = nullptr;
    TNumEdit* edtOpa = nullptr;
    QToolButton* RzColorEdit1 = nullptr;
    QPushButton* btnZoomin = nullptr;
    QPushButton* BtnZoomOut = nullptr;
    QPushButton* btnHideSelection = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

  private:
    void UpdateZoomButtons();
    // The view shows FShown afresh.
    void ShowShown();
    void RebuildPreview();
    void ChooseColor();
    QLabel* FLabel1 = nullptr;
    QLabel* FLabel2 = nullptr;
    QLabel* FLabel3 = nullptr;
    // The fitted picture without the vignette, and the picture shown.
    QImage FFitted;
    QImage FShown;
    TColor FColor = 0;
    std::unique_ptr<TZoomView> FView;
    bool FFrameHidden = false;
};
