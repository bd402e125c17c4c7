// A zoomable view of a picture on a canvas: zoom and origin, the zoom box, fitting, scrolling that moves
// the drawn pixels and paints only the strips that came into view, the hand drag, and the mapping
// between canvas and picture pixels. What a pixel shows is the owner's, through the render callback.
#pragma once

#include "image/StepTable.h"
#include "image/types.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QComboBox;
class QScrollBar;
class QWidget;
class TCanvas;

// How the zoom that shows the whole picture is chosen.
enum class TFitRule {
    // The whole picture within 98 % of the view, never above 100 %.
    MainWindow,
    // 100 % when the picture fits, else one percent below the exact fit.
    Editor,
    // 100 % when the picture fits, else the exact fit rounded.
    EditorRounded,
    // 100 % when the picture fits, else one percent below the exact fit rounded.
    RoundedLessOne,
    // Always 100 %, the picture's top-left corner at the view's (centred when smaller than the view).
    ActualSize,
    // 100 % when the picture is no wider than the view, else 90 % of the zoom that fits its width,
    // truncated (the height is not looked at).
    NinetyPercentOfWidth,
    // The largest whole percent at which the whole picture shows, larger than 100 % too.
    Whole,
};

// The zoom that shows a picture of ImageWidth x ImageHeight in a view of ViewWidth x ViewHeight by Rule,
// at least 1; 100 for an empty picture.
int32_t FitZoomOf(TFitRule Rule, int32_t ViewWidth, int32_t ViewHeight, int32_t ImageWidth,
                  int32_t ImageHeight);

// How a canvas point becomes a picture pixel, and a picture pixel a canvas point.
enum class TPointMapping {
    // Toward minus infinity, so that the pixel just left of or above the picture is outside it;
    // back truncated.
    Floor,
    // Truncated toward zero; back rounded to the nearest.
    TruncRound,
    // Rounded to the nearest both ways.
    Nearest,
};

// How a picture the view shows itself (ShowPicture) is scaled.
enum class TPictureSampling {
    Nearest,
    Linear,
    // Linear up to 100 %, nearest above, so that single pixels show as blocks.
    LinearUpTo100,
};

// The few values in which the views of the windows differ.
// The row walk of every view's render over canvas rows [First, Last) of Rect: Grey where the picture
// (Drawn, within Rect) is not, and Span(y, Row) draws the picture's part of a row from Row[Drawn.Left].
template <class TSpan>
void WalkViewRows(QImage& Image, const TRect& Rect, const TRect& Drawn, uint32_t Grey, int32_t First,
                  int32_t Last, const TSpan& Span)
{
    for (int32_t y = First; y < Last; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(Image.scanLine(y));
        if (Drawn.IsEmpty() || y < Drawn.Top || y >= Drawn.Bottom) {
            std::fill(row + Rect.Left, row + Rect.Right, Grey);
            continue;
        }
        std::fill(row + Rect.Left, row + Drawn.Left, Grey);
        std::fill(row + Drawn.Right, row + Rect.Right, Grey);
        Span(y, row);
    }
}

struct TZoomViewConfig {
    // How far past the picture's edge a picture larger than the view can be dragged, in canvas pixels.
    int32_t ScrollMargin = 0;
    TFitRule Fit = TFitRule::MainWindow;
    std::span<const int32_t> Steps = ZoomSteps;
    TBeyondTable StepRule = TBeyondTable::LastEntry;
    int32_t MaxZoom = 1600;
    // The grey of canvas pixels outside the picture.
    Byte OutsideGrey = 127;
    TPointMapping Mapping = TPointMapping::Floor;
    TPictureSampling Sampling = TPictureSampling::Nearest;
    // Transparent parts of a picture the view shows itself over a chessboard that moves with the picture.
    bool Checkerboard = false;
    // Scroll bars along the canvas's right and bottom edges, each shown while the picture can be scrolled
    // along its axis; the picture then has the canvas less the bars to show in.
    bool ScrollBars = false;
};

class TZoomView
{
  public:
    // Canvas is borrowed: the window that owns the view owns the canvas widget too.
    TZoomView(TCanvas& Canvas, const TZoomViewConfig& Config);
    ~TZoomView();
    TZoomView(const TZoomView&) = delete;
    TZoomView& operator=(const TZoomView&) = delete;

    // Paints Rect (canvas pixels, inside the canvas picture) of the canvas picture for the current zoom
    // and origin. Without it the view draws the picture given to ShowPicture.
    std::function<void(QImage& Picture, const TRect& Rect)> OnRender;
    // After the zoom changed, before the whole view is painted again: zoom-dependent tables.
    std::function<void()> OnZoomChanged;
    // After the view was painted at the new zoom: overlays.
    std::function<void()> OnZoomShown;
    // After the origin moved.
    std::function<void()> OnScrolled;
    // After the wheel scrolled or zoomed the view, for what a window keeps beside it (a second view
    // that follows this one, zoom buttons, the brush circle).
    std::function<void()> OnWheelMoved;

    const TZoomViewConfig& Config() const { return FConfig; }
    TCanvas& Canvas() const { return FCanvas; }
    // The zoom box the view writes its zoom into ("150%") and reads typed zooms from.
    void SetZoomBox(QComboBox* Box) { FZoomBox = Box; }
    QComboBox* ZoomBox() const { return FZoomBox; }
    // The picture's size in its own pixels; 0 x 0 for none, which paints nothing. A window whose picture
    // changes size under it (turns, crops) gives a function that is asked instead.
    void SetImageSize(int32_t Width, int32_t Height);
    std::function<QSize()> ImageSizeOf;
    int32_t ImageWidth() const;
    int32_t ImageHeight() const;
    bool HasImage() const { return ImageWidth() > 0 && ImageHeight() > 0; }
    // For a window that only shows a picture: the view draws Picture itself, scaled by the config's
    // sampling with the outside grey around it, and takes its size. A null picture shows nothing.
    // Nothing is painted here.
    void ShowPicture(const QImage& Picture);
    const QImage& ShownPicture() const { return FShown; }

    int32_t Zoom() const { return FZoom; }
    // The canvas position of picture pixel (0, 0).
    TPoint Origin() const { return FOrigin; }
    // Sets zoom and origin without painting (a window restoring a view it had).
    void SetState(int32_t Zoom, TPoint Origin);

    // Zoom (at least 1, at most the largest step) with the picture point that lies Cx, Cy canvas pixels
    // right of and below the picture's origin at the new zoom brought to the view's middle, then clamped.
    void ZoomTo(int32_t Zoom, int32_t Cx, int32_t Cy);
    // Moves the origin to (X, Y) as the margin rule allows (X, Y return where it went); the drawn pixels
    // move along and only the strips that came into view are painted.
    void ScrollViewTo(int32_t& X, int32_t& Y);
    // The zoom box's text as a zoom: a trailing "%" dropped, clamped to 1..the largest step; the box then
    // shows the zoom, also when the text is not a number (the zoom stays). Returns the zoom now shown.
    int32_t ApplyZoomText();
    // The box lost the focus or Enter was pressed in it: a missing "%" is added, then the text applies.
    void ZoomBoxExit();
    // The next step of the view's table from Value.
    int32_t ZoomStep(int32_t Value, bool Up) const;
    // The zoom that shows the whole picture by the view's fit rule.
    int32_t FitZoom() const;
    // ZoomTo the fit zoom about the picture's middle.
    void Fit();
    // Zoom with the picture point under a canvas point kept under it (as far as the clamp allows).
    void ZoomAbout(int32_t Zoom, QPoint CanvasPoint);
    // A zoom tool's click at a picture point: one step in or out with the point brought to the middle.
    // Points outside the picture do nothing; true when the zoom changed.
    bool ZoomAtPoint(TPoint ImagePoint, bool In);
    // One step in or out with the picture point in the middle of the canvas kept there (the zoom keys).
    void ZoomStepAboutMiddle(bool In);
    // The wheel over the view at CanvasPoint: a turn scrolls the picture up or down, with Shift
    // sideways (a wheel or touchpad that turns sideways scrolls sideways by itself), and with Ctrl
    // zooms through the step table about the picture point under CanvasPoint, a step per notch.
    // AngleDelta is in eighths of a degree (120 a notch; high-resolution wheels send parts of one,
    // which add up), PixelDelta the distance a touchpad asks for (used for scrolling when given).
    // The canvas's own wheel comes here by itself; a window hands on the wheel of a view that
    // follows this one.
    void Wheel(QPoint CanvasPoint, QPoint AngleDelta, QPoint PixelDelta, Qt::KeyboardModifiers Modifiers);
    // After the canvas changed its size: the origin is clamped again and the scroll bars laid out
    // (nothing is painted).
    void ClampOrigin();
    // The part of the canvas the picture shows in: the whole canvas less the scroll bars shown.
    QSize ViewSize() const;
    // The scroll bars (null without them in the config).
    QScrollBar* HorizontalScrollBar() const { return FHorzBar; }
    QScrollBar* VerticalScrollBar() const { return FVertBar; }

    // Paints the whole canvas, a canvas rectangle, or the canvas part of a picture rectangle widened by
    // one canvas pixel on each side.
    void RenderAll();
    void RenderRect(const TRect& CanvasRect);
    void RenderDirty(const TRect& ImageRect);
    // Fills the part of Rect that lies outside the scaled picture with the outside grey (for renderers
    // that draw the picture part only).
    void FillOutside(QImage& Picture, const TRect& Rect) const;
    // The canvas rectangle the scaled picture covers.
    TRect PictureArea() const;

    // The picture pixel under a canvas point and the canvas point of a picture pixel's corner, by the
    // config's mapping.
    TPoint ImagePoint(QPoint CanvasPoint) const;
    QPoint CanvasPoint(TPoint ImagePoint) const;
    bool Contains(TPoint ImagePoint) const;

    // The hand tool: the picture follows the mouse from the press to the release.
    void HandPress(QPoint CanvasPoint);
    void HandMove(QPoint CanvasPoint);
    void HandRelease(QPoint CanvasPoint);
    // The drag ends where the picture is now (the tool changed under it).
    void HandStop() { FDragging = false; }
    bool Dragging() const { return FDragging; }

  private:
    int32_t Clamped(int32_t Origin, int32_t Scaled, int32_t View) const;
    void ShiftPicture(int32_t DX, int32_t DY);
    void WriteZoomBox();
    void DrawShown(QImage& Picture, const TRect& Rect) const;
    void LayOutScrollBars();
    void UpdateScrollBars();
    void ScrollBarMoved();

    TCanvas& FCanvas;
    TZoomViewConfig FConfig;
    QComboBox* FZoomBox = nullptr;
    int32_t FImageWidth = 0;
    int32_t FImageHeight = 0;
    QImage FShown;
    int32_t FZoom = 100;
    TPoint FOrigin;
    bool FDragging = false;
    QPoint FDragStart;
    TPoint FDragStartOrigin;
    QScrollBar* FHorzBar = nullptr;
    QScrollBar* FVertBar = nullptr;
    QWidget* FBarCorner = nullptr;
    int32_t FBarExtent = 0;
    std::unique_ptr<QObject> FBarContext;
    // The parts of a notch the wheel turned that moved nothing yet: for the zoom, and for scrolling
    // in canvas pixels.
    int32_t FWheelZoomTurn = 0;
    QPointF FWheelScrollRest;
};
