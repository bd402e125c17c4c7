// The batch's before/after retouch view.
#include "batch/frmImageViewer.h"

#include "engine/RetouchOptions.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace
{

constexpr TCaptionPair PreviewCaption = {"ดูตัวอย่าง", "Preview"};
const TNamedCaption ViewerCaptions[] = {
    {"lblBefore", {"ก่อน", "Before"}},
    {"lblAfter", {"หลัง", "After"}},
    {"btnPrevious", {"ก่อนหน้า", "Previous"}},
    {"btnNext", {"ถัดไป", "Next"}},
    {"btnZoomin", {"ขยาย", "Zoom in"}, TCaptionTarget::Hint},
    {"btnzoomOut", {"ย่อ", "Zoom out"}, TCaptionTarget::Hint},
    {"btnFineSkin", {"ผิวละเอียด", "Fine Skin"}},
    {"btnMediumSkin", {"ผิวปานกลาง", "Medium Skin"}},
    {"lblSkinMultiplier", {"ตัวคูณขนาดผิว", "Skin size multiplier"}},
    {"lblSmoothness", {"ความเรียบ", "Smoothness"}},
    {"grpLight", {"การกระจายแสง", "Diffuse"}},
    {"rbtnSoftlight", {"นุ่ม", "Soft"}},
    {"rbtnNormallight", {"ปานกลาง", "Medium"}},
    {"RbtnHardLight", {"แข็ง", "Hard"}},
    {"grpSkinType", {"ลักษณะผิวที่ปรับแต่ง", "Retouched Skin Types"}},
    {"rbtnNatural", {"ธรรมชาติ", "Natural"}},
    {"rbtnSmooth", {"เรียบ", "Smooth"}},
    {"rbtnTexture", {"มีผิวสัมผัส", "Texture"}},
    {"chkUseHighcontrast", {"เพิ่มความคมของผิว", "Enhance skin sharpness"}},
    {"BitBtn1", Captions::Ok},
    {"BitBtn2", Captions::Cancel},
};

constexpr int32_t ViewWidth = 361, ViewHeight = 410;

// The picture is never dragged past its edges, and a step down from above the table lands on the entry
// before the last.
TZoomViewConfig PreviewViewConfig()
{
    TZoomViewConfig config;
    config.Fit = TFitRule::NinetyPercentOfWidth;
    config.StepRule = TBeyondTable::EntryBeforeLast;
    return config;
}

void Blank(QImage& Image)
{
    // Mid-grey used for the empty views, for the background behind the error message, and under
    // the picture before each retouched render is painted.
    Image.fill(QColor(128, 128, 128));
}

// A lowered panel around a view of the preview's size.
QFrame* ViewPanel(QWidget* Parent, TCanvas* View)
{
    auto* panel = new QFrame(Parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* layout = new QVBoxLayout(panel);
    // Margins equal to the frame width keep the canvas just inside the sunken border.
    layout->setContentsMargins(panel->frameWidth(), panel->frameWidth(), panel->frameWidth(),
                               panel->frameWidth());
    // A fixed size keeps the canvas from following the layout; RenderAfter builds its buffers at
    // exactly ViewWidth by ViewHeight and relies on that.
    View->setFixedSize(ViewWidth, ViewHeight);
    layout->addWidget(View);
    return panel;
}

} // namespace

// Lays the dialog out in four grid rows (header with navigation and zoom, the two views, the
// retouch controls, then progress and OK/Cancel), then wires the zoom view, the load timer and the
// commands.
TImageViewDlg::TImageViewDlg(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("ImageViewDlg");
    auto* grid = new QGridLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(Named(new QLabel(this), "lblBefore"));
    top->addStretch(1);
    btnPrevious = Named(new QPushButton(this), "btnPrevious");
    btnNext = Named(new QPushButton(this), "btnNext");
    cmbZoom = Named(new QComboBox(this), "cmbZoom");
    cmbZoom->setEditable(true);
    // Presets only; the box is editable, so typed values go through cmbZoomExit and ApplyZoomText.
    cmbZoom->addItems({"150%", "100%", "75%", "66%", "50%", "25%", "20%"});
    cmbZoom->setEditText("100%");
    btnZoomin = Named(new QPushButton("+", this), "btnZoomin");
    btnzoomOut = Named(new QPushButton("-", this), "btnzoomOut");
    for (QWidget* w : std::initializer_list<QWidget*>{btnPrevious, btnNext, cmbZoom, btnZoomin, btnzoomOut})
        top->addWidget(w);
    top->addStretch(1);
    auto* after = Named(new QLabel(this), "lblAfter");
    after->setAlignment(Qt::AlignRight);
    top->addWidget(after);
    grid->addLayout(top, 0, 0, 1, 2);
    // Only ImOriginal is handed to the zoom view (see below); ImPreview is filled by
    // CopyBeforeToAfter and RenderAfter.
    ImOriginal = Named(new TCanvas(this), "ImOriginal");
    ImPreview = Named(new TCanvas(this), "ImPreview");
    for (TCanvas* view : {ImOriginal, ImPreview}) {
        // At its size from the start, so that a file loaded before the window shows has room.
        view->Picture() = QImage(ViewWidth, ViewHeight, QImage::Format_RGB32);
        view->setCursor(Qt::OpenHandCursor);
        // Both canvases send their mouse events to the same handlers, so dragging either side pans
        // the one shared view.
        view->OnMousePress = [this](QMouseEvent* Event) { ViewMousePress(Event); };
        view->OnMouseMove = [this](QMouseEvent* Event) { ViewMouseMove(Event); };
        view->OnMouseRelease = [this](QMouseEvent* Event) { ViewMouseRelease(Event); };
    }
    grid->addWidget(ViewPanel(this, ImOriginal), 1, 0);
    grid->addWidget(ViewPanel(this, ImPreview), 1, 1);
    // The zoom view owns the zoom and origin; Zoom() and Origin() only read them from here.
    FView = std::make_unique<TZoomView>(*ImOriginal, PreviewViewConfig());
    FView->SetZoomBox(cmbZoom);
    FView->OnRender = [this](QImage& Picture, const TRect& Rect) {
        // Paints the requested rectangle of the engine's document into the before canvas at the
        // view's current zoom and origin.
        FEngine->PaintDocument(Picture, nullptr, FView->Zoom(), FView->Origin(), Rect, false, true, vmWorking,
                               false);
    };
    // The checker pattern is rebuilt for every new zoom, as LoadAndProcess and RenderBefore also
    // do.
    FView->OnZoomChanged = [this] { FEngine->BuildCheckerPattern(FView->Zoom()); };
    // While the picture is dragged the after side shows the before side; it is made again at the release.
    FView->OnScrolled = [this] { CopyBeforeToAfter(); };
    // The after side follows the wheel as it follows the zoom buttons, and its own wheel moves both.
    FView->OnWheelMoved = [this] { RenderAfter(); };
    // The after canvas is not the zoom view's own, so its wheel events are forwarded to FView at
    // the same position; both canvases have the same size and show the same region.
    ImPreview->OnWheel = [this](QWheelEvent* Event) {
        Event->accept();
        RunCommand(
            this, "Scroll",
            [&] {
                FView->Wheel(Event->position().toPoint(), Event->angleDelta(), Event->pixelDelta(),
                             Event->modifiers());
            },
            QuietCommand);
    };

    auto* bottom = new QGridLayout();
    btnFineSkin = Named(new QToolButton(this), "btnFineSkin");
    btnMediumSkin = Named(new QToolButton(this), "btnMediumSkin");
    // The exclusive group keeps exactly one of fine and medium skin checked, medium by default.
    auto* skins = new QButtonGroup(this);
    for (QToolButton* b : {btnFineSkin, btnMediumSkin}) {
        b->setCheckable(true);
        skins->addButton(b);
    }
    btnMediumSkin->setChecked(true);
    bottom->addWidget(btnFineSkin, 0, 0);
    bottom->addWidget(btnMediumSkin, 1, 0);
    // Skin multiplier runs from 50 to 250, starting at 100; smoothness runs from 5 to 30, starting
    // at 15.
    trbSkinMultiplier = MakeSlider(this, "trbSkinMultiplier", 50, 250, 100);
    edtSkinMultiplier = Named(new TNumEdit(this), "edtSkinMultiplier");
    trbSmoothness = MakeSlider(this, "trbSmoothness", 5, 30, 15);
    edtSmoothness = Named(new TNumEdit(this), "edtSmoothness");
    bottom->addWidget(Named(new QLabel(this), "lblSkinMultiplier"), 0, 1);
    bottom->addWidget(SliderRow(this, nullptr, trbSkinMultiplier, edtSkinMultiplier), 0, 2);
    bottom->addWidget(Named(new QLabel(this), "lblSmoothness"), 1, 1);
    bottom->addWidget(SliderRow(this, nullptr, trbSmoothness, edtSmoothness), 1, 2);
    auto* light = Named(new QGroupBox(this), "grpLight");
    auto* lightRow = new QVBoxLayout(light);
    rbtnSoftlight = Named(new QRadioButton(light), "rbtnSoftlight");
    rbtnNormallight = Named(new QRadioButton(light), "rbtnNormallight");
    RbtnHardLight = Named(new QRadioButton(light), "RbtnHardLight");
    for (QRadioButton* r : {rbtnSoftlight, rbtnNormallight, RbtnHardLight})
        lightRow->addWidget(r);
    auto* types = Named(new QGroupBox(this), "grpSkinType");
    auto* typeRow = new QVBoxLayout(types);
    rbtnNatural = Named(new QRadioButton(types), "rbtnNatural");
    rbtnSmooth = Named(new QRadioButton(types), "rbtnSmooth");
    rbtnTexture = Named(new QRadioButton(types), "rbtnTexture");
    for (QRadioButton* r : {rbtnNatural, rbtnSmooth, rbtnTexture})
        typeRow->addWidget(r);
    auto* contrast = Named(new QGroupBox(this), "GrpHighContrast");
    auto* contrastRow = new QVBoxLayout(contrast);
    chkUseHighcontrast = Named(new QCheckBox(contrast), "chkUseHighcontrast");
    // Opacity slider from 1 to 255, starting at 75; ShowParams shows its value in the box as a
    // percentage of 255.
    trbHighContrast = MakeSlider(contrast, "trbHighContrast", 1, 255, 75);
    edtHighContrast = Named(new TNumEdit(contrast), "edtHighContrast");
    contrastRow->addWidget(chkUseHighcontrast);
    contrastRow->addWidget(SliderRow(contrast, nullptr, trbHighContrast, edtHighContrast));
    // The groups go below the sliders: beside them, under two views' width, they squashed the sliders
    // to their handles and clipped the multiplier's value.
    auto* groups = new QHBoxLayout();
    groups->addWidget(light);
    groups->addWidget(types);
    groups->addWidget(contrast, 1);
    // The slider column takes the spare width.
    bottom->setColumnStretch(2, 1);
    bottom->addLayout(groups, 2, 0, 1, 3);
    grid->addLayout(bottom, 2, 0, 1, 2);
    RzProgressBar1 = Named(new QProgressBar(this), "RzProgressBar1");
    RzProgressBar1->setTextVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // These object names are the keys the caption table uses for the two buttons.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("BitBtn1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("BitBtn2");
    auto* last = new QHBoxLayout();
    last->addWidget(RzProgressBar1, 1);
    last->addWidget(buttons);
    grid->addLayout(last, 3, 0, 1, 2);
    ConnectCommand(buttons, &QDialogButtonBox::accepted, this, "OK", &QDialog::accept);
    ConnectCommand(buttons, &QDialogButtonBox::rejected, this, "Cancel", &QDialog::reject);

    // The first load waits 100 ms after showEvent starts the timer, so the dialog finishes showing
    // before LoadAndProcess runs.
    tmrOneshot = Named(new QTimer(this), "tmrOneshot");
    tmrOneshot->setSingleShot(true);
    tmrOneshot->setInterval(100);
    // A picture that cannot be made (too large for the memory left) leaves blank views, not half an
    // engine.
    TCommandOptions loading;
    // When the Preview command fails, whatever engine was built is dropped and both views are left
    // grey.
    loading.Restore = [this] {
        FreeEngine();
        Blank(ImOriginal->Picture());
        CopyBeforeToAfter();
    };
    ConnectCommand(
        tmrOneshot, &QTimer::timeout, this, "Preview",
        [this] {
            // Loads first, then pushes FCurrent's values into the controls.
            LoadAndProcess();
            ShowParams();
        },
        loading);
    ConnectCommand(btnNext, &QPushButton::clicked, this, "Next", &TImageViewDlg::btnNextClick);
    ConnectCommand(btnPrevious, &QPushButton::clicked, this, "Previous", &TImageViewDlg::btnPreviousClick);
    ConnectCommand(btnZoomin, &QPushButton::clicked, this, "Zoom In", [this] { ZoomStep(true); });
    ConnectCommand(btnzoomOut, &QPushButton::clicked, this, "Zoom Out", [this] { ZoomStep(false); });
    // Picking a list entry applies at once; typed text is applied when editing finishes.
    ConnectCommand(cmbZoom, &QComboBox::textActivated, this, "Zoom", [this] { ApplyZoomText(); });
    ConnectCommand(cmbZoom->lineEdit(), &QLineEdit::editingFinished, this, "Zoom", [this] { cmbZoomExit(); });
    // The first action runs on any retouch control change: it reads all controls into FCurrent and
    // re-renders the after side. The second keeps the opacity slider and box enabled only while
    // the sharpness box is checked.
    RetouchControls().Connect(
        this, "Retouch Preview", [this] { ReadRetouchControls(true); },
        [this] {
            trbHighContrast->setEnabled(chkUseHighcontrast->isChecked());
            edtHighContrast->setEnabled(chkUseHighcontrast->isChecked());
        });
    // Only a starting capacity; AddParams grows the list past it as needed.
    FItems.reserve(100);
    ApplyLanguage(LanguageIndex);
    // Both views stay grey until a picture loads.
    Blank(ImOriginal->Picture());
    CopyBeforeToAfter();
}

TImageViewDlg::~TImageViewDlg() = default;

void TImageViewDlg::AddParams(const TGeneralParam& Params)
{
    // Items are stored as copies; FItemCount mirrors the size for Step's wrap-around. showEvent
    // starts again from the first item each time the dialog is shown.
    FItems.push_back(Params);
    FItemCount = int32_t(FItems.size());
}

void TImageViewDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Each show clears the loaded state, sets zoom 100 with a default origin and goes back to the
    // first item. With no items the views stay as they were and no load is scheduled.
    FLoaded = false;
    FView->SetImageSize(0, 0);
    FView->SetState(100, {});
    FItemIndex = 0;
    if (FItems.empty())
        return;
    FCurrent = FItems[0];
    FFileName = FCurrent.FileName;
    ShowParams();
    // The picture itself is loaded when the timer fires.
    tmrOneshot->start();
}

void TImageViewDlg::done(int Result)
{
    // Stopping the timer keeps a pending load from running after the dialog closes; the engine's
    // memory is then released.
    tmrOneshot->stop();
    FreeEngine();
    QDialog::done(Result);
}

void TImageViewDlg::CopyBeforeToAfter()
{
    // copy() makes a deep copy, so painting the retouched result into the after picture never
    // changes the before picture.
    ImPreview->Picture() = ImOriginal->Picture().copy();
    ImOriginal->update();
    ImPreview->update();
}

int32_t TImageViewDlg::InitialZoom(int32_t View, int32_t PictureWidth)
{
    // Zoom percentage that fits a picture of PictureWidth into a view of width View under the same
    // rule as PreviewViewConfig.
    return FitZoomOf(TFitRule::NinetyPercentOfWidth, View, 1, PictureWidth, 1);
}

int32_t TImageViewDlg::Zoom() const
{
    return FView->Zoom();
}

TPoint TImageViewDlg::Origin() const
{
    return FView->Origin();
}

void TImageViewDlg::LoadAndProcess()
{
    // The progress bar counts five stages: file read, engine built, batch corrections applied,
    // skin mask detected, view placed. On a read error the before view shows a message, and
    // FLoaded stays false from FreeEngine, so the other view calls do nothing.
    TBusyCursor busy;
    FreeEngine();
    setWindowTitle(FCaptionBase + " - " + FFileName);
    RzProgressBar1->setRange(0, 5);
    RzProgressBar1->setValue(0);
    TBatchSource source = LoadBatchSource(FFileName);
    if (!source.Error.isEmpty()) {
        QImage& image = ImOriginal->Picture();
        Blank(image);
        {
            QPainter painter(&image);
            painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
            painter.drawText(image.rect(), Qt::AlignCenter, "Error : cannot load this image.");
        }
        CopyBeforeToAfter();
        RzProgressBar1->setValue(5);
        return;
    }
    RzProgressBar1->setValue(1);
    QImage picture = RotatePicture(source.Picture, FCurrent.Rotation);
    // The source picture and the rotated copy are dropped as soon as they have been used, so the
    // full-size images are not kept beside the engine's planes.
    source.Picture = QImage();
    {
        TPixelArray r, g, b;
        SplitBitmapPlanes(picture, r, g, b);
        picture = QImage();
        FEngine = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), r.Width(), r.Height());
    }
    RzProgressBar1->setValue(2);
    TAutoColorOptions options = FAutoColor;
    options.Limited = FCurrent.LimitAutoColor;
    TGeneralParam corrections = FCurrent;
    // Corrections run with Retouch turned off, so the before view shows the corrected picture, and
    // retouching is added only by RenderAfter on the visible area.
    corrections.Retouch = false;
    TBatchTimes times;
    bool face = false;
    // The times and face results are not used by the preview.
    TBatchRunner(options).ProcessDocument(*FEngine, corrections, times, face);
    RzProgressBar1->setValue(3);
    FEngine->DetectFaceSkinMask();
    RzProgressBar1->setValue(4);
    // Reads the face size from the engine once detection is done.
    ComputeRetouchOptions();
    // Must be set before SetView, which returns early while nothing is loaded.
    FLoaded = true;
    FView->SetImageSize(FEngine->GetWidth(), FEngine->GetHeight());
    // Centred on the face.
    const int32_t cx = FEngine->Face.FFaceCenterX, cy = FEngine->Face.FFaceCenterY;
    const int32_t zoom = FView->FitZoom();
    FEngine->BuildCheckerPattern(zoom);
    // The face centre is given in zoomed pixels: a centre at (800, 600) at zoom 50 becomes (400,
    // 300).
    SetView(zoom, int32_t(int64_t(zoom) * cx / 100), int32_t(int64_t(zoom) * cy / 100));
    RzProgressBar1->setValue(5);
}

void TImageViewDlg::ComputeRetouchOptions()
{
    // With no engine the face size is 0. Below 1 the previous FRetouchOptions stay as they are,
    // and RenderAfter leaves the after side as a plain copy.
    FFaceSize = FEngine ? FEngine->Face.FFaceSize : 0;
    if (FFaceSize >= 1)
        FRetouchOptions = RetouchOptionsForFace(FFaceSize, RetouchChoiceOf(FCurrent));
}

void TImageViewDlg::SetView(int32_t Zoom, int32_t CX, int32_t CY)
{
    if (!FLoaded)
        return;
    FView->ZoomTo(Zoom, CX, CY);
    RenderAfter();
}

void TImageViewDlg::ScrollTo(int32_t X, int32_t Y)
{
    if (FLoaded)
        FView->ScrollViewTo(X, Y);
}

void TImageViewDlg::RenderBefore()
{
    // Without a picture only the before view is blanked; the after view keeps what it had.
    if (!FLoaded) {
        Blank(ImOriginal->Picture());
        return;
    }
    FEngine->BuildCheckerPattern(Zoom());
    FView->RenderAll();
    CopyBeforeToAfter();
}

TRetouchParams TImageViewDlg::OptionsAtZoom(const TRetouchParams& Options, int32_t Zoom)
{
    // Each size-dependent field is scaled by the zoom percentage, so at zoom 50 a SkinGrain of 8
    // becomes 4. FeatherRadius is always set to 0 here.
    TRetouchParams p = Options;
    // The smooth layer's sigma is SizeClass x LightFactor / 600: scaling the size class alone makes it
    // follow the zoom once, as the grain and the blur radius do.
    p.PreBlur = Options.PreBlur * Zoom / 100;
    p.SkinGrain = Options.SkinGrain * Zoom / 100;
    p.FeatherRadius = 0;
    p.FaceSize = Options.FaceSize * Zoom / 100;
    p.SizeClass = Options.SizeClass * Zoom / 100;
    return p;
}

void TImageViewDlg::RenderAfter()
{
    if (!FLoaded)
        return;
    ComputeRetouchOptions();
    // When the selection bounds are empty or no face was found, the after side stays a plain copy
    // of the before side.
    const TRect bounds = FEngine->GetSelectionMaskBounds();
    CopyBeforeToAfter();
    if (bounds.Right <= bounds.Left || bounds.Bottom <= bounds.Top || FFaceSize < 1)
        return;
    // Ratio of the retouch size class to the detected face size: a size class of 120 on a face of
    // 240 gives 0.5.
    const double scale = double(FRetouchOptions.SizeClass) / FFaceSize;
    QImage view(ViewWidth, ViewHeight, QImage::Format_RGB32);
    Blank(view);
    // One byte per view pixel; PaintDocument fills it for the same area as the picture, and it
    // becomes the temporary engine's selection.
    std::vector<Byte> mask(size_t(ViewWidth) * ViewHeight, 0);
    FEngine->PaintDocument(view, &mask, Zoom(), Origin(), TRect{0, 0, ViewWidth, ViewHeight}, false, false,
                           vmWorking, false);
    TPixelArray r, g, b;
    SplitBitmapPlanes(view, r, g, b);
    // The retouch runs on a temporary engine holding only the visible area, so its cost depends on
    // the view size, not the picture size.
    TMyFilter temporary(r.Data(), g.Data(), b.Data(), r.Width(), r.Height());
    temporary.SelectAll();
    temporary.GetSelection()->LoadFromBuffer(mask.data(), ViewWidth, ViewHeight);
    temporary.SetFilterOptions(OptionsAtZoom(FRetouchOptions, Zoom()));
    temporary.BuildRetouchLayersScaled(Zoom(), scale);
    QImage& after = ImPreview->Picture();
    Blank(after);
    // Painted back at zoom 100 from origin 0, because the temporary picture is already at the
    // view's scale and position.
    temporary.PaintDocument(after, nullptr, 100, TPoint{0, 0}, TRect{0, 0, ViewWidth, ViewHeight}, false,
                            false, vmWorking, false);
    ImPreview->update();
}

TRetouchControls TImageViewDlg::RetouchControls() const
{
    return {btnFineSkin,     btnMediumSkin,     rbtnSoftlight, rbtnNormallight,   RbtnHardLight,
            rbtnNatural,     rbtnSmooth,        rbtnTexture,   trbSkinMultiplier, trbSmoothness,
            trbHighContrast, edtSkinMultiplier, edtSmoothness, edtHighContrast,   chkUseHighcontrast};
}

void TImageViewDlg::ReadRetouchControls(bool Refresh)
{
    // Changes are written only to FCurrent, not to FItems, so Step reloads an item's stored values
    // when it comes back to that item.
    RetouchControls().Read(FCurrent);
    if (Refresh) {
        TBusyCursor busy;
        RenderAfter();
    }
}

void TImageViewDlg::ShowParams()
{
    RetouchControls().Show(FCurrent);
    // The boxes show the values even where the sliders already stood there and said nothing.
    edtSkinMultiplier->setText(QString::asprintf("x%.2f", FCurrent.SkinMultiplier));
    edtSmoothness->SetValue(FCurrent.Smoothness);
    trbHighContrast->setEnabled(FCurrent.UseHighContrast);
    edtHighContrast->setEnabled(FCurrent.UseHighContrast);
    // The opacity is shown as a percentage of 255: 255 shows 100, and 128 shows 50 after integer
    // division.
    edtHighContrast->SetValue(FCurrent.HighContrastOpacity * 100 / 255);
}

void TImageViewDlg::FreeEngine()
{
    if (FEngine) {
        // Backup and eyebrow templates are released before the engine itself; an image size of 0
        // leaves the zoom view nothing to draw.
        FEngine->FreeBackup();
        FEngine->FreeEyebrowTemplates();
    }
    FEngine.reset();
    FLoaded = false;
    FView->SetImageSize(0, 0);
}

void TImageViewDlg::Step(int32_t Delta)
{
    if (FItemCount <= 0)
        return;
    // Navigation stays disabled while the new item loads and is enabled again after its values are
    // shown.
    btnNext->setEnabled(false);
    btnPrevious->setEnabled(false);
    // The C++ remainder of a negative number is negative, so the count is added once more before
    // the last modulo: with 5 items, index 0 and delta -1, (-1 % 5 + 5) % 5 gives 4.
    FItemIndex = ((FItemIndex + Delta) % FItemCount + FItemCount) % FItemCount;
    FCurrent = FItems[size_t(FItemIndex)];
    FFileName = FCurrent.FileName;
    FreeEngine();
    // This load runs directly inside the Next or Previous command, not through the timer and its
    // Restore action.
    LoadAndProcess();
    ShowParams();
    btnNext->setEnabled(true);
    btnPrevious->setEnabled(true);
}

void TImageViewDlg::btnNextClick()
{
    Step(1);
}

void TImageViewDlg::btnPreviousClick()
{
    Step(-1);
}

void TImageViewDlg::ZoomStep(bool In)
{
    if (!FLoaded)
        return;
    // The view's middle stays where it is.
    const int32_t z = NextZoomStep(Zoom(), In);
    // The point at the view's middle is rescaled to the new zoom. With a half width of 180, origin
    // X -20 and zoom 100, it is 200 in zoomed pixels, and at zoom 150 it becomes 150 * 200 / 100 =
    // 300.
    SetView(z, Trunc(double(z) * (ViewWidth / 2 - Origin().X) / Zoom()),
            Trunc(double(z) * (ViewHeight / 2 - Origin().Y) / Zoom()));
}

int32_t TImageViewDlg::NextZoomStep(int32_t Zoom, bool Up) const
{
    return FView->ZoomStep(Zoom, Up);
}

void TImageViewDlg::ApplyZoomText()
{
    if (!FLoaded) {
        // With no picture, the box is put back to the current zoom.
        cmbZoom->setEditText(QString("%1%").arg(Zoom()));
        return;
    }
    const int32_t zoom = Zoom();
    // The after side is rendered again only when the applied zoom differs from the zoom before.
    if (FView->ApplyZoomText() != zoom)
        RenderAfter();
}

void TImageViewDlg::cmbZoomExit()
{
    QString text = cmbZoom->currentText().trimmed();
    // A bare number gets a percent sign, so "75" becomes "75%" before it is applied.
    if (!text.endsWith('%'))
        cmbZoom->setEditText(text + '%');
    ApplyZoomText();
}

void TImageViewDlg::keyPressEvent(QKeyEvent* Event)
{
    // Both Plus and Equal zoom in, so the key works with or without Shift.
    if (Event->key() == Qt::Key_Plus || Event->key() == Qt::Key_Equal)
        ZoomStep(true);
    else if (Event->key() == Qt::Key_Minus)
        ZoomStep(false);
    else
        QDialog::keyPressEvent(Event);
}

void TImageViewDlg::ViewMousePress(QMouseEvent* Event)
{
    // A drag starts only with the left button and only while a picture is loaded.
    if (FLoaded && Event->button() == Qt::LeftButton)
        FView->HandPress(Event->position().toPoint());
}

void TImageViewDlg::ViewMouseMove(QMouseEvent* Event)
{
    if (FView->Dragging())
        RunCommand(
            this, "Preview", [&] { FView->HandMove(Event->position().toPoint()); }, QuietCommand);
}

void TImageViewDlg::ViewMouseRelease(QMouseEvent* Event)
{
    if (!FView->Dragging() || Event->button() != Qt::LeftButton)
        return;
    // On release, the after side is rendered once, at the final position.
    RunCommand(this, "Preview", [&] {
        FView->HandRelease(Event->position().toPoint());
        RenderAfter();
    });
}

void TImageViewDlg::ApplyLanguage(int32_t Index)
{
    // FCaptionBase is kept so that LoadAndProcess can add the file name to the window title.
    FCaptionBase = CaptionText(PreviewCaption, Index);
    setWindowTitle(FCaptionBase);
    ApplyNamedCaptions(*this, ViewerCaptions, Index);
}
