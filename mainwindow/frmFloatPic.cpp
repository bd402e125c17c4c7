// The oval vignette window.
#include "mainwindow/frmFloatPic.h"

#include "editors/frame/DialogButtons.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"

#include "image/Vignette.h"
#include "image/common.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{

// Zoom percentages from 1 to 100 that the view steps through; NextZoomStep asks the view for the
// neighbouring step, and the top entry equals MaxZoom.
constexpr std::array<int32_t, 14> VignetteZoomSteps = {1, 2, 3, 5, 7, 10, 13, 16, 20, 25, 33, 50, 75, 100};

// The picture never grows past 100 % and is always smaller than the view, so it stays centred and is
// never scrolled; the oval's corners map to the nearest pixel.
TZoomViewConfig VignetteViewConfig()
{
    TZoomViewConfig config;
    config.Fit = TFitRule::ActualSize;
    config.Steps = VignetteZoomSteps;
    config.StepRule = TBeyondTable::EntryBeforeLast;
    config.MaxZoom = 100;
    config.OutsideGrey = 96;
    config.Mapping = TPointMapping::Nearest;
    config.Sampling = TPictureSampling::Linear;
    return config;
}
// Handles are drawn 7 px square, and HitTest accepts a point up to HandleSize / 2 + 1 = 4 px from
// a handle's centre on each axis, which makes a 9 x 9 target.
constexpr int32_t HandleSize = 7;
// Upper bound on the feather in document pixels. The slider's top position gives
// FeatherOfPosition(1000) ≈ 1000.1, which Feather() holds at 1000.
constexpr double FeatherMax = 1000;

// The feather slider is quadratic: 333.3 steps give 111.1 pixels.
double FeatherOfPosition(int Position)
{
    // Example: position 500 gives t ≈ 1.5002, so the feather is 111.1 * 2.2505 ≈ 250.0; position 0
    // gives 0.
    const double t = Position / 333.3;
    return 111.1 * t * t;
}

int PositionOfFeather(double Feather)
{
    // Inverse of FeatherOfPosition: feather 250 gives 333.3 * sqrt(2.2502) ≈ 500.0, so position
    // 500. It expects a feather that is not negative, which Feather() ensures.
    return Round(333.3 * std::sqrt(Feather / 111.1));
}

// Holds a typed value within Low .. High; what is not a number counts as Low.
double Within(double Value, double Low, double High)
{
    // The NaN test comes first because std::clamp passes NaN through unchanged, since every
    // comparison with it is false.
    return std::isnan(Value) ? Low : std::clamp(Value, Low, High);
}

// Each entry pairs an object name set in the constructor with its two captions. btnHideSelection
// appears twice, once for its text and once, marked Hint, for its hint.
const TNamedCaption VignetteCaptions[] = {
    {"", {"ขอบภาพจาง", "Vignette Filter"}},
    {"Label1", {"ความนุ่มของขอบ", "Feather"}},
    {"Label2", {"ความทึบ", "Opacity"}},
    {"Label3", {"สี", "Color"}},
    {"RzColorEdit1", {"สีรอบวงรี", "The colour around the oval"}, TCaptionTarget::Hint},
    {"btnZoomin", {"ขยาย", "Zoom In"}},
    {"BtnZoomOut", {"ย่อ", "Zoom Out"}},
    {"btnHideSelection", {"ซ่อนกรอบ", "Hide Selection"}},
    {"btnHideSelection", {"กดค้างไว้เพื่อซ่อนกรอบวงรี", "Hold to hide the oval"}, TCaptionTarget::Hint},
    {"BitBtn1", Captions::Ok},
    {"BitBtn2", Captions::Cancel},
};

} // namespace

// The view: the picture centred at the window's zoom, the oval and its eight handles over it.
class TVignetteView : public TCanvas
{
  public:
    // Mouse and resize events go to the owner: a press starts a drag, a move either drags or
    // updates the cursor, a release ends the drag, and a resize refits the picture.
    explicit TVignetteView(TFrmFloatpicture* Owner) : TCanvas(Owner), FOwner(Owner)
    {
        setObjectName("ImageEnView1");
        setMinimumSize(200, 200);
        OnMousePress = [this](QMouseEvent* Event) { FOwner->ViewMouseDown(Event->position().toPoint()); };
        OnMouseMove = [this](QMouseEvent* Event) { MouseMoved(Event); };
        OnMouseRelease = [this](QMouseEvent*) { FOwner->ImageEnView1MouseUp(); };
        OnResize = [this] { FOwner->ViewResized(); };
    }

    // 0 outside, 1 the oval's rectangle, 2 .. 9 the handles, checked first.
    int32_t HitTest(QPoint P) const
    {
        // With the oval hidden or no picture shown, nothing can be hit, so no drag can start.
        if (FOwner->FrameHidden() || FOwner->Shown().isNull())
            return 0;
        const QRect r = FOwner->FrameInView();
        const std::array<QPoint, 8> centres = HandleCentres(r);
        // Handles are tested before the rectangle so that a handle on the oval's edge wins. Their
        // order gives codes 2 .. 9: TL, TC, TR, CL, CR, BL, BC, BR. A point 3 px right of the
        // top-left corner returns 2.
        for (size_t i = 0; i < centres.size(); ++i)
            if (std::abs(P.x() - centres[i].x()) <= HandleSize / 2 + 1 &&
                std::abs(P.y() - centres[i].y()) <= HandleSize / 2 + 1)
                return int32_t(i) + 2;
        return r.contains(P) ? 1 : 0;
    }

    static std::array<QPoint, 8> HandleCentres(const QRect& R)
    {
        // Right and bottom are left + width and top + height, one past QRect::right(), so the
        // handles sit on the edges that FrameInView built from FFrameRect.Right and Bottom.
        const int left = R.left(), top = R.top(), right = R.left() + R.width(), bottom = R.top() + R.height();
        const int midX = (left + right) / 2, midY = (top + bottom) / 2;
        return {QPoint(left, top),   QPoint(midX, top),    QPoint(right, top),   QPoint(left, midY),
                QPoint(right, midY), QPoint(left, bottom), QPoint(midX, bottom), QPoint(right, bottom)};
    }

  protected:
    void paintEvent(QPaintEvent* Event) override
    {
        // The picture is painted first; the oval and handles are drawn over it.
        TCanvas::paintEvent(Event);
        if (FOwner->FrameHidden() || FOwner->Shown().isNull())
            return;
        QPainter painter(this);
        const QRect r = FOwner->FrameInView();
        // A dotted line that shows on light and dark alike.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(Qt::white, 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(r);
        // Handles use a solid pen. A width of HandleSize - 1 with a 1 px pen covers HandleSize
        // pixels, centred on each handle point.
        painter.setPen(QPen(Qt::white, 1));
        for (const QPoint& c : HandleCentres(r))
            painter.drawRect(c.x() - HandleSize / 2, c.y() - HandleSize / 2, HandleSize - 1, HandleSize - 1);
    }

  private:
    void MouseMoved(QMouseEvent* Event)
    {
        // While the left button is down, movement drags, and the cursor chosen before the press
        // stays.
        if (Event->buttons() & Qt::LeftButton) {
            FOwner->ImageEnView1MouseMove(Event->position().toPoint());
            return;
        }
        // Indexed by HitTest: 0 arrow, 1 move, then one cursor per handle in TL, TC, TR, CL, CR,
        // BL, BC, BR order, so opposite corners share a diagonal shape.
        static const Qt::CursorShape shapes[10] = {
            Qt::ArrowCursor,     Qt::SizeAllCursor,  Qt::SizeFDiagCursor, Qt::SizeVerCursor,
            Qt::SizeBDiagCursor, Qt::SizeHorCursor,  Qt::SizeHorCursor,   Qt::SizeBDiagCursor,
            Qt::SizeVerCursor,   Qt::SizeFDiagCursor};
        setCursor(shapes[HitTest(Event->position().toPoint())]);
    }

    // The dialog that holds the frame, zoom and picture; every paint and hit test reads them from
    // it.
    TFrmFloatpicture* FOwner;
};

TFrmFloatpicture::TFrmFloatpicture(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("FrmFloatpicture");
    setMinimumSize(640, 480);
    auto* main = new QHBoxLayout(this);
    VignetteView = new TVignetteView(this);
    // FView maps between picture pixels and canvas points. FrameInView, ImagePoint and the zoom
    // all go through it.
    FView = std::make_unique<TZoomView>(*VignetteView, VignetteViewConfig());
    // Zooming with the wheel bypasses SetZoom, so the buttons' enabled state is refreshed here.
    FView->OnWheelMoved = [this] { UpdateZoomButtons(); };
    main->addWidget(VignetteView, 1);
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    panel->setFixedWidth(230);
    main->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    auto* grid = new QGridLayout;
    column->addLayout(grid);

    FLabel1 = new QLabel(panel);
    FLabel1->setObjectName("Label1");
    trbfeather = new QSlider(Qt::Horizontal, panel);
    trbfeather->setObjectName("trbfeather");
    // The slider is quadratic over 0 .. 1000 (see FeatherOfPosition); the edit shows the feather
    // in document pixels.
    trbfeather->setRange(0, 1000);
    trbfeather->setValue(500);
    edtfeather = new TNumEdit(panel);
    edtfeather->setObjectName("edtfeather");
    edtfeather->setText("125.0");
    FLabel2 = new QLabel(panel);
    FLabel2->setObjectName("Label2");
    trbOpa = new QSlider(Qt::Horizontal, panel);
    trbOpa->setObjectName("trbOpa");
    trbOpa->setRange(0, 100);
    trbOpa->setValue(100);
    edtOpa = new TNumEdit(panel);
    edtOpa->setObjectName("edtOpa");
    edtOpa->SetValue(100);
    FLabel3 = new QLabel(panel);
    FLabel3->setObjectName("Label3");
    RzColorEdit1 = new QToolButton(panel);
    RzColorEdit1->setObjectName("RzColorEdit1");
    RzColorEdit1->setMinimumSize(64, 22);
    grid->addWidget(FLabel1, 0, 0, 1, 2);
    grid->addWidget(trbfeather, 1, 0);
    grid->addWidget(edtfeather, 1, 1);
    grid->addWidget(FLabel2, 2, 0, 1, 2);
    grid->addWidget(trbOpa, 3, 0);
    grid->addWidget(edtOpa, 3, 1);
    grid->addWidget(FLabel3, 4, 0);
    grid->addWidget(RzColorEdit1, 4, 1);

    btnZoomin = new QPushButton(panel);
    btnZoomin->setObjectName("btnZoomin");
    BtnZoomOut = new QPushButton(panel);
    BtnZoomOut->setObjectName("BtnZoomOut");
    btnHideSelection = new QPushButton(panel);
    btnHideSelection->setObjectName("btnHideSelection");
    BitBtn1 = new QPushButton(panel);
    BitBtn1->setObjectName("BitBtn1");
    // Only OK is a default button, so Enter in an edit accepts the dialog; done() then applies
    // what was typed.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(panel);
    BitBtn2->setObjectName("BitBtn2");
    for (QPushButton* button : {btnZoomin, BtnZoomOut, btnHideSelection, BitBtn2})
        button->setAutoDefault(false);
    column->addSpacing(8);
    column->addWidget(btnZoomin);
    column->addWidget(BtnZoomOut);
    column->addWidget(btnHideSelection);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    column->addLayout(buttons);

    // During a drag, valueChanged only updates the edit, because trbfeatherChange skips the
    // rebuild while the slider is down. The rebuild runs once on release.
    connect(trbfeather, &QSlider::valueChanged, this, &TFrmFloatpicture::trbfeatherChange);
    connect(trbfeather, &QSlider::sliderReleased, this, &TFrmFloatpicture::RebuildPreview);
    connect(edtfeather, &QLineEdit::editingFinished, this, &TFrmFloatpicture::edtfeatherExit);
    connect(trbOpa, &QSlider::valueChanged, this, &TFrmFloatpicture::trbOpaChange);
    connect(trbOpa, &QSlider::sliderReleased, this, &TFrmFloatpicture::RebuildPreview);
    connect(edtOpa, &QLineEdit::editingFinished, this, &TFrmFloatpicture::edtOpaExit);
    connect(RzColorEdit1, &QToolButton::clicked, this, &TFrmFloatpicture::ChooseColor);
    connect(btnZoomin, &QPushButton::clicked, this, [this] { SetZoom(NextZoomStep(Zoom(), true)); });
    connect(BtnZoomOut, &QPushButton::clicked, this, [this] { SetZoom(NextZoomStep(Zoom(), false)); });
    // The oval is hidden only while the button is held down; releasing it shows the oval again.
    connect(btnHideSelection, &QPushButton::pressed, this, [this] {
        FFrameHidden = true;
        VignetteView->update();
    });
    connect(btnHideSelection, &QPushButton::released, this, [this] {
        FFrameHidden = false;
        VignetteView->update();
    });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Paints the colour button and sets FColor before the first preview.
    SetColor(0);
    ApplyLanguage();
}

TFrmFloatpicture::~TFrmFloatpicture() = default;

void TFrmFloatpicture::ApplyLanguage()
{
    ApplyNamedCaptions(*this, VignetteCaptions);
}

// ---- Values ---------------------------------------------------------------------------------------

double TFrmFloatpicture::Feather() const
{
    // A typed feather is held within 0 .. FeatherMax, and a non-number counts as 0.
    return Within(edtfeather->Value(), 0, FeatherMax);
}

double TFrmFloatpicture::Opacity() const
{
    return Within(edtOpa->Value(), 0, 100);
}

TVignetteParams TFrmFloatpicture::Params() const
{
    // The frame is in shown-picture pixels until ApplyVignetteToLayer rescales it.
    return {FFrameRect, FColor, Opacity(), Feather()};
}

void TFrmFloatpicture::SetColor(TColor Color)
{
    FColor = Color;
    RzColorEdit1->setStyleSheet(QString("background-color: rgb(%1, %2, %3)")
                                    .arg(GetRValue(Color))
                                    .arg(GetGValue(Color))
                                    .arg(GetBValue(Color)));
}

void TFrmFloatpicture::ChooseColor()
{
    // The dialog starts from the current colour; an invalid result leaves the colour and preview
    // unchanged.
    const QColor chosen = AskColor(this, QColor(GetRValue(FColor), GetGValue(FColor), GetBValue(FColor)),
                                   Caption({"สี", "Color"}));
    if (!chosen.isValid())
        return;
    SetColor(RGBColor(Byte(chosen.red()), Byte(chosen.green()), Byte(chosen.blue())));
    // The mask does not depend on the colour, so only the blend is redone, not the mask.
    RenderPreview();
}

void TFrmFloatpicture::trbfeatherChange(int Position)
{
    // The edit shows the slider's feather to one decimal. Keyboard and click changes also rebuild
    // here, while a drag waits for sliderReleased.
    edtfeather->setText(QString::number(FeatherOfPosition(Position), 'f', 1));
    if (!trbfeather->isSliderDown())
        RebuildPreview();
}

void TFrmFloatpicture::edtfeatherExit()
{
    // A feather outside 0 .. 1000 (or no number) is held at the nearer end, so the slider's square root
    // never sees a negative value.
    const double feather = Feather();
    edtfeather->setText(QString::number(feather, 'f', 1));
    {
        // Blocking stops trbfeatherChange from overwriting the typed value with the slider's
        // rounded one. Typed 100.0 maps to position 316, which would show 99.9, and the preview
        // would also be rebuilt twice.
        const QSignalBlocker quiet(trbfeather);
        trbfeather->setValue(PositionOfFeather(feather));
    }
    RebuildPreview();
}

void TFrmFloatpicture::trbOpaChange(int Position)
{
    edtOpa->SetValue(Position);
    if (!trbOpa->isSliderDown())
        RebuildPreview();
}

void TFrmFloatpicture::edtOpaExit()
{
    // The opacity is rounded to a whole percent because the slider holds integers.
    const int opacity = Round(Opacity());
    edtOpa->SetValue(opacity);
    {
        const QSignalBlocker quiet(trbOpa);
        trbOpa->setValue(opacity);
    }
    RebuildPreview();
}

// ---- Picture and view -----------------------------------------------------------------------------

void TFrmFloatpicture::SetSourcePicture(const QImage* Picture)
{
    // The picture is borrowed and its size cached; the fit happens in showEvent or ViewResized,
    // once the view has its size.
    FSourcePicture = Picture;
    FSourceWidth = Picture ? Picture->width() : 0;
    FSourceHeight = Picture ? Picture->height() : 0;
    FFitted = QImage();
    FShown = QImage();
    ShowShown();
}

void TFrmFloatpicture::ReleaseSourcePicture()
{
    FSourcePicture = nullptr;
    FFitted = QImage();
    FShown = QImage();
    ShowShown();
}

void TFrmFloatpicture::ShowShown()
{
    // Shows the picture, keeps the origin within range for its size, then repaints.
    FView->ShowPicture(FShown);
    FView->ClampOrigin();
    FView->RenderAll();
}

void TFrmFloatpicture::FitPicture()
{
    // Without a picture or with an empty size, FFitted and FShown stay as they are.
    if (!FSourcePicture || FSourceWidth <= 0 || FSourceHeight <= 0)
        return;
    const QSize view = VignetteView->size();
    // Fits into 95 % of the view, height first. A 4000 x 3000 source in an 800 x 600 view gives
    // 760 x 570. A 3000 x 1000 source would be 1710 wide, over 760, so it becomes 760 x 253.
    int32_t h = Round(0.95 * view.height());
    int32_t w = Round(h * double(FSourceWidth) / FSourceHeight);
    if (w > 0.95 * view.width()) {
        w = Round(0.95 * view.width());
        h = Round(w * double(FSourceHeight) / FSourceWidth);
    }
    // A very small view still gives a picture of at least 1 x 1.
    w = std::max(w, 1);
    h = std::max(h, 1);
    // RGB32 gives RenderPreview 4 bytes per pixel. On little-endian machines these lie in memory
    // as blue, green, red, then the unused byte.
    FFitted = FSourcePicture->convertToFormat(QImage::Format_RGB32)
                  .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FShown = FFitted;
    // A placeholder mask with a VignetteMargin border on each side, so FPreviewMask exists as soon
    // as a picture is fitted; BuildPreviewMask replaces it.
    FPreviewMask = std::make_unique<TKIVSelect>(TKIVSelect::CreateWithOrigin(
        w + 2 * VignetteMargin, h + 2 * VignetteMargin, -VignetteMargin, -VignetteMargin, false));
    ShowShown();
}

void TFrmFloatpicture::ViewResized()
{
    // The canvas is new: it is painted again whatever follows.
    if (!isVisible() || !FSourcePicture || FShown.isNull() || FDragKind != 0) {
        ShowShown();
        return;
    }
    const int32_t oldWidth = FShown.width(), oldHeight = FShown.height();
    FitPicture();
    if (FShown.width() == oldWidth && FShown.height() == oldHeight)
        return;
    // The frame scales with the picture. Going from 760 x 570 to 950 x 713 gives sx = 1.25, so a
    // right edge at 759 moves to 949.
    const double sx = double(FShown.width()) / oldWidth, sy = double(FShown.height()) / oldHeight;
    FFrameRect = {Round(FFrameRect.Left * sx), Round(FFrameRect.Top * sy), Round(FFrameRect.Right * sx),
                  Round(FFrameRect.Bottom * sy)};
    RebuildPreview();
}

QPoint TFrmFloatpicture::PictureOffset() const
{
    return {FView->Origin().X, FView->Origin().Y};
}

QRect TFrmFloatpicture::FrameInView() const
{
    // Both corners go through the view's mapping, and the size is their difference, so the
    // rectangle ends where FFrameRect.Right and Bottom map.
    const QPoint topLeft = FView->CanvasPoint({FFrameRect.Left, FFrameRect.Top});
    const QPoint bottomRight = FView->CanvasPoint({FFrameRect.Right, FFrameRect.Bottom});
    return {topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())};
}

int32_t TFrmFloatpicture::Zoom() const
{
    return FView->Zoom();
}

int32_t TFrmFloatpicture::NextZoomStep(int32_t Zoom, bool In) const
{
    return FView->ZoomStep(Zoom, In);
}

void TFrmFloatpicture::SetZoom(int32_t Zoom)
{
    // The zoom is held within 1 .. 100. The last two arguments are half the picture's size at the
    // new zoom; 760 px wide at 50 % gives 190.
    const int32_t zoom = std::clamp(Zoom, 1, 100);
    FView->ZoomTo(zoom, FShown.width() * zoom / 200, FShown.height() * zoom / 200);
    UpdateZoomButtons();
}

void TFrmFloatpicture::UpdateZoomButtons()
{
    btnZoomin->setEnabled(Zoom() < 100);
    BtnZoomOut->setEnabled(Zoom() > 1);
}

void TFrmFloatpicture::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    QDialog::showEvent(Event);
    // The view has its size only once the window is laid out.
    layout()->activate();
    // Each opening starts at 100 % with a default-constructed origin.
    FView->SetState(100, {});
    FitPicture();
    // The oval starts 1 px inside each edge of the shown picture: 760 x 570 gives {1, 1, 759,
    // 569}.
    FFrameRect = {1, 1, FShown.width() - 1, FShown.height() - 1};
    FDragKind = 0;
    RebuildPreview();
    UpdateZoomButtons();
}

void TFrmFloatpicture::done(int Result)
{
    // The values typed last count, also when OK is pressed with Enter from an edit.
    if (Result == QDialog::Accepted) {
        if (edtfeather->hasFocus())
            edtfeatherExit();
        if (edtOpa->hasFocus())
            edtOpaExit();
    }
    // The mask is freed on close; the next showEvent fits the picture and builds a new one.
    FPreviewMask.reset();
    QDialog::done(Result);
}

// ---- Preview --------------------------------------------------------------------------------------

void TFrmFloatpicture::BuildPreviewMask()
{
    if (FFitted.isNull())
        return;
    // Opacity 0 .. 100 becomes c in 0 .. 255, then (255 * c) >> 8. Opacity 100 gives 254 and
    // opacity 50 gives 126.
    const int32_t c = Trunc(Opacity() * 2.55);
    const Byte outside = Byte((255 * c) >> 8);
    // The feather is given in document pixels; the shown picture is smaller.
    const double feather = Feather() * (FFitted.width() + 2 * VignetteMargin) / std::max(FSourceWidth, 1);
    FPreviewMask = std::make_unique<TKIVSelect>(
        BuildVignetteMask(FFitted.width(), FFitted.height(), FFrameRect, outside, feather));
}

void TFrmFloatpicture::RenderPreview()
{
    if (FFitted.isNull() || !FPreviewMask)
        return;
    // Each render starts from the plain fitted picture, so repeated renders never darken it twice.
    FShown = FFitted.copy();
    const TChannel& coverage = *FPreviewMask->FCoverage;
    const int32_t k[3] = {GetBValue(FColor), GetGValue(FColor), GetRValue(FColor)};
    for (int32_t y = 0; y < FShown.height(); ++y) {
        Byte* row = FShown.scanLine(y);
        const Byte* mask = coverage.RowAt(y, 0);
        for (int32_t x = 0; x < FShown.width(); ++x) {
            const int32_t f = mask[x];
            // Coverage 0 marks pixels the vignette leaves as they are.
            if (f == 0)
                continue;
            Byte* pixel = row + 4 * x;
            for (int c = 0; c < 3; ++c)
                pixel[c] = Byte((pixel[c] * (255 - f) + k[c] * f) >> 8);
        }
    }
    ShowShown();
}

void TFrmFloatpicture::RebuildPreview()
{
    // The mask is built before the render, since RenderPreview only reads the current mask.
    BuildPreviewMask();
    RenderPreview();
}

// ---- Dragging -------------------------------------------------------------------------------------

void TFrmFloatpicture::ViewMouseDown(QPoint Position)
{
    // Code 0 makes the following moves do nothing, through the switch's default case.
    FDragKind = Byte(VignetteView->HitTest(Position));
    if (FDragKind == 1)
        FGrab = Position - FrameInView().topLeft();
}

void TFrmFloatpicture::ImageEnView1MouseMove(QPoint Position)
{
    const TPoint p = FView->ImagePoint(Position);
    const int32_t x = p.X, y = p.Y;
    TRect& r = FFrameRect;
    // Each edge keeps at least 10 picture pixels from the opposite one. With Right = 300, dragging
    // the left handle to x = 295 stops at 290.
    const auto left = [&] { r.Left = std::min(x, r.Right - 10); };
    const auto top = [&] { r.Top = std::min(y, r.Bottom - 10); };
    const auto right = [&] { r.Right = std::max(x, r.Left + 10); };
    const auto bottom = [&] { r.Bottom = std::max(y, r.Top + 10); };
    switch (FDragKind) {
    // A move shifts all four edges by the same amount, so the size stays fixed.
    case 1: {
        const TPoint corner = FView->ImagePoint(Position - FGrab);
        const int32_t newLeft = corner.X, newTop = corner.Y;
        r.Right += newLeft - r.Left;
        r.Bottom += newTop - r.Top;
        r.Left = newLeft;
        r.Top = newTop;
        break;
    }
    case 2:
        left();
        top();
        break;
    case 3:
        top();
        break;
    case 4:
        right();
        top();
        break;
    case 5:
        left();
        break;
    case 6:
        right();
        break;
    case 7:
        left();
        bottom();
        break;
    case 8:
        bottom();
        break;
    case 9:
        right();
        bottom();
        break;
    default:
        return;
    }
    // Only the outline is repainted during a drag; the preview is rebuilt on release.
    VignetteView->update();
}

void TFrmFloatpicture::ImageEnView1MouseUp()
{
    // Any press that hit the oval rebuilds, even a click with no movement.
    if (FDragKind != 0)
        RebuildPreview();
    FDragKind = 0;
}

// ---- The document ---------------------------------------------------------------------------------

void TFrmFloatpicture::ApplyVignetteToLayer(TKIVLayer& Layer)
{
    // Pending events are handled before and after the long pass over the layer.
    QApplication::processEvents();
    // One scale, taken from the widths, is used for both axes. A 4000 px layer over 760 shown
    // pixels gives s ≈ 5.263, so a right edge at 759 becomes 3995.
    const double s = double(Layer.FWidth) / std::max(FFitted.width(), 1);
    FFrameRect = {Round(s * FFrameRect.Left), Round(s * FFrameRect.Top), Round(s * FFrameRect.Right),
                  Round(s * FFrameRect.Bottom)};
    ApplyOvalVignette(Layer, Params(), ProgressStep);
    QApplication::processEvents();
}
