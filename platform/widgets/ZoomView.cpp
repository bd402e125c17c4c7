// The zoomable view shared by the main window, the editors and the smaller viewers.
#include "platform/widgets/ZoomView.h"

#include "image/common.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

namespace
{

// Floor of A / B for B > 0: a canvas point one pixel left of the picture belongs to pixel -1, not 0.
int64_t FloorDiv(int64_t A, int64_t B)
{
    const int64_t q = A / B;
    return (A % B != 0 && A < 0) ? q - 1 : q;
}

// The scroll bars' step and the wheel's line: canvas pixels.
constexpr int32_t LineStep = 20;
// A wheel's notch in eighths of a degree.
constexpr int32_t Notch = 120;

int32_t Scaled(int32_t Size, int32_t Zoom)
{
    return int32_t(int64_t(Size) * Zoom / 100);
}

// Fills Rect with 8-pixel squares, white and light grey, the grey square at (Left, Top): the chessboard
// moves with the picture it lies under.
void FillCheckerboard(QImage& Picture, const TRect& Rect, int32_t Left, int32_t Top)
{
    constexpr int32_t Square = 8;
    constexpr uint32_t Grey = 0xFFCCCCCCu, White = 0xFFFFFFFFu;
    for (int32_t y = Rect.Top; y < Rect.Bottom; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(Picture.scanLine(y));
        const bool oddRow = ((y - Top) / Square) % 2 != 0;
        for (int32_t x = Rect.Left; x < Rect.Right;) {
            const int32_t column = (x - Left) / Square;
            const int32_t end = std::min(Left + (column + 1) * Square, Rect.Right);
            std::fill(row + x, row + end, (column % 2 != 0) == oddRow ? Grey : White);
            x = end;
        }
    }
}

} // namespace

int32_t FitZoomOf(TFitRule Rule, int32_t ViewWidth, int32_t ViewHeight, int32_t ImageWidth,
                  int32_t ImageHeight)
{
    if (ImageWidth <= 0 || ImageHeight <= 0)
        return 100;
    switch (Rule) {
    case TFitRule::ActualSize:
        return 100;
    case TFitRule::MainWindow: {
        const double fit = std::min({ViewWidth * 0.98 / ImageWidth, ViewHeight * 0.98 / ImageHeight, 1.0});
        // A huge picture in a small view still gets the smallest step, never 0 %.
        return std::max(Trunc(fit * 100), 1);
    }
    case TFitRule::NinetyPercentOfWidth:
        if (ViewWidth >= ImageWidth)
            return 100;
        // A very wide picture would truncate to nothing.
        return std::max(Trunc(double(ViewWidth) * 90 / ImageWidth), 1);
    case TFitRule::Whole:
        return std::max(
            Trunc(100 * std::min(double(ViewWidth) / ImageWidth, double(ViewHeight) / ImageHeight)), 1);
    case TFitRule::Editor:
    case TFitRule::EditorRounded:
    case TFitRule::RoundedLessOne:
        break;
    }
    const double c = std::min(double(ViewWidth) / ImageWidth, double(ViewHeight) / ImageHeight);
    if (c >= 1)
        return 100;
    if (Rule == TFitRule::EditorRounded)
        return std::max(Round(100 * c), 1);
    return std::max((Rule == TFitRule::RoundedLessOne ? Round(100 * c) : Trunc(100 * c)) - 1, 1);
}

TZoomView::TZoomView(TCanvas& Canvas, const TZoomViewConfig& Config) : FCanvas(Canvas), FConfig(Config)
{
    FCanvas.OnWheel = [this](QWheelEvent* Event) {
        Event->accept();
        RunCommand(
            FCanvas.window(), Event->modifiers() & Qt::ControlModifier ? "Zoom" : "Scroll",
            [&] {
                Wheel(Event->position().toPoint(), Event->angleDelta(), Event->pixelDelta(),
                      Event->modifiers());
            },
            QuietCommand);
    };
    if (!FConfig.ScrollBars)
        return;
    // The bars lie over the canvas's edges, so that the window places one widget whichever way it is
    // configured. The connections end with the view (their context), the bars with the canvas.
    FBarContext = std::make_unique<QObject>();
    FHorzBar = new QScrollBar(Qt::Horizontal, &FCanvas);
    FVertBar = new QScrollBar(Qt::Vertical, &FCanvas);
    FBarCorner = new QWidget(&FCanvas);
    FBarCorner->setAutoFillBackground(true);
    FBarCorner->hide();
    FBarExtent = FCanvas.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FHorzBar);
    for (QScrollBar* bar : {FHorzBar, FVertBar}) {
        bar->setObjectName(bar == FHorzBar ? "HorizontalScrollBar" : "VerticalScrollBar");
        bar->setCursor(Qt::ArrowCursor);
        bar->setSingleStep(LineStep);
        bar->hide();
        QObject::connect(bar, &QScrollBar::valueChanged, FBarContext.get(), [this] {
            RunCommand(
                FCanvas.window(), "Scroll", [this] { ScrollBarMoved(); }, QuietCommand);
        });
    }
}

TZoomView::~TZoomView() = default;

void TZoomView::Wheel(QPoint CanvasPoint, QPoint AngleDelta, QPoint PixelDelta,
                      Qt::KeyboardModifiers Modifiers)
{
    if (!HasImage())
        return;
    if (Modifiers & Qt::ControlModifier) {
        const int32_t turn = AngleDelta.y() != 0 ? AngleDelta.y() : AngleDelta.x();
        // A turn the other way starts counting anew: half a notch back and forth zooms nothing.
        if ((turn > 0 && FWheelZoomTurn < 0) || (turn < 0 && FWheelZoomTurn > 0))
            FWheelZoomTurn = 0;
        FWheelZoomTurn += turn;
        const int32_t notches = FWheelZoomTurn / Notch;
        FWheelZoomTurn -= notches * Notch;
        int32_t zoom = FZoom;
        for (int32_t i = 0; i < std::abs(notches); ++i)
            zoom = ZoomStep(zoom, notches > 0);
        zoom = std::clamp(zoom, 1, FConfig.MaxZoom);
        if (zoom != FZoom)
            ZoomAbout(zoom, CanvasPoint);
    } else {
        const bool notched = PixelDelta.isNull();
        const double line = double(QApplication::wheelScrollLines()) * LineStep;
        QPointF move = notched ? QPointF(AngleDelta) * line / Notch : QPointF(PixelDelta);
        // Shift turns the wheel's up and down into left and right.
        if ((Modifiers & Qt::ShiftModifier) && move.x() == 0)
            move = QPointF(move.y(), 0);
        if (notched)
            move += FWheelScrollRest;
        const QPoint whole(Trunc(move.x()), Trunc(move.y()));
        FWheelScrollRest = notched ? move - QPointF(whole) : QPointF();
        if (whole.isNull())
            return;
        int32_t x = FOrigin.X + whole.x(), y = FOrigin.Y + whole.y();
        ScrollViewTo(x, y);
    }
    // A drag of the hand goes on from where the wheel left the view: measured from the drag's start, the
    // next move of the mouse put the view back where the wheel had found it.
    if (FDragging) {
        FDragStart = CanvasPoint;
        FDragStartOrigin = FOrigin;
    }
    if (OnWheelMoved)
        OnWheelMoved();
}

void TZoomView::SetImageSize(int32_t Width, int32_t Height)
{
    FImageWidth = std::max(Width, 0);
    FImageHeight = std::max(Height, 0);
}

void TZoomView::ShowPicture(const QImage& Picture)
{
    FShown = Picture;
    SetImageSize(Picture.width(), Picture.height());
}

int32_t TZoomView::ImageWidth() const
{
    return ImageSizeOf ? std::max(ImageSizeOf().width(), 0) : FImageWidth;
}

int32_t TZoomView::ImageHeight() const
{
    return ImageSizeOf ? std::max(ImageSizeOf().height(), 0) : FImageHeight;
}

void TZoomView::SetState(int32_t Zoom, TPoint Origin)
{
    FZoom = std::clamp(Zoom, 1, FConfig.MaxZoom);
    FOrigin = Origin;
    LayOutScrollBars();
    UpdateScrollBars();
}

int32_t TZoomView::Clamped(int32_t Origin, int32_t ScaledSize, int32_t View) const
{
    if (ScaledSize < View)
        return (View - ScaledSize) / 2;
    const int32_t margin = FConfig.ScrollMargin;
    Origin = std::min(Origin, margin);
    if (Origin + ScaledSize + margin < View)
        Origin = View - ScaledSize - margin;
    return Origin;
}

void TZoomView::ZoomTo(int32_t Zoom, int32_t Cx, int32_t Cy)
{
    FZoom = std::clamp(Zoom, 1, FConfig.MaxZoom);
    LayOutScrollBars();
    const QSize view = ViewSize();
    int32_t x = view.width() / 2 - Cx, y = view.height() / 2 - Cy;
    ScrollViewTo(x, y);
    if (OnZoomChanged)
        OnZoomChanged();
    RenderAll();
    UpdateScrollBars();
    WriteZoomBox();
    if (OnZoomShown)
        OnZoomShown();
}

void TZoomView::ScrollViewTo(int32_t& X, int32_t& Y)
{
    if (!HasImage())
        return;
    const QImage& picture = FCanvas.Picture();
    const int32_t w = picture.width(), h = picture.height();
    const QSize view = ViewSize();
    X = Clamped(X, Scaled(ImageWidth(), FZoom), view.width());
    Y = Clamped(Y, Scaled(ImageHeight(), FZoom), view.height());
    const int32_t dx = X - FOrigin.X, dy = Y - FOrigin.Y;
    if (dx == 0 && dy == 0)
        return;
    ShiftPicture(dx, dy);
    FOrigin = {X, Y};
    // Only the strips that came into view are painted again.
    if (dy != 0)
        RenderRect(dy < 0 ? TRect{0, std::max(h + dy, 0), w, h} : TRect{0, 0, w, std::min(dy, h)});
    if (dx != 0)
        RenderRect(dx < 0 ? TRect{std::max(w + dx, 0), 0, w, h} : TRect{0, 0, std::min(dx, w), h});
    FCanvas.update();
    UpdateScrollBars();
    if (OnScrolled)
        OnScrolled();
}

void TZoomView::ShiftPicture(int32_t DX, int32_t DY)
{
    QImage& picture = FCanvas.Picture();
    const int32_t w = picture.width(), h = picture.height();
    const int32_t run = w - std::abs(DX);
    if (run <= 0 || std::abs(DY) >= h)
        return; // everything comes into view and is painted anew
    const int32_t from = std::max(-DX, 0), to = std::max(DX, 0);
    const auto moveRow = [&](int32_t y) {
        const uint32_t* source = reinterpret_cast<const uint32_t*>(picture.constScanLine(y - DY));
        uint32_t* target = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        std::memmove(target + to, source + from, size_t(run) * 4);
    };
    if (DY > 0)
        for (int32_t y = h - 1; y >= DY; --y)
            moveRow(y);
    else
        for (int32_t y = 0; y < h + DY; ++y)
            moveRow(y);
}

void TZoomView::WriteZoomBox()
{
    if (FZoomBox)
        FZoomBox->setEditText(QString("%1%").arg(FZoom));
}

int32_t TZoomView::ApplyZoomText()
{
    if (!FZoomBox)
        return FZoom;
    QString text = FZoomBox->currentText().trimmed();
    text.chop(1);
    bool ok = false;
    int32_t zoom = text.toInt(&ok);
    if (!ok) {
        WriteZoomBox();
        return FZoom;
    }
    zoom = std::clamp(zoom, 1, FConfig.MaxZoom);
    if (zoom != FZoom) {
        // The document point in the middle of the view stays there: the middle is measured at the
        // zoom shown and handed over at the new one.
        const QSize view = ViewSize();
        const int64_t cx = int64_t(view.width() / 2 - FOrigin.X) * zoom / FZoom;
        const int64_t cy = int64_t(view.height() / 2 - FOrigin.Y) * zoom / FZoom;
        ZoomTo(zoom, int32_t(cx), int32_t(cy));
    } else {
        // A typed zoom beyond the table that comes to the zoom shown reads as that zoom.
        WriteZoomBox();
    }
    return FZoom;
}

void TZoomView::ZoomBoxExit()
{
    if (!FZoomBox)
        return;
    const QString text = FZoomBox->currentText().trimmed();
    if (!text.endsWith('%'))
        FZoomBox->setEditText(text + "%");
    ApplyZoomText();
}

int32_t TZoomView::ZoomStep(int32_t Value, bool Up) const
{
    return NextStep(FConfig.Steps, Value, Up, FConfig.StepRule);
}

int32_t TZoomView::FitZoom() const
{
    // Measured on the whole canvas: a picture that fits needs no scroll bars.
    const QImage& picture = FCanvas.Picture();
    return FitZoomOf(FConfig.Fit, picture.width(), picture.height(), ImageWidth(), ImageHeight());
}

void TZoomView::Fit()
{
    FOrigin = {0, 0};
    // About the picture's middle: a picture exactly as large as the view then sits at (0, 0) instead
    // of being pushed a margin to the right and down.
    const int32_t zoom = FitZoom();
    if (FConfig.Fit == TFitRule::ActualSize) {
        FZoom = zoom;
        LayOutScrollBars();
        const QSize view = ViewSize();
        ZoomTo(zoom, view.width() / 2, view.height() / 2);
        return;
    }
    ZoomTo(zoom, Scaled(ImageWidth(), zoom) / 2, Scaled(ImageHeight(), zoom) / 2);
}

void TZoomView::ZoomAbout(int32_t Zoom, QPoint CanvasPoint)
{
    const int32_t zoom = std::clamp(Zoom, 1, FConfig.MaxZoom);
    const int32_t oldZoom = FZoom;
    // ZoomTo brings its point to the middle of the view at the new zoom, whose scroll bars may differ:
    // the point is given as that middle's distance from the picture point under the mouse.
    FZoom = zoom;
    LayOutScrollBars();
    const QSize view = ViewSize();
    const auto anchor = [&](int32_t Middle, int32_t At, int32_t Origin) {
        return Middle - At + Round(double(At - Origin) * zoom / oldZoom);
    };
    ZoomTo(zoom, anchor(view.width() / 2, CanvasPoint.x(), FOrigin.X),
           anchor(view.height() / 2, CanvasPoint.y(), FOrigin.Y));
}

bool TZoomView::ZoomAtPoint(TPoint ImagePoint, bool In)
{
    if (!Contains(ImagePoint))
        return false;
    const int32_t zoom = ZoomStep(FZoom, In);
    ZoomTo(zoom, Round(zoom * double(ImagePoint.X) / 100), Round(zoom * double(ImagePoint.Y) / 100));
    return true;
}

void TZoomView::ZoomStepAboutMiddle(bool In)
{
    if (!HasImage())
        return;
    const QImage& picture = FCanvas.Picture();
    const int32_t zoom = ZoomStep(FZoom, In);
    const int64_t middleX = int64_t(picture.width() / 2 - FOrigin.X) * zoom / FZoom;
    const int64_t middleY = int64_t(picture.height() / 2 - FOrigin.Y) * zoom / FZoom;
    ZoomTo(zoom, int32_t(middleX), int32_t(middleY));
}

void TZoomView::ClampOrigin()
{
    LayOutScrollBars();
    if (HasImage()) {
        const QSize view = ViewSize();
        FOrigin.X = Clamped(FOrigin.X, Scaled(ImageWidth(), FZoom), view.width());
        FOrigin.Y = Clamped(FOrigin.Y, Scaled(ImageHeight(), FZoom), view.height());
    }
    UpdateScrollBars();
}

QSize TZoomView::ViewSize() const
{
    const QImage& picture = FCanvas.Picture();
    const int32_t w = picture.width() - (FVertBar && !FVertBar->isHidden() ? FBarExtent : 0);
    const int32_t h = picture.height() - (FHorzBar && !FHorzBar->isHidden() ? FBarExtent : 0);
    return {std::max(w, 1), std::max(h, 1)};
}

void TZoomView::LayOutScrollBars()
{
    if (!FConfig.ScrollBars)
        return;
    const QImage& picture = FCanvas.Picture();
    const int32_t w = picture.width(), h = picture.height(), t = FBarExtent;
    bool horz = false, vert = false;
    if (HasImage()) {
        const int32_t scaledWidth = Scaled(ImageWidth(), FZoom), scaledHeight = Scaled(ImageHeight(), FZoom);
        // A picture smaller than the view is centred, one as large moves by the margin only.
        const auto scrolls = [&](int32_t Size, int32_t View) {
            return Size >= View && Size + 2 * FConfig.ScrollMargin > View;
        };
        // One bar takes room from the other axis, which may then need its bar too.
        for (int pass = 0; pass < 2; ++pass) {
            horz = scrolls(scaledWidth, w - (vert ? t : 0));
            vert = scrolls(scaledHeight, h - (horz ? t : 0));
        }
    }
    FHorzBar->setGeometry(0, h - t, std::max(w - (vert ? t : 0), 0), t);
    FVertBar->setGeometry(w - t, 0, t, std::max(h - (horz ? t : 0), 0));
    FBarCorner->setGeometry(w - t, h - t, t, t);
    FHorzBar->setVisible(horz);
    FVertBar->setVisible(vert);
    FBarCorner->setVisible(horz && vert);
}

void TZoomView::UpdateScrollBars()
{
    if (!FConfig.ScrollBars)
        return;
    const QSize view = ViewSize();
    const int32_t margin = FConfig.ScrollMargin;
    const auto update = [&](QScrollBar* Bar, int32_t Size, int32_t View, int32_t Origin) {
        const QSignalBlocker block(Bar);
        Bar->setRange(0, std::max(Scaled(Size, FZoom) + 2 * margin - View, 0));
        Bar->setPageStep(View);
        Bar->setValue(margin - Origin);
    };
    update(FHorzBar, ImageWidth(), view.width(), FOrigin.X);
    update(FVertBar, ImageHeight(), view.height(), FOrigin.Y);
}

void TZoomView::ScrollBarMoved()
{
    const int32_t margin = FConfig.ScrollMargin;
    int32_t x = FHorzBar->isHidden() ? FOrigin.X : margin - FHorzBar->value();
    int32_t y = FVertBar->isHidden() ? FOrigin.Y : margin - FVertBar->value();
    ScrollViewTo(x, y);
}

void TZoomView::RenderAll()
{
    const QImage& picture = FCanvas.Picture();
    RenderRect({0, 0, picture.width(), picture.height()});
    FCanvas.update();
}

void TZoomView::RenderRect(const TRect& CanvasRect)
{
    QImage& picture = FCanvas.Picture();
    const TRect rect = IntersectRect(CanvasRect, {0, 0, picture.width(), picture.height()});
    if (rect.IsEmpty())
        return;
    if (OnRender)
        OnRender(picture, rect);
    else
        DrawShown(picture, rect);
}

void TZoomView::DrawShown(QImage& Picture, const TRect& Rect) const
{
    FillOutside(Picture, Rect);
    const TRect area = IntersectRect(PictureArea(), Rect);
    if (FShown.isNull() || area.IsEmpty())
        return;
    const bool linear = FConfig.Sampling == TPictureSampling::Linear ||
                        (FConfig.Sampling == TPictureSampling::LinearUpTo100 && FZoom <= 100);
    const TRect whole = PictureArea();
    if (FConfig.Checkerboard && FShown.hasAlphaChannel())
        FillCheckerboard(Picture, area, whole.Left, whole.Top);
    QPainter painter(&Picture);
    painter.setClipRect(QRect(area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, linear);
    painter.drawImage(QRect(whole.Left, whole.Top, whole.Right - whole.Left, whole.Bottom - whole.Top),
                      FShown);
}

void TZoomView::RenderDirty(const TRect& ImageRect)
{
    if (ImageRect.IsEmpty())
        return;
    const auto view = [&](int32_t V, int32_t O) { return Scaled(V, FZoom) + O; };
    RenderRect({view(ImageRect.Left, FOrigin.X) - 1, view(ImageRect.Top, FOrigin.Y) - 1,
                view(ImageRect.Right, FOrigin.X) + 1, view(ImageRect.Bottom, FOrigin.Y) + 1});
    FCanvas.update();
}

TRect TZoomView::PictureArea() const
{
    if (!HasImage())
        return {};
    return {FOrigin.X, FOrigin.Y, FOrigin.X + Scaled(ImageWidth(), FZoom),
            FOrigin.Y + Scaled(ImageHeight(), FZoom)};
}

void TZoomView::FillOutside(QImage& Picture, const TRect& Rect) const
{
    const TRect drawn = IntersectRect(PictureArea(), Rect);
    WalkViewRows(Picture, Rect, drawn, 0x01010101u * FConfig.OutsideGrey, Rect.Top, Rect.Bottom,
                 [](int32_t, uint32_t*) {});
}

TPoint TZoomView::ImagePoint(QPoint CanvasPoint) const
{
    const auto image = [&](int32_t C, int32_t O) {
        const int64_t scaled = int64_t(C - O) * 100;
        switch (FConfig.Mapping) {
        case TPointMapping::Floor:
            return int32_t(FloorDiv(scaled, FZoom));
        case TPointMapping::TruncRound:
            return int32_t(scaled / FZoom);
        case TPointMapping::Nearest:
            break;
        }
        return Round(double(scaled) / FZoom);
    };
    return {image(CanvasPoint.x(), FOrigin.X), image(CanvasPoint.y(), FOrigin.Y)};
}

QPoint TZoomView::CanvasPoint(TPoint ImagePoint) const
{
    const auto canvas = [&](int32_t I, int32_t O) {
        if (FConfig.Mapping == TPointMapping::Floor)
            return Scaled(I, FZoom) + O;
        return Round(double(I) * FZoom / 100) + O;
    };
    return {canvas(ImagePoint.X, FOrigin.X), canvas(ImagePoint.Y, FOrigin.Y)};
}

bool TZoomView::Contains(TPoint ImagePoint) const
{
    return ImagePoint.X >= 0 && ImagePoint.Y >= 0 && ImagePoint.X < ImageWidth() &&
           ImagePoint.Y < ImageHeight();
}

void TZoomView::HandPress(QPoint CanvasPoint)
{
    if (!HasImage())
        return;
    FDragging = true;
    FDragStart = CanvasPoint;
    FDragStartOrigin = FOrigin;
}

void TZoomView::HandMove(QPoint CanvasPoint)
{
    if (!FDragging)
        return;
    int32_t x = FDragStartOrigin.X + CanvasPoint.x() - FDragStart.x();
    int32_t y = FDragStartOrigin.Y + CanvasPoint.y() - FDragStart.y();
    if (x != FOrigin.X || y != FOrigin.Y)
        ScrollViewTo(x, y);
}

void TZoomView::HandRelease(QPoint CanvasPoint)
{
    HandMove(CanvasPoint);
    FDragging = false;
}
