// The batch's before/after retouch view.
#include "batch/frmImageViewer.h"
#include "image/StepTable.h"

#include "engine/RetouchOptions.h"
#include "platform/widgets/WindowKit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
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

namespace
{

constexpr int32_t ViewWidth = 361, ViewHeight = 410;

int32_t NextZoomStep(int32_t Zoom, bool Up)
{
    return NextStep(ZoomSteps, Zoom, Up, TBeyondTable::EntryBeforeLast);
}

QImage BlankView()
{
    QImage image(ViewWidth, ViewHeight, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    return image;
}

} // namespace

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
    cmbZoom->addItems({"150%", "100%", "75%", "66%", "50%", "25%", "20%"});
    btnZoomin = Named(new QPushButton("+", this), "btnZoomin");
    btnzoomOut = Named(new QPushButton("-", this), "btnzoomOut");
    for (QWidget* w : std::initializer_list<QWidget*>{btnPrevious, btnNext, cmbZoom, btnZoomin, btnzoomOut})
        top->addWidget(w);
    top->addStretch(1);
    auto* after = Named(new QLabel(this), "lblAfter");
    after->setAlignment(Qt::AlignRight);
    top->addWidget(after);
    grid->addLayout(top, 0, 0, 1, 2);
    ImOriginal = Named(new QLabel(this), "ImOriginal");
    ImPreview = Named(new QLabel(this), "ImPreview");
    for (QLabel* view : {ImOriginal, ImPreview}) {
        view->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        view->setFixedSize(ViewWidth + 2 * view->frameWidth(), ViewHeight + 2 * view->frameWidth());
        view->installEventFilter(this);
        view->setCursor(Qt::OpenHandCursor);
    }
    grid->addWidget(ImOriginal, 1, 0);
    grid->addWidget(ImPreview, 1, 1);

    auto* bottom = new QGridLayout();
    btnFineSkin = Named(new QToolButton(this), "btnFineSkin");
    btnMediumSkin = Named(new QToolButton(this), "btnMediumSkin");
    auto* skins = new QButtonGroup(this);
    for (QToolButton* b : {btnFineSkin, btnMediumSkin}) {
        b->setCheckable(true);
        skins->addButton(b);
    }
    btnMediumSkin->setChecked(true);
    bottom->addWidget(btnFineSkin, 0, 0);
    bottom->addWidget(btnMediumSkin, 1, 0);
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
    bottom->setColumnStretch(2, 1);
    bottom->addLayout(groups, 2, 0, 1, 3);
    grid->addLayout(bottom, 2, 0, 1, 2);
    RzProgressBar1 = Named(new QProgressBar(this), "RzProgressBar1");
    RzProgressBar1->setTextVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("BitBtn1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("BitBtn2");
    auto* last = new QHBoxLayout();
    last->addWidget(RzProgressBar1, 1);
    last->addWidget(buttons);
    grid->addLayout(last, 3, 0, 1, 2);
    ConnectCommand(buttons, &QDialogButtonBox::accepted, this, "OK", &QDialog::accept);
    ConnectCommand(buttons, &QDialogButtonBox::rejected, this, "Cancel", &QDialog::reject);

    tmrOneshot = Named(new QTimer(this), "tmrOneshot");
    tmrOneshot->setSingleShot(true);
    tmrOneshot->setInterval(100);
    // A picture that cannot be made (too large for the memory left) leaves blank views, not half an
    // engine.
    TCommandOptions loading;
    loading.Restore = [this] {
        FreeEngine();
        FBefore = FAfter = BlankView();
        ShowImages();
    };
    ConnectCommand(
        tmrOneshot, &QTimer::timeout, this, "Preview",
        [this] {
            LoadAndProcess();
            ShowParams();
        },
        loading);
    ConnectCommand(btnNext, &QPushButton::clicked, this, "Next", &TImageViewDlg::btnNextClick);
    ConnectCommand(btnPrevious, &QPushButton::clicked, this, "Previous", &TImageViewDlg::btnPreviousClick);
    ConnectCommand(btnZoomin, &QPushButton::clicked, this, "Zoom In", [this] { ZoomStep(true); });
    ConnectCommand(btnzoomOut, &QPushButton::clicked, this, "Zoom Out", [this] { ZoomStep(false); });
    ConnectCommand(cmbZoom, &QComboBox::textActivated, this, "Zoom", [this] { ApplyZoomText(); });
    ConnectCommand(cmbZoom->lineEdit(), &QLineEdit::editingFinished, this, "Zoom",
                   [this] { ApplyZoomText(); });
    const auto reread = [this] { ReadRetouchControls(true); };
    for (QToolButton* b : {btnFineSkin, btnMediumSkin})
        ConnectCommand(b, &QToolButton::clicked, this, "Retouch Preview", reread);
    for (QRadioButton* r :
         {rbtnSoftlight, rbtnNormallight, RbtnHardLight, rbtnNatural, rbtnSmooth, rbtnTexture})
        ConnectCommand(r, &QRadioButton::clicked, this, "Retouch Preview", reread);
    ConnectCommand(
        trbSkinMultiplier, &QSlider::valueChanged, this, "Skin size multiplier",
        [this](int P) { edtSkinMultiplier->setText(QString::asprintf("x%.2f", P / 100.0)); }, QuietCommand);
    ConnectCommand(
        trbSmoothness, &QSlider::valueChanged, this, "Smoothness",
        [this](int P) { edtSmoothness->SetValue(P); }, QuietCommand);
    ConnectCommand(
        trbHighContrast, &QSlider::valueChanged, this, "Enhance skin sharpness",
        [this](int P) { edtHighContrast->SetValue(P * 100 / 255); }, QuietCommand);
    for (QSlider* s : {trbSkinMultiplier, trbSmoothness, trbHighContrast})
        ConnectCommand(s, &QSlider::sliderReleased, this, "Retouch Preview", reread);
    ConnectCommand(edtSkinMultiplier, &QLineEdit::editingFinished, this, "Skin size multiplier", [this] {
        QString text = edtSkinMultiplier->text();
        text.remove('x');
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok)
            trbSkinMultiplier->setValue(Round(value * 100));
        ReadRetouchControls(true);
    });
    ConnectCommand(edtSmoothness, &QLineEdit::editingFinished, this, "Smoothness", [this] {
        trbSmoothness->setValue(edtSmoothness->IntValue());
        ReadRetouchControls(true);
    });
    ConnectCommand(edtHighContrast, &QLineEdit::editingFinished, this, "Enhance skin sharpness", [this] {
        trbHighContrast->setValue(Round(edtHighContrast->Value() * 2.55));
        ReadRetouchControls(true);
    });
    ConnectCommand(chkUseHighcontrast, &QCheckBox::clicked, this, "Enhance skin sharpness", [this] {
        trbHighContrast->setEnabled(chkUseHighcontrast->isChecked());
        edtHighContrast->setEnabled(chkUseHighcontrast->isChecked());
        ReadRetouchControls(true);
    });
    FItems.reserve(100);
    ApplyLanguage(LanguageIndex);
    FBefore = FAfter = BlankView();
    ShowImages();
}

TImageViewDlg::~TImageViewDlg() = default;

void TImageViewDlg::AddParams(const TGeneralParam& Params)
{
    FItems.push_back(Params);
    FItemCount = int32_t(FItems.size());
}

void TImageViewDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    FLoaded = false;
    FZoom = 100;
    FOrigin = {};
    FItemIndex = 0;
    if (FItems.empty())
        return;
    FCurrent = FItems[0];
    FFileName = FCurrent.FileName;
    ShowParams();
    tmrOneshot->start();
}

void TImageViewDlg::done(int Result)
{
    tmrOneshot->stop();
    FreeEngine();
    QDialog::done(Result);
}

void TImageViewDlg::ShowImages()
{
    ImOriginal->setPixmap(QPixmap::fromImage(FBefore));
    ImPreview->setPixmap(QPixmap::fromImage(FAfter));
}

int32_t TImageViewDlg::InitialZoom(int32_t View, int32_t PictureWidth)
{
    if (View >= PictureWidth)
        return 100;
    // A very wide picture would round down to nothing.
    return std::max(1, Trunc(double(View) * 90 / PictureWidth));
}

void TImageViewDlg::LoadAndProcess()
{
    TBusyCursor busy;
    FreeEngine();
    setWindowTitle(FCaptionBase + " - " + FFileName);
    RzProgressBar1->setRange(0, 5);
    RzProgressBar1->setValue(0);
    TBatchSource source = LoadBatchSource(FFileName);
    if (!source.Error.isEmpty()) {
        FBefore = FAfter = BlankView();
        for (QImage* image : {&FBefore, &FAfter}) {
            QPainter painter(image);
            painter.drawRect(0, 0, image->width() - 1, image->height() - 1);
            painter.drawText(image->rect(), Qt::AlignCenter, "Error : cannot load this image.");
        }
        ShowImages();
        RzProgressBar1->setValue(5);
        return;
    }
    RzProgressBar1->setValue(1);
    QImage picture = RotatePicture(source.Picture, FCurrent.Rotation);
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
    corrections.Retouch = false;
    TBatchTimes times;
    bool face = false;
    TBatchRunner(options).ProcessDocument(*FEngine, corrections, times, face);
    RzProgressBar1->setValue(3);
    FEngine->DetectFaceSkinMask();
    RzProgressBar1->setValue(4);
    ComputeRetouchOptions();
    FLoaded = true;
    const int32_t cx = FEngine->Face.FFaceCenterX, cy = FEngine->Face.FFaceCenterY;
    const int32_t zoom = InitialZoom(ViewWidth, FEngine->GetWidth());
    if (zoom < 100)
        SetView(zoom, int32_t(int64_t(zoom) * cx / 100), int32_t(int64_t(zoom) * cy / 100));
    else
        SetView(100, cx, cy);
    RzProgressBar1->setValue(5);
}

void TImageViewDlg::ComputeRetouchOptions()
{
    FFaceSize = FEngine ? FEngine->Face.FFaceSize : 0;
    if (FFaceSize >= 1)
        FRetouchOptions = RetouchOptionsForFace(FFaceSize, RetouchChoiceOf(FCurrent));
}

void TImageViewDlg::SetView(int32_t Zoom, int32_t CX, int32_t CY)
{
    if (!FLoaded)
        return;
    FZoom = std::clamp(Zoom, 1, 1600);
    ScrollTo(ViewWidth / 2 - CX, ViewHeight / 2 - CY);
    cmbZoom->setEditText(QString("%1%").arg(FZoom));
}

void TImageViewDlg::ScrollTo(int32_t X, int32_t Y)
{
    if (!FLoaded)
        return;
    const auto place = [](int32_t P, int32_t Picture, int32_t View) {
        if (Picture < View)
            return (View - Picture) / 2;
        P = std::min(P, 0);
        return P + Picture < View ? View - Picture : P;
    };
    const int32_t dw = int32_t(int64_t(FEngine->GetWidth()) * FZoom / 100);
    const int32_t dh = int32_t(int64_t(FEngine->GetHeight()) * FZoom / 100);
    FOrigin = {place(X, dw, ViewWidth), place(Y, dh, ViewHeight)};
    RenderBefore();
    if (!FDragging)
        RenderAfter();
    ShowImages();
}

void TImageViewDlg::RenderBefore()
{
    FBefore = BlankView();
    if (!FLoaded)
        return;
    FEngine->BuildCheckerPattern(FZoom);
    FEngine->PaintDocument(FBefore, nullptr, FZoom, FOrigin, TRect{0, 0, ViewWidth, ViewHeight}, false, true,
                           vmWorking, false);
    FAfter = FBefore;
}

TRetouchParams TImageViewDlg::OptionsAtZoom(const TRetouchParams& Options, int32_t Zoom)
{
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
    const TRect bounds = FEngine->GetSelectionMaskBounds();
    FAfter = FBefore;
    if (bounds.Right <= bounds.Left || bounds.Bottom <= bounds.Top || FFaceSize < 1)
        return;
    const double scale = double(FRetouchOptions.SizeClass) / FFaceSize;
    QImage view = BlankView();
    std::vector<Byte> mask(size_t(ViewWidth) * ViewHeight, 0);
    FEngine->PaintDocument(view, &mask, FZoom, FOrigin, TRect{0, 0, ViewWidth, ViewHeight}, false, false,
                           vmWorking, false);
    TPixelArray r, g, b;
    SplitBitmapPlanes(view, r, g, b);
    TMyFilter temporary(r.Data(), g.Data(), b.Data(), r.Width(), r.Height());
    temporary.SelectAll();
    temporary.GetSelection()->LoadFromBuffer(mask.data(), ViewWidth, ViewHeight);
    temporary.SetFilterOptions(OptionsAtZoom(FRetouchOptions, FZoom));
    temporary.BuildRetouchLayersScaled(FZoom, scale);
    FAfter = BlankView();
    temporary.PaintDocument(FAfter, nullptr, 100, TPoint{0, 0}, TRect{0, 0, ViewWidth, ViewHeight}, false,
                            false, vmWorking, false);
}

void TImageViewDlg::ReadRetouchControls(bool Refresh)
{
    FCurrent.MediumSkin = !btnFineSkin->isChecked();
    FCurrent.LightMode = rbtnSoftlight->isChecked() ? 0 : (rbtnNormallight->isChecked() ? 1 : 2);
    FCurrent.SkinType = rbtnNatural->isChecked() ? 0 : (rbtnSmooth->isChecked() ? 1 : 2);
    FCurrent.SkinMultiplier = trbSkinMultiplier->value() / 100.0;
    FCurrent.Smoothness = trbSmoothness->value();
    FCurrent.UseHighContrast = chkUseHighcontrast->isChecked();
    FCurrent.HighContrastOpacity = trbHighContrast->value();
    if (Refresh) {
        TBusyCursor busy;
        RenderAfter();
        ShowImages();
    }
}

void TImageViewDlg::ShowParams()
{
    (FCurrent.MediumSkin ? btnMediumSkin : btnFineSkin)->setChecked(true);
    (FCurrent.LightMode == 0   ? rbtnSoftlight
     : FCurrent.LightMode == 1 ? rbtnNormallight
                               : RbtnHardLight)
        ->setChecked(true);
    (FCurrent.SkinType == 0   ? rbtnNatural
     : FCurrent.SkinType == 1 ? rbtnSmooth
                              : rbtnTexture)
        ->setChecked(true);
    trbSkinMultiplier->setValue(Round(FCurrent.SkinMultiplier * 100));
    edtSkinMultiplier->setText(QString::asprintf("x%.2f", FCurrent.SkinMultiplier));
    trbSmoothness->setValue(FCurrent.Smoothness);
    edtSmoothness->SetValue(FCurrent.Smoothness);
    chkUseHighcontrast->setChecked(FCurrent.UseHighContrast);
    trbHighContrast->setEnabled(FCurrent.UseHighContrast);
    edtHighContrast->setEnabled(FCurrent.UseHighContrast);
    trbHighContrast->setValue(FCurrent.HighContrastOpacity);
    edtHighContrast->SetValue(FCurrent.HighContrastOpacity * 100 / 255);
}

void TImageViewDlg::FreeEngine()
{
    if (FEngine) {
        FEngine->FreeBackup();
        FEngine->FreeEyebrowTemplates();
    }
    FEngine.reset();
    FLoaded = false;
}

void TImageViewDlg::Step(int32_t Delta)
{
    if (FItemCount <= 0)
        return;
    btnNext->setEnabled(false);
    btnPrevious->setEnabled(false);
    FItemIndex = ((FItemIndex + Delta) % FItemCount + FItemCount) % FItemCount;
    FCurrent = FItems[size_t(FItemIndex)];
    FFileName = FCurrent.FileName;
    FreeEngine();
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
    const int32_t z = NextZoomStep(FZoom, In);
    SetView(z, Trunc(double(z) * (ViewWidth / 2 - FOrigin.X) / FZoom),
            Trunc(double(z) * (ViewHeight / 2 - FOrigin.Y) / FZoom));
}

void TImageViewDlg::ApplyZoomText()
{
    QString text = cmbZoom->currentText().trimmed();
    if (!text.endsWith('%'))
        text += '%';
    bool ok = false;
    const int32_t value = text.left(text.size() - 1).toInt(&ok);
    if (!ok) {
        cmbZoom->setEditText(QString("%1%").arg(FZoom));
        return;
    }
    const int32_t z = std::clamp(value, 1, 1600);
    if (z != FZoom && FLoaded)
        SetView(z, Trunc(double(z) * (ViewWidth / 2 - FOrigin.X) / FZoom),
                Trunc(double(z) * (ViewHeight / 2 - FOrigin.Y) / FZoom));
    else
        cmbZoom->setEditText(QString("%1%").arg(FZoom));
}

void TImageViewDlg::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Plus || Event->key() == Qt::Key_Equal)
        ZoomStep(true);
    else if (Event->key() == Qt::Key_Minus)
        ZoomStep(false);
    else
        QDialog::keyPressEvent(Event);
}

bool TImageViewDlg::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != ImOriginal && Watched != ImPreview)
        return QDialog::eventFilter(Watched, Event);
    // Only mouse events are taken; the views see every other kind too.
    const auto* mouse = dynamic_cast<const QMouseEvent*>(Event);
    if (!mouse)
        return QDialog::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
        if (FLoaded && mouse->button() == Qt::LeftButton) {
            FDragging = true;
            FDragMouse = mouse->globalPosition().toPoint();
            FDragOrigin = FOrigin;
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (FDragging) {
            const QPoint moved = mouse->globalPosition().toPoint() - FDragMouse;
            RunCommand(
                this, "Preview", [&] { ScrollTo(FDragOrigin.X + moved.x(), FDragOrigin.Y + moved.y()); },
                QuietCommand);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (FDragging) {
            FDragging = false;
            RunCommand(this, "Preview", [&] {
                RenderAfter();
                ShowImages();
            });
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TImageViewDlg::ApplyLanguage(int32_t Index)
{
    const auto t = [Index](const char* Thai, const char* English) {
        return QString::fromUtf8(Index == 0 ? Thai : English);
    };
    FCaptionBase = t("ดูตัวอย่าง", "Preview");
    setWindowTitle(FCaptionBase);
    findChild<QLabel*>("lblBefore")->setText(t("ก่อน", "Before"));
    findChild<QLabel*>("lblAfter")->setText(t("หลัง", "After"));
    btnPrevious->setText(t("ก่อนหน้า", "Previous"));
    btnNext->setText(t("ถัดไป", "Next"));
    btnZoomin->setToolTip(t("ขยาย", "Zoom in"));
    btnzoomOut->setToolTip(t("ย่อ", "Zoom out"));
    btnFineSkin->setText(t("ผิวละเอียด", "Fine Skin"));
    btnMediumSkin->setText(t("ผิวปานกลาง", "Medium Skin"));
    findChild<QLabel*>("lblSkinMultiplier")->setText(t("ตัวคูณขนาดผิว", "Skin size multiplier"));
    findChild<QLabel*>("lblSmoothness")->setText(t("ความเรียบ", "Smoothness"));
    findChild<QGroupBox*>("grpLight")->setTitle(t("การกระจายแสง", "Diffuse"));
    rbtnSoftlight->setText(t("นุ่ม", "Soft"));
    rbtnNormallight->setText(t("ปานกลาง", "Medium"));
    RbtnHardLight->setText(t("แข็ง", "Hard"));
    findChild<QGroupBox*>("grpSkinType")->setTitle(t("ลักษณะผิวที่ปรับแต่ง", "Retouched Skin Types"));
    rbtnNatural->setText(t("ธรรมชาติ", "Natural"));
    rbtnSmooth->setText(t("เรียบ", "Smooth"));
    rbtnTexture->setText(t("มีผิวสัมผัส", "Texture"));
    chkUseHighcontrast->setText(t("เพิ่มความคมของผิว", "Enhance skin sharpness"));
    findChild<QPushButton*>("BitBtn1")->setText(t("ตกลง", "OK"));
    findChild<QPushButton*>("BitBtn2")->setText(t("ยกเลิก", "Cancel"));
}
