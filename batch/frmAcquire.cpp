// The scanner window: source choice, preview, crop frame, turns, sizes and the final scan.
#include "batch/frmAcquire.h"

#include "batch/selectScannerDLG.h"
#include "editors/frame/Art.h"
#include "engine/core.h"
#include "files/DocumentSave.h"
#include "image/SafeFile.h"
#include "image/common.h"
#include "platform/SystemMemory.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"
#include "platform/widgets/myshape.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
// Keys are the object names set with Named in the constructor. ApplyLanguage passes this table to
// ApplyNamedCaptions with the language index.
const TNamedCaption AcquireCaptions[] = {
    {"", {"นำภาพจากสแกนเนอร์", "Acquire from Scanner"}},
    {"GroupBox2", {"ขนาดภาพ", "Image Size Options"}},
    {"RbtnStandardsize", {"ขนาดมาตรฐาน", "Standard Size"}},
    {"rbtnCustomSize", {"กำหนดขนาดเอง", "Custom Size"}},
    {"rbtnFreeSize", {"ไม่กำหนดขนาด", "Undefined"}},
    {"Label1", {"กว้าง", "Width"}},
    {"Label2", {"สูง", "Height"}},
    {"btnCrop", {"ครอบภาพ", "Crop Tool"}},
    {"btnHand", {"เลื่อนภาพ", "Hand Tool"}},
    {"btnZoom", {"ย่อ/ขยาย", "Zoom Tool"}},
    {"Button5", {"หมุนตามเข็ม", "Rotate CW"}},
    {"Button4", {"หมุนทวนเข็ม", "Rotate CCW"}},
    {"btnflip", {"กลับซ้ายขวา", "Flip Tool"}},
    {"chkAutoLevel", {"ปรับระดับแสงอัตโนมัติ", "Auto Levels"}},
    {"CheckBox1", {"ตั้งความละเอียดขั้นสูง", "Advance DPI Setting"}},
    {"rbtnAutoDpi", {"อัตโนมัติ", "Automatic"}},
    {"rbtnCustomdpi", {"กำหนด DPI เอง", "Custom DPI"}},
    {"GroupBox3", {"ที่เก็บไฟล์ชั่วคราว", "Temporary File Destination"}},
    {"rbtntmpfolder", {"โฟลเดอร์ชั่วคราว", "Temporary Folder"}},
    {"rbtnCustomfolder", {"โฟลเดอร์ที่กำหนด", "Custom Folder"}},
    {"btnDocrop", {"ดูภาพที่ครอบ", "Cropped Preview"}},
    {"btnpreview", {"สแกนดูตัวอย่าง", "Preview Scan"}},
    {"BitBtn1", {"สแกน", "Scan"}},
    {"btnSavefile", {"บันทึกเป็นไฟล์", "Save to File"}},
    {"Button3", {"เริ่มใหม่", "Reset"}},
    {"BitBtn2", Captions::Cancel},
};
// One pair per cmbUnit item, in the order the constructor adds them. The clamps to 0..2 in this
// file rely on exactly three entries.
const TCaptionPair UnitCaptions[] = {{"นิ้ว", "inches"}, {"เซนติเมตร", "centimeters"}, {"พิกเซล", "pixels"}};

constexpr TCaptionPair ScanFailedMessage = {"สแกนไม่สำเร็จ: ", "The scan failed: "};
constexpr TCaptionPair NoCropFrameMessage = {"กรุณาวาดกรอบรอบส่วนของภาพที่ต้องการ",
                                             "Draw a frame around the part of the picture to keep."};
constexpr TCaptionPair NoScanFrameMessage = {"กรุณาวาดกรอบรอบส่วนของภาพที่ต้องการสแกน",
                                             "Draw a frame around the part of the picture to scan."};
constexpr TCaptionPair ScanMemoryMessage = {"หน่วยความจำไม่พอสำหรับสแกนส่วนนี้",
                                            "There is not enough memory to scan this area."};

// The preview fits the view whole, larger than 100 % too; it is drawn smoothly up to 100 % and as blocks
// above; the frame's corners go to the nearest view pixel and view points truncate to the picture.
TZoomViewConfig PreviewViewConfig()
{
    TZoomViewConfig config;
    config.Fit = TFitRule::Whole;
    config.StepRule = TBeyondTable::EntryBeforeLast;
    config.Mapping = TPointMapping::TruncRound;
    config.Sampling = TPictureSampling::LinearUpTo100;
    return config;
}
} // namespace

// ---- The window -----------------------------------------------------------------------------------

TFrmAcquireImage::TFrmAcquireImage(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("FrmAcquireImage");
    setModal(true);
    resize(1000, 700);
    auto* layout = new QHBoxLayout(this);
    ScanPreview = Named(new TCanvas(this), "ImageEnView1");
    ScanPreview->setMinimumSize(200, 200);
    layout->addWidget(ScanPreview, 1);
    // Zoom and scroll both re-place the overlay. The frame is kept in picture pixels, so its
    // outline must be mapped to the view again whenever the view moves.
    FView = std::make_unique<TZoomView>(*ScanPreview, PreviewViewConfig());
    FView->OnZoomShown = [this] { ImageEnView1ViewChange(); };
    FView->OnScrolled = [this] { ImageEnView1ViewChange(); };
    // Press, move and release hand canvas pixel coordinates to the handlers, which turn them into
    // picture points with ImagePoint.
    const auto at = [](QMouseEvent* Event) { return Event->position().toPoint(); };
    ScanPreview->OnMousePress = [this, at](QMouseEvent* Event) {
        ImageEnView1MouseDown(Event->button(), at(Event).x(), at(Event).y());
    };
    ScanPreview->OnMouseMove = [this, at](QMouseEvent* Event) {
        ImageEnView1MouseMove(Event->buttons(), at(Event).x(), at(Event).y());
    };
    ScanPreview->OnMouseRelease = [this, at](QMouseEvent* Event) {
        ImageEnView1MouseUp(Event->button(), at(Event).x(), at(Event).y());
    };
    ScanPreview->OnResize = [this] { ViewResized(); };
    ZvShape1 = Named(new TZvShape(ScanPreview), "ZvShape1");
    ZvShape1->SetShape(stLayerFrame);
    ZvShape1->SetPen(QPen(QColor(0, 255, 0), 2));
    ZvShape1->SetPenMode(TPenMode::pmNotMerge);
    ZvShape1->SetBrush(Qt::NoBrush);
    // The view takes the mouse; the overlay only draws and says which handle lies under a point.
    ZvShape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    ZvShape1->hide();

    auto* panelArea = new QScrollArea(this);
    panelArea->setWidgetResizable(true);
    panelArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new QWidget(panelArea);
    auto* side = new QVBoxLayout(panel);
    panelArea->setWidget(panel);
    panelArea->setMinimumWidth(270);
    layout->addWidget(panelArea);

    GroupBox2 = Named(new QGroupBox(panel), "GroupBox2");
    auto* sizes = new QVBoxLayout(GroupBox2);
    RbtnStandardsize = Named(new QRadioButton(GroupBox2), "RbtnStandardsize");
    rbtnCustomSize = Named(new QRadioButton(GroupBox2), "rbtnCustomSize");
    rbtnFreeSize = Named(new QRadioButton(GroupBox2), "rbtnFreeSize");
    RbtnStandardsize->setChecked(true);
    cmbStandardsize = Named(new QComboBox(GroupBox2), "cmbStandardsize");
    for (const TPictureSize& size : StandardSizes())
        cmbStandardsize->addItem(QString::fromStdString(size.Caption));
    // Index 1 is only the first-run choice; LoadAcquireSettings sets the stored index at each
    // show.
    cmbStandardsize->setCurrentIndex(1);
    PCustomSize = Named(new QWidget(GroupBox2), "PCustomSize");
    auto* custom = new QGridLayout(PCustomSize);
    custom->setContentsMargins(0, 0, 0, 0);
    Label1 = Named(new QLabel(PCustomSize), "Label1");
    Label2 = Named(new QLabel(PCustomSize), "Label2");
    edtwidth = Named(new TNumEdit(PCustomSize), "edtwidth");
    edtHeight = Named(new TNumEdit(PCustomSize), "edtHeight");
    // These are start values only; each show overwrites them with the stored custom size.
    edtwidth->SetValue(4);
    edtHeight->SetValue(6);
    cmbUnit = Named(new QComboBox(PCustomSize), "cmbUnit");
    // The items are blank here; ApplyLanguage fills their text from UnitCaptions, so the item
    // count must match that table.
    for (int i = 0; i < 3; ++i)
        cmbUnit->addItem(QString());
    custom->addWidget(Label1, 0, 0);
    custom->addWidget(edtwidth, 0, 1);
    custom->addWidget(Label2, 1, 0);
    custom->addWidget(edtHeight, 1, 1);
    custom->addWidget(cmbUnit, 2, 0, 1, 2);
    PCustomSize->hide();
    sizes->addWidget(RbtnStandardsize);
    sizes->addWidget(cmbStandardsize);
    sizes->addWidget(rbtnCustomSize);
    sizes->addWidget(PCustomSize);
    sizes->addWidget(rbtnFreeSize);
    side->addWidget(GroupBox2);

    auto* tools = new QHBoxLayout;
    auto* toolGroup = new QButtonGroup(this);
    const auto toolButton = [&](const char* Name) {
        auto* button = Named(new QToolButton(panel), Name);
        button->setCheckable(true);
        toolGroup->addButton(button);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tools->addWidget(button);
        return button;
    };
    btnCrop = toolButton("btnCrop");
    btnHand = toolButton("btnHand");
    btnZoom = toolButton("btnZoom");
    btnCrop->setChecked(true);
    side->addLayout(tools);

    auto* turns = new QHBoxLayout;
    Button5 = Named(new QPushButton(panel), "Button5");
    Button4 = Named(new QPushButton(panel), "Button4");
    btnflip = Named(new QPushButton(panel), "btnflip");
    turns->addWidget(Button5);
    turns->addWidget(Button4);
    turns->addWidget(btnflip);
    side->addLayout(turns);

    chkAutoLevel = Named(new QCheckBox(panel), "chkAutoLevel");
    side->addWidget(chkAutoLevel);
    CheckBox1 = Named(new QCheckBox(panel), "CheckBox1");
    side->addWidget(CheckBox1);
    GroupBox1 = Named(new QGroupBox(panel), "GroupBox1");
    auto* dpi = new QGridLayout(GroupBox1);
    rbtnAutoDpi = Named(new QRadioButton(GroupBox1), "rbtnAutoDpi");
    rbtnCustomdpi = Named(new QRadioButton(GroupBox1), "rbtnCustomdpi");
    rbtnAutoDpi->setChecked(true);
    edtDpi = Named(new TNumEdit(GroupBox1), "edtDpi");
    // The range 1..10000 matches the clamps in ScanFinal and SaveAcquireSettings.
    edtDpi->setValidator(new QIntValidator(1, 10000, edtDpi));
    edtDpi->SetValue(150);
    // Stays disabled until Custom DPI is picked; rbtnAutoDpiClick and rbtnCustomdpiClick switch
    // it.
    edtDpi->setEnabled(false);
    dpi->addWidget(rbtnAutoDpi, 0, 0, 1, 2);
    dpi->addWidget(rbtnCustomdpi, 1, 0);
    dpi->addWidget(edtDpi, 1, 1);
    GroupBox1->hide();
    side->addWidget(GroupBox1);

    // The scan goes straight to the main window: no temporary file is written, so the choice of its
    // folder is kept in the settings but not offered.
    GroupBox3 = Named(new QGroupBox(panel), "GroupBox3");
    auto* folder = new QGridLayout(GroupBox3);
    rbtntmpfolder = Named(new QRadioButton(GroupBox3), "rbtntmpfolder");
    rbtnCustomfolder = Named(new QRadioButton(GroupBox3), "rbtnCustomfolder");
    rbtntmpfolder->setChecked(true);
    edtCustomtempfolder = Named(new QLineEdit(GroupBox3), "edtCustomtempfolder");
    edtCustomtempfolder->setReadOnly(true);
    Button1 = Named(new QPushButton("...", GroupBox3), "Button1");
    folder->addWidget(rbtntmpfolder, 0, 0, 1, 2);
    folder->addWidget(rbtnCustomfolder, 1, 0, 1, 2);
    folder->addWidget(edtCustomtempfolder, 2, 0);
    folder->addWidget(Button1, 2, 1);
    GroupBox3->hide();
    side->addWidget(GroupBox3);

    btnDocrop = Named(new QPushButton(panel), "btnDocrop");
    btnpreview = Named(new QPushButton(panel), "btnpreview");
    side->addWidget(btnDocrop);
    side->addWidget(btnpreview);
    side->addStretch();
    ProgressBar1 = Named(new QProgressBar(panel), "ProgressBar1");
    ProgressBar1->setTextVisible(false);
    // A range of 0..1000 lets RunScan show the scan's fraction in thousandths.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    side->addWidget(ProgressBar1);
    auto* ends = new QGridLayout;
    BitBtn1 = Named(new QPushButton(panel), "BitBtn1");
    btnSavefile = Named(new QPushButton(panel), "btnSavefile");
    Button3 = Named(new QPushButton(panel), "Button3");
    BitBtn2 = Named(new QPushButton(panel), "BitBtn2");
    BitBtn1->setDefault(true);
    ends->addWidget(BitBtn1, 0, 0);
    ends->addWidget(btnSavefile, 0, 1);
    ends->addWidget(Button3, 1, 0);
    ends->addWidget(BitBtn2, 1, 1);
    side->addLayout(ends);

    Timer1 = Named(new QTimer(this), "Timer1");
    // A 1 ms single shot lets showEvent return and the window appear before Timer1Timer starts the
    // blocking source choice and preview scan.
    Timer1->setInterval(1);
    Timer1->setSingleShot(true);

    // Wraps each argument-free handler, so signals carrying values (clicked's bool,
    // currentIndexChanged's int, textEdited's text) can drive it.
    const auto on = [this](auto* Sender, auto Signal, void (TFrmAcquireImage::*Handler)()) {
        connect(Sender, Signal, this, [this, Handler] { (this->*Handler)(); });
    };
    on(Timer1, &QTimer::timeout, &TFrmAcquireImage::Timer1Timer);
    on(btnCrop, &QToolButton::clicked, &TFrmAcquireImage::btnCropClick);
    on(btnHand, &QToolButton::clicked, &TFrmAcquireImage::btnHandClick);
    on(btnZoom, &QToolButton::clicked, &TFrmAcquireImage::btnZoomClick);
    on(Button5, &QPushButton::clicked, &TFrmAcquireImage::Button5Click);
    on(Button4, &QPushButton::clicked, &TFrmAcquireImage::Button4Click);
    on(btnflip, &QPushButton::clicked, &TFrmAcquireImage::btnflipClick);
    on(chkAutoLevel, &QCheckBox::clicked, &TFrmAcquireImage::chkAutoLevelClick);
    on(CheckBox1, &QCheckBox::clicked, &TFrmAcquireImage::CheckBox1Click);
    on(btnDocrop, &QPushButton::clicked, &TFrmAcquireImage::btnDocropClick);
    on(btnpreview, &QPushButton::clicked, &TFrmAcquireImage::btnpreviewClick);
    on(BitBtn1, &QPushButton::clicked, &TFrmAcquireImage::BitBtn1Click);
    on(btnSavefile, &QPushButton::clicked, &TFrmAcquireImage::btnSavefileClick);
    on(Button3, &QPushButton::clicked, &TFrmAcquireImage::Button3Click);
    on(BitBtn2, &QPushButton::clicked, &TFrmAcquireImage::BitBtn2Click);
    on(RbtnStandardsize, &QRadioButton::clicked, &TFrmAcquireImage::RbtnStandardsizeClick);
    // All three size radios share one handler, which reads whichever is checked.
    on(rbtnCustomSize, &QRadioButton::clicked, &TFrmAcquireImage::RbtnStandardsizeClick);
    on(rbtnFreeSize, &QRadioButton::clicked, &TFrmAcquireImage::RbtnStandardsizeClick);
    // currentIndexChanged also fires on changes made in code, which is why LoadAcquireSettings
    // blocks this combo's signals.
    on(cmbStandardsize, &QComboBox::currentIndexChanged, &TFrmAcquireImage::cmbStandardsizeChange);
    on(edtwidth, &QLineEdit::textEdited, &TFrmAcquireImage::edtwidthChange);
    on(edtHeight, &QLineEdit::textEdited, &TFrmAcquireImage::edtHeightChange);
    on(cmbUnit, &QComboBox::currentIndexChanged, &TFrmAcquireImage::cmbUnitChange);
    on(rbtnAutoDpi, &QRadioButton::clicked, &TFrmAcquireImage::rbtnAutoDpiClick);
    on(rbtnCustomdpi, &QRadioButton::clicked, &TFrmAcquireImage::rbtnCustomdpiClick);
    on(edtDpi, &QLineEdit::textEdited, &TFrmAcquireImage::edtDpiChange);
    on(Button1, &QPushButton::clicked, &TFrmAcquireImage::Button1Click);

    // Half the machine's memory, or what it can give now when that is less.
    FMemoryBudget = std::min(PhysicalMemoryBytes() / 2, AvailableMemoryBytes());
    FUseScannerUI = false;
    ReadPictureSize();
    ApplyLanguage(LanguageIndex);
}

TFrmAcquireImage::~TFrmAcquireImage()
{
    // The filter is installed at every show, so it is removed here too in case the window goes
    // without ClearScan.
    qApp->removeEventFilter(this);
}

void TFrmAcquireImage::ApplyLanguage(int32_t Index)
{
    ApplyNamedCaptions(*this, AcquireCaptions, Index);
    ApplyItemCaptions(*cmbUnit, UnitCaptions, Index);
}

// ---- Showing and the start -------------------------------------------------------------------------

void TFrmAcquireImage::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Per-show state is reset before the settings load, so a reopened window starts with no
    // picture, frame, crop or result.
    ApplyLanguage(LanguageIndex);
    ZvShape1->hide();
    FFrameActive = false;
    FImageAcquired = false;
    FCropped = false;
    FFrame = TFrame{};
    FScanImage = QImage();
    UpdateSizeControls();
    LoadAcquireSettings();
    // An application-wide filter sees Space, Alt, Ctrl and Shift wherever the focus is;
    // eventFilter acts on them only while this window is active.
    qApp->installEventFilter(this);
    Timer1->start();
}

void TFrmAcquireImage::Timer1Timer()
{
    // The busy cursor covers the whole start. A cancelled source choice or a failed preview closes
    // the window as rejected.
    const TBusyCursor busy;
    FScanReady = false;
    if (!ChooseScanSource() || !PreviewScan()) {
        QDialog::reject();
        return;
    }
    ReadPictureSize();
    FFrameActive = true;
    PlaceInitialFrame();
    // FLastUnit records the unit the width and height edits now hold; cmbUnitChange converts from
    // it.
    FLastUnit = cmbUnit->currentIndex();
    UpdateButtons();
}

bool TFrmAcquireImage::ChooseScanSource()
{
    // A list left in FListedScanners is used once and cleared by the exchange, so the next opening
    // enumerates the devices again.
    const std::vector<TScannerDevice> devices =
        FListedScanners ? *std::exchange(FListedScanners, std::nullopt) : ListScanners();
    if (devices.empty())
        return false;
    TfrmSelectScanner dialog(this);
    dialog.ListBox1->clear();
    for (const TScannerDevice& device : devices)
        dialog.ListBox1->addItem(QString::fromStdString(device.DisplayName()));
    dialog.chkVisibleScannerDLG->setChecked(FUseScannerUI);
    const int answer = RunModalDialog(dialog);
    const int row = dialog.ListBox1->currentRow();
    // Cancel, no selection, or a row outside the device list all count as failure.
    if (answer != QDialog::Accepted || row < 0 || row >= int(devices.size()))
        return false;
    try {
        // The device of the last opening is let go first: a device opened twice says it is busy.
        FScanner.reset();
        FScanner = std::make_unique<TScanner>(devices[size_t(row)].Name);
    } catch (const EVistrelError& error) {
        ShowMessage(this, TMessageKind::Error, QString::fromStdString(error.what()));
        return false;
    }
    return true;
}

TScanOutcome TFrmAcquireImage::RunScan(int64_t MaxPixels)
{
    // While FScanning is set, reject and closeEvent turn Cancel and closing into a cancel request.
    FScanning = true;
    FCancelScan = false;
    SetControlsEnabled(false);
    ProgressBar1->setValue(0);
    // The progress callback pumps events for up to 10 ms, so Cancel can be pressed mid-scan. Its
    // result, !FCancelScan, carries that cancel back to ScanOnWorker.
    TScanOutcome outcome = ScanOnWorker(
        *FScanner,
        [this](double Fraction) {
            // A negative fraction puts the bar into busy mode with range 0..0. Otherwise 0.25
            // shows as 250 of 1000.
            if (Fraction < 0)
                ProgressBar1->setRange(0, 0);
            else {
                ProgressBar1->setRange(0, 1000);
                ProgressBar1->setValue(Round(Fraction * 1000));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return !FCancelScan;
        },
        MaxPixels);
    // The bar is reset whether the scan succeeded, failed or was cancelled.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    SetControlsEnabled(true);
    FScanning = false;
    // A cancel says nothing, unless the device did not stop.
    if (!outcome.Succeeded() && !outcome.Error.empty())
        ShowMessage(this, TMessageKind::Error,
                    CaptionText(ScanFailedMessage) + QString::fromStdString(outcome.Error));
    return outcome;
}

void TFrmAcquireImage::SetControlsEnabled(bool Enabled)
{
    if (!Enabled) {
        // Only widgets still enabled are disabled and remembered. Re-enabling then restores the
        // earlier state exactly, so edtDpi under Auto DPI stays off. BitBtn2 stays usable so the
        // scan can be cancelled.
        FDisabledForScan.clear();
        for (QWidget* w : findChildren<QWidget*>())
            if (w != BitBtn2 && w->isEnabled() &&
                (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                 qobject_cast<QLineEdit*>(w) || w == ScanPreview)) {
                w->setEnabled(false);
                FDisabledForScan.push_back(w);
            }
    } else {
        for (QWidget* w : FDisabledForScan)
            w->setEnabled(true);
        FDisabledForScan.clear();
    }
}

bool TFrmAcquireImage::PreviewScan()
{
    if (!FScanner)
        return false;
    // The preview is taken in colour at 72 dpi over the whole bed, capped at PreviewPixelLimit
    // pixels.
    FScanner->SetColour(TScanColour::Colour);
    FScanner->SetResolution(72);
    FScanner->SetArea(FScanner->Bed());
    const TScanOutcome outcome = RunScan(PreviewPixelLimit);
    if (!outcome.Succeeded())
        return false;
    FImageAcquired = true;
    // The device's reported dpi is used when positive, otherwise the 72 asked for. Preview, scan
    // and output dpi all start equal; Reset later restores FScanDpi from FPreviewDpi.
    FScanDpi = FPreviewDpi = FOutputDpi = outcome.Dpi > 0 ? outcome.Dpi : 72;
    FPreviewWidth = outcome.Picture.width();
    FPreviewHeight = outcome.Picture.height();
    // The untouched preview is kept. Every turn, flip, crop and level is re-rendered from it by
    // RebuildPreview, never applied in place.
    FSavedPreview = outcome.Picture;
    FBeforeCrop = FAfterCrop = {};
    FCropped = false;
    FScanReady = false;
    RebuildPreview();
    FView->Fit();
    // FFitted makes resizes refit the picture until the user zooms.
    FFitted = true;
    UpdateButtons();
    return true;
}

// ---- Sizes ------------------------------------------------------------------------------------------

TSizeOption TFrmAcquireImage::SizeOption() const
{
    // Custom wins, then Free; when neither is checked, the standard size applies.
    return rbtnCustomSize->isChecked() ? soCustom : rbtnFreeSize->isChecked() ? soFree : soStandard;
}

void TFrmAcquireImage::ReadPictureSize()
{
    switch (SizeOption()) {
    case soStandard:
        // The index is clamped to 0..4, so a combo with no selection (-1) still picks the first
        // entry.
        FPictureSize = StandardSizes()[size_t(std::clamp(cmbStandardsize->currentIndex(), 0, 4))];
        break;
    case soCustom:
        // A negative entry counts as 0.
        FPictureSize.Width = std::max(0.0, edtwidth->Value());
        FPictureSize.Height = std::max(0.0, edtHeight->Value());
        FPictureSize.SizeUnit = TLengthUnit(std::clamp(cmbUnit->currentIndex(), 0, 2));
        break;
    case soFree:
        FPictureSize.Width = FPictureSize.Height = 0;
        break;
    }
}

void TFrmAcquireImage::UpdateSizeControls()
{
    PCustomSize->setVisible(rbtnCustomSize->isChecked());
    cmbStandardsize->setVisible(RbtnStandardsize->isChecked());
    ReadPictureSize();
}

void TFrmAcquireImage::RbtnStandardsizeClick()
{
    UpdateSizeControls();
    FitFrameToSize();
}

void TFrmAcquireImage::cmbStandardsizeChange()
{
    FitFrameToSize();
}

void TFrmAcquireImage::edtwidthChange()
{
    FitFrameToSize();
}

void TFrmAcquireImage::edtHeightChange()
{
    FitFrameToSize();
}

void TFrmAcquireImage::cmbUnitChange()
{
    // The stored sizes are already in the stored unit, so no conversion happens while settings
    // load.
    if (FLoadingSettings)
        return;
    // Both units are clamped into the three table units; from is the unit the numbers are in now.
    const TLengthUnit from = TLengthUnit(std::clamp(FLastUnit, 0, 2));
    const TLengthUnit to = TLengthUnit(std::clamp(cmbUnit->currentIndex(), 0, 2));
    for (TNumEdit* edit : {edtwidth, edtHeight}) {
        const double value = ConvertLength(edit->Value(), from, to, FScanDpi);
        if (to == luPixels)
            edit->setValidator(new QIntValidator(1, 1000000, edit));
        else
            edit->setValidator(new QDoubleValidator(0.1, 100000, 2, edit));
        // Pixels are kept at 1 or more. Other units are rounded to two decimals and kept at 0.1 or
        // more, so 10.16666 becomes 10.17 and 0.04 becomes 0.1.
        edit->SetValue(to == luPixels ? std::max(1.0, value) : std::max(0.1, std::round(value * 100) / 100));
    }
    ReadPictureSize();
    // Recorded after converting, so the next change converts from this unit.
    FLastUnit = to;
}

void TFrmAcquireImage::FitFrameToSize()
{
    ReadPictureSize();
    // Any size change drops a prepared scan, even when the frame is not refitted.
    FScanReady = false;
    // The frame is refitted only when the size fixes an aspect and a frame is active; otherwise it
    // stays as drawn.
    if (!FPictureSize.FixedAspect() || !FFrameActive)
        return;
    FFrame = FitFrameToAspect(FFrame, FPictureSize.Width, FPictureSize.Height);
    UpdateFrameShape();
}

void TFrmAcquireImage::rbtnAutoDpiClick()
{
    edtDpi->setEnabled(false);
    // Changing the dpi choice drops the prepared scan, so the next Scan or Save scans again.
    FScanReady = false;
}

void TFrmAcquireImage::rbtnCustomdpiClick()
{
    edtDpi->setEnabled(true);
    FScanReady = false;
}

void TFrmAcquireImage::edtDpiChange()
{
    FScanReady = false;
}

void TFrmAcquireImage::CheckBox1Click()
{
    // Only shows or hides the DPI choices; the radios keep their state while hidden.
    GroupBox1->setVisible(CheckBox1->isChecked());
}

void TFrmAcquireImage::Button1Click()
{
    const QString folder = AskFolder(this, QString(), edtCustomtempfolder->text());
    if (!folder.isEmpty())
        edtCustomtempfolder->setText(folder);
}

// ---- The frame --------------------------------------------------------------------------------------

void TFrmAcquireImage::PlaceInitialFrame()
{
    ReadPictureSize();
    FFrame = InitialFrame(FPreviewWidth, FPreviewHeight, FPictureSize.Width, FPictureSize.Height);
    ZvShape1->show();
    UpdateFrameShape();
}

void TFrmAcquireImage::UpdateFrameShape()
{
    // The overlay is sized to the canvas even while hidden, so it is already right when shown
    // again.
    ZvShape1->setGeometry(ScanPreview->rect());
    if (!ZvShape1->isVisible())
        return;
    // Frame corners and centre are in picture pixels; CanvasPoint maps each to the view, so the
    // outline follows zoom and scroll.
    const auto view = [&](TPoint P) {
        const QPoint at = FView->CanvasPoint(P);
        return TPoint{at.x(), at.y()};
    };
    ZvShape1->SetFrame(view(FFrame.P[0]), view(FFrame.P[1]), view(FFrame.P[2]), view(FFrame.P[3]),
                       view(FFrame.Centre));
}

void TFrmAcquireImage::FrameChanged()
{
    // Any change to the frame makes a prepared scan stale.
    FScanReady = false;
    UpdateFrameShape();
}

void TFrmAcquireImage::ImageEnView1ViewChange()
{
    UpdateFrameShape();
}

void TFrmAcquireImage::ViewResized()
{
    // While fitted, a resize refits. After a zoom, it keeps the zoom and only clamps the origin
    // and redraws.
    if (FFitted) {
        FView->Fit();
        return;
    }
    FView->ClampOrigin();
    FView->RenderAll();
    ImageEnView1ViewChange();
}

void TFrmAcquireImage::ImageEnView1MouseDown(Qt::MouseButton Button, int X, int Y)
{
    // Only the left button acts, and only once a preview exists.
    if (Button != Qt::LeftButton || !FImageAcquired)
        return;
    // Modes 2 and 3 zoom about the pressed point, with NextZoomStep told true for mode 2. Any zoom
    // ends fitting, so later resizes keep it.
    if (FToolMode == 2 || FToolMode == 3) {
        FFitted = false;
        FView->ZoomAbout(NextZoomStep(FView->Zoom(), FToolMode == 2), {X, Y});
        return;
    }
    if (FToolMode == 1) {
        FView->HandPress({X, Y});
        return;
    }
    // A cropped preview cannot be framed again until Reset.
    if (FCropped)
        return;
    const TPoint m = FView->ImagePoint({X, Y});
    ReadPictureSize();
    // With no frame on show, a press starts a new one as a single point at all four corners; moves
    // then draw it out from P[0].
    if (!ZvShape1->isVisible()) {
        // A new frame starts on the bed, however far off it the press was.
        const TPoint start = PointOn(m, FView->ImageWidth(), FView->ImageHeight());
        ZvShape1->show();
        FFrame = TFrame{{start, start, start, start}, start};
        FDrawingFrame = true;
        FrameChanged();
        return;
    }
    const bool fixed = FPictureSize.FixedAspect();
    // Otherwise the press starts a drag of the part HitTestFrame finds under the cursor, with the
    // fixed-aspect flag taken from the wanted size.
    FDrag = BeginFrameDrag(FFrame, ZvShape1->HitTestFrame(X, Y), m, fixed, fixed);
    FDragging = true;
}

void TFrmAcquireImage::ImageEnView1MouseMove(Qt::MouseButtons Buttons, int X, int Y)
{
    // A running hand drag takes precedence over frame editing.
    if (FView->Dragging() && (Buttons & Qt::LeftButton)) {
        FView->HandMove({X, Y});
        return;
    }
    const TPoint m = FView->ImagePoint({X, Y});
    if (Buttons & Qt::LeftButton) {
        // The frame keeps on the bed: beyond it there is nothing to scan.
        const int32_t width = FView->ImageWidth(), height = FView->ImageHeight();
        // Drawing stretches from the first corner to the pointer, with the wanted size and the
        // bed's bounds.
        if (FDrawingFrame) {
            FFrame = DrawnFrameOn(FFrame.P[0], m, FPictureSize.Width, FPictureSize.Height, width, height);
            FrameChanged();
        } else if (FDragging) {
            DragFrameOn(FFrame, FDrag, m, width, height);
            FrameChanged();
        }
        return;
    }
    // With no button held, the move only sets the cursor for the handle under it, and only in crop
    // mode with a frame shown.
    if (FToolMode != 0 || !ZvShape1->isVisible())
        return;
    const TFrameHandle hit = ZvShape1->HitTestFrame(X, Y);
    Qt::CursorShape shape = Qt::SizeAllCursor;
    // Handle 1 gets a pointing hand and 0 the move cursor. From 2 up, the cursor depends on place
    // around the centre: within 10 pixels of its column vertical, of its row horizontal, upper
    // right or lower left the rising diagonal, otherwise the falling one.
    if (hit == 1) {
        shape = Qt::PointingHandCursor;
    } else if (hit >= 2) {
        const TPoint c = ZvShape1->FCentre;
        if (std::abs(X - c.X) < 10)
            shape = Qt::SizeVerCursor;
        else if (std::abs(Y - c.Y) < 10)
            shape = Qt::SizeHorCursor;
        else if ((X > c.X && Y < c.Y) || (X < c.X && Y > c.Y))
            shape = Qt::SizeBDiagCursor;
        else
            shape = Qt::SizeFDiagCursor;
    }
    ScanPreview->setCursor(shape);
}

void TFrmAcquireImage::ImageEnView1MouseUp(Qt::MouseButton Button, int X, int Y)
{
    if (Button != Qt::LeftButton)
        return;
    if (FView->Dragging())
        FView->HandRelease({X, Y});
    // A drawn frame becomes the active frame only when released in crop mode; SetToolMode shows
    // the overlay again only for an active frame.
    if (FDrawingFrame && FToolMode == 0)
        FFrameActive = true;
    FDrawingFrame = false;
    FDragging = false;
}

// ---- Tools and keys ---------------------------------------------------------------------------------

void TFrmAcquireImage::btnCropClick()
{
    btnCrop->setChecked(true);
    UpdateToolMode();
}

void TFrmAcquireImage::btnHandClick()
{
    btnHand->setChecked(true);
    UpdateToolMode();
}

void TFrmAcquireImage::btnZoomClick()
{
    btnZoom->setChecked(true);
    UpdateToolMode();
}

void TFrmAcquireImage::UpdateToolMode()
{
    uint8_t mode = FToolMode;
    if (btnHand->isChecked())
        mode = 1;
    else if (btnZoom->isChecked())
        mode = 2;
    else if (btnCrop->isChecked())
        mode = 0;
    // Holding Alt turns the zoom tool into zoom out (3).
    if (FAltDown && btnZoom->isChecked())
        mode = 3;
    // Held Space overrides the buttons: hand alone, zoom in with Ctrl, zoom out with Alt. Once
    // released, the checked button decides again.
    if (FSpaceDown)
        mode = FAltDown ? 3 : FCtrlDown ? 2 : 1;
    if (mode != FToolMode)
        SetToolMode(mode);
}

void TFrmAcquireImage::SetToolMode(uint8_t Mode)
{
    FToolMode = Mode;
    // Any mode change stops a hand drag and hides the frame; only crop mode shows it again, and
    // only when a frame is active.
    FView->HandStop();
    ZvShape1->hide();
    switch (Mode) {
    case 1:
    case 2:
    case 3:
        // The program's cursors: 1 zoom in, 2 zoom out, 3 hand.
        ScanPreview->setCursor(ProgramCursor(Mode == 1 ? 3 : Mode - 1));
        break;
    default:
        ScanPreview->setCursor(Qt::ArrowCursor);
        if (FFrameActive) {
            ZvShape1->show();
            UpdateFrameShape();
        }
        break;
    }
}

bool TFrmAcquireImage::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only key events while this window is active are looked at, since the filter sees the whole
    // application.
    if ((Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease) && isActiveWindow()) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        const bool down = Event->type() == QEvent::KeyPress;
        bool handled = false;
        switch (key->key()) {
        case Qt::Key_Space:
            // Auto-repeats do not change the Space state, but they are still swallowed below so
            // none reach a button.
            if (!key->isAutoRepeat())
                FSpaceDown = down;
            handled = true;
            break;
        case Qt::Key_Alt:
            FAltDown = down;
            break;
        case Qt::Key_Control:
            FCtrlDown = down;
            break;
        case Qt::Key_Shift:
            FShiftDown = down;
            break;
        default:
            // Other keys pass through without changing the tool mode.
            return QDialog::eventFilter(Watched, Event);
        }
        UpdateToolMode();
        // Space is the hand, not a press of the focused button.
        if (handled)
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// ---- Turns, levels and the cropped preview ------------------------------------------------------------

void TFrmAcquireImage::AutoLevelPreview(QImage& Picture) const
{
    if (!FImageAcquired)
        return;
    ApplyAutoLevels(Picture, FindAutoLevels(Picture));
}

void TFrmAcquireImage::RebuildPreview()
{
    // There is nothing to draw before the first preview.
    if (FSavedPreview.isNull())
        return;
    // After a crop, the geometry combines the crop corners with the turns before and after it.
    // Before a crop, only the mirror and turns apply.
    const TPictureGeometry g =
        FCropped
            ? FinalGeometry(FPreviewWidth, FPreviewHeight, FCropCorners, FBeforeCrop, FAfterCrop,
                            SizeOption(), FPictureSize, false, 0, 0)
            : MirroredAndTurned({FPreviewWidth, FPreviewHeight, {}}, FBeforeCrop.Mirror, FBeforeCrop.Turns);
    QImage picture = RenderGeometry(FSavedPreview, g);
    // Levels are measured on the rendered picture, so they follow the crop.
    if (chkAutoLevel->isChecked())
        AutoLevelPreview(picture);
    FView->ShowPicture(picture);
    FView->ClampOrigin();
    FView->RenderAll();
    ImageEnView1ViewChange();
}

void TFrmAcquireImage::Button5Click()
{
    // Once cropped, turns go to FAfterCrop, otherwise to FBeforeCrop, so the crop corners stay
    // tied to the turns they were taken under.
    RunCommand(this, Button5->text(), [&] {
        (FCropped ? FAfterCrop : FBeforeCrop).RotateCW();
        FScanReady = false;
        RebuildPreview();
    });
}

void TFrmAcquireImage::Button4Click()
{
    RunCommand(this, Button4->text(), [&] {
        (FCropped ? FAfterCrop : FBeforeCrop).RotateCCW();
        FScanReady = false;
        RebuildPreview();
    });
}

void TFrmAcquireImage::btnflipClick()
{
    RunCommand(this, btnflip->text(), [&] {
        (FCropped ? FAfterCrop : FBeforeCrop).Flip();
        FScanReady = false;
        RebuildPreview();
    });
}

void TFrmAcquireImage::chkAutoLevelClick()
{
    RunCommand(this, chkAutoLevel->text(), [&] {
        FScanReady = false;
        RebuildPreview();
    });
}

void TFrmAcquireImage::CropPreview()
{
    if (FrameIsEmpty(FFrame)) {
        ShowMessage(this, TMessageKind::Information, CaptionText(NoCropFrameMessage));
        return;
    }
    // The corners are taken back through FBeforeCrop to the preview as scanned. ScanFinal maps
    // them forward again for the device.
    FCropCorners = CornersAsScanned(FFrame.P, FBeforeCrop, FPreviewWidth, FPreviewHeight);
    // Turns after the crop start from none.
    FAfterCrop = {};
    FCropped = true;
    ZvShape1->hide();
    FFrameActive = false;
    RebuildPreview();
}

void TFrmAcquireImage::btnDocropClick()
{
    // A second crop, or a crop before any preview, does nothing.
    if (FCropped || !FImageAcquired)
        return;
    RunCommand(this, btnDocrop->text(), [&] {
        ReadPictureSize();
        CropPreview();
        UpdateButtons();
    });
}

void TFrmAcquireImage::UpdateButtons()
{
    const bool cropped = FCropped;
    // After a crop the crop tool is disabled and the hand tool forced. The size group is locked,
    // so only Reset leads back to framing.
    btnCrop->setEnabled(!cropped);
    if (cropped) {
        btnHand->setChecked(true);
        UpdateToolMode();
    }
    btnDocrop->setVisible(!cropped);
    btnpreview->setVisible(!cropped && !FUseScannerUI);
    GroupBox2->setEnabled(!cropped);
}

void TFrmAcquireImage::Button3Click()
{
    if (!FImageAcquired)
        return;
    RunCommand(this, Button3->text(), [&] {
        // Reset keeps the preview scan but drops turns and crop. The frame is shown only in crop
        // mode; otherwise it is only set, for SetToolMode to show later.
        FFrameActive = true;
        FBeforeCrop = FAfterCrop = {};
        FCropped = false;
        FScanReady = false;
        FScanDpi = FPreviewDpi;
        RebuildPreview();
        ReadPictureSize();
        if (FToolMode == 0)
            PlaceInitialFrame();
        else
            FFrame = InitialFrame(FPreviewWidth, FPreviewHeight, FPictureSize.Width, FPictureSize.Height);
        UpdateButtons();
    });
}

void TFrmAcquireImage::btnpreviewClick()
{
    if (!FScanner)
        return;
    RunCommand(this, btnpreview->text(), [&] {
        // A new preview keeps the user's frame, though PreviewScan itself clears turns and crop.
        const TFrame kept = FFrame;
        if (PreviewScan()) {
            FFrameActive = true;
            FFrame = kept;
            ZvShape1->setVisible(FToolMode == 0);
            UpdateFrameShape();
        }
    });
}

// ---- The final scan ---------------------------------------------------------------------------------

double TFrmAcquireImage::SnapResolution(int32_t Value, bool Up) const
{
    // Without a scanner, empty device resolutions are passed.
    return ::SnapResolution(Value, Up, FScanner ? FScanner->Resolutions() : TScanResolutions{});
}

double TFrmAcquireImage::AutoOutputDpi() const
{
    return ::AutoOutputDpi(FPictureSize, FFrame, FPreviewDpi,
                           FScanner ? FScanner->Resolutions() : TScanResolutions{});
}

bool TFrmAcquireImage::ScanFinal()
{
    ReadPictureSize();
    if (!FScanner || !FImageAcquired)
        return false;
    // A cropped preview has no frame on show: the crop it was made with stands.
    TFrame frame = FFrame;
    if (FCropped) {
        // The crop corners, stored as scanned, are mapped through the pre-crop mirror and turns
        // into the frame's space and rounded to whole pixels.
        const TPictureGeometry turned =
            MirroredAndTurned({FPreviewWidth, FPreviewHeight, {}}, FBeforeCrop.Mirror, FBeforeCrop.Turns);
        for (size_t i = 0; i < 4; ++i) {
            const TPointF p = turned.Map.Map({double(FCropCorners[i].X), double(FCropCorners[i].Y)});
            frame.P[i] = {Round(p.X), Round(p.Y)};
        }
        frame.Centre = FrameCentre(frame.P);
    }
    if (FrameIsEmpty(frame)) {
        ShowMessage(this, TMessageKind::Information, CaptionText(NoScanFrameMessage));
        return false;
    }
    const TScanResolutions device = FScanner->Resolutions();
    // Automatic dpi comes from the size, frame and preview dpi; a custom value is clamped to
    // 1..10000.
    const double q = rbtnAutoDpi->isChecked() ? ::AutoOutputDpi(FPictureSize, frame, FPreviewDpi, device)
                                              : std::clamp(edtDpi->IntValue(), 1, 10000);
    FOutputDpi = q;
    TScanRequest request;
    request.Frame = frame;
    request.BeforeCrop = FBeforeCrop;
    request.PreviewWidth = FPreviewWidth;
    request.PreviewHeight = FPreviewHeight;
    request.PreviewDpi = FPreviewDpi;
    request.OutputDpi = q;
    request.Option = SizeOption();
    request.Size = FPictureSize;
    request.Device = device;
    request.MemoryBudget = FMemoryBudget;
    request.BytesPerOutputPixel = 4 + 3 + TMyFilter::DocumentBytesPerPixel;
    const TScanPlan plan = PlanFinalScan(request);
    // A plan over the memory budget stops before the device is set up.
    if (!plan.Fits) {
        ShowMessage(this, TMessageKind::Error, CaptionText(ScanMemoryMessage));
        return false;
    }
    FScanner->SetColour(TScanColour::Colour);
    FScanner->SetResolution(plan.Resolution);
    // What the device took, which may differ from what was asked: the corners follow it.
    const TScanArea area = FScanner->SetArea(plan.Area);
    // The pixel cap is the memory budget divided by BytesPerScannedPixel.
    TScanOutcome outcome = RunScan(FMemoryBudget / BytesPerScannedPixel);
    if (!outcome.Succeeded())
        return false;
    FScanDpi = outcome.Dpi;
    // The plan's corners are moved into the scan's own pixels, using the area the device accepted
    // and the dpi it reported.
    const std::array<TPoint, 4> corners = CornersInScan(plan.Corners, area, outcome.Dpi, FPreviewDpi);
    const TPictureGeometry g =
        FinalGeometry(outcome.Picture.width(), outcome.Picture.height(), corners, FBeforeCrop, FAfterCrop,
                      SizeOption(), FPictureSize, true, q, outcome.Dpi);
    QImage result = RenderGeometry(outcome.Picture, g);
    // The raw scan is released at once, so only the rendered result stays in memory.
    outcome.Picture = QImage();
    if (result.isNull())
        return false;
    if (chkAutoLevel->isChecked())
        ApplyAutoLevels(result, FindAutoLevels(result));
    FScanImage = std::move(result);
    return true;
}

bool TFrmAcquireImage::PrepareOutput()
{
    // A result made by Scan or Save is reused until a change clears FScanReady, so Save followed
    // by Scan scans only once.
    if (FScanReady)
        return true;
    // The old result is dropped first, so a failed scan leaves no stale picture.
    FScanImage = QImage();
    if (!ScanFinal())
        return false;
    FScanReady = true;
    return true;
}

void TFrmAcquireImage::BitBtn1Click()
{
    // A press during a scan is ignored; the window closes only when the output is ready.
    if (FScanning)
        return;
    bool ready = false;
    RunCommand(this, BitBtn1->text(), [&] { ready = PrepareOutput(); });
    if (ready)
        accept();
}

void TFrmAcquireImage::btnSavefileClick()
{
    if (FScanning || !FImageAcquired)
        return;
    // FChooseSaveFile, when set, takes the place of the file dialog.
    QString name =
        FChooseSaveFile
            ? FChooseSaveFile()
            : AskSaveFileName(
                  this, btnSavefile->text(), DefaultDialogFolder(),
                  "JPEG Bitmap (JPG) (*.jpg);;TIFF Bitmap (TIF) (*.tif);;Windows Bitmap (BMP) (*.bmp)",
                  nullptr);
    if (name.isEmpty())
        return;
    RunCommand(this, btnSavefile->text(), [&] {
        if (!PrepareOutput())
            return;
        QString suffix = QFileInfo(name).suffix().toLower();
        // Any other extension gets .jpg added, so photo.png becomes photo.png.jpg.
        if (suffix != "jpg" && suffix != "jpeg" && suffix != "tif" && suffix != "tiff" && suffix != "bmp") {
            name += ".jpg";
            suffix = "jpg";
        }
        const int32_t dpi = Round(FOutputDpi);
        if (suffix == "bmp") {
            QImage picture = FScanImage;
            // Dots per metre from dpi: 300 dpi gives Round(300 / 0.0254) = 11811.
            picture.setDotsPerMeterX(Round(dpi / 0.0254));
            picture.setDotsPerMeterY(Round(dpi / 0.0254));
            // BMP is written through TSafeFile. Commit runs only after a good write, and a failed
            // write throws with the writer's message.
            TSafeFile file(name.toStdString());
            QImageWriter writer(&file, "bmp");
            if (!writer.write(picture))
                file.ThrowFailure("Cannot write \"" + name.toStdString() +
                                  "\": " + writer.errorString().toStdString());
            file.Commit();
        } else {
            // Other formats go to SavePicture as 24-bit RGB, with format argument 1 for .tif or
            // .tiff and 0 otherwise.
            SavePicture(FScanImage.convertToFormat(QImage::Format_RGB888), dpi, {}, name.toStdString(),
                        suffix.startsWith("tif") ? 1 : 0, QFileInfo(name).fileName().toStdString());
        }
        // After saving, FScanDpi follows the output dpi, which cmbUnitChange then uses for pixel
        // conversions.
        FScanDpi = FOutputDpi;
    });
}

// ---- Ending -----------------------------------------------------------------------------------------

void TFrmAcquireImage::BitBtn2Click()
{
    reject();
}

void TFrmAcquireImage::reject()
{
    // While a scan runs, Cancel and Esc stop the scan; the window stays.
    if (FScanning) {
        FCancelScan = true;
        return;
    }
    QDialog::reject();
}

void TFrmAcquireImage::closeEvent(QCloseEvent* Event)
{
    // Closing during a scan likewise only asks for a cancel and keeps the window.
    if (FScanning) {
        FCancelScan = true;
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

void TFrmAcquireImage::ClearScan()
{
    // Settings are saved before the pictures and scanner are released; the scanner is let go so
    // the next opening can open the device again.
    qApp->removeEventFilter(this);
    SaveAcquireSettings();
    FView->ShowPicture(QImage());
    FView->SetState(FView->Zoom(), {});
    FView->RenderAll();
    ZvShape1->hide();
    FScanImage = QImage();
    FSavedPreview = QImage();
    FScanner.reset();
    FImageAcquired = false;
    FFrameActive = false;
}

// ---- Settings ---------------------------------------------------------------------------------------

void TFrmAcquireImage::ApplySizeOption(TSizeOption Option)
{
    (Option == soCustom ? rbtnCustomSize
     : Option == soFree ? rbtnFreeSize
                        : RbtnStandardsize)
        ->setChecked(true);
    RbtnStandardsizeClick();
}

void TFrmAcquireImage::LoadAcquireSettings()
{
    const TAcquireSettings s = ::LoadAcquireSettings();
    // FLoadingSettings keeps cmbUnitChange from converting the stored sizes while the controls are
    // set.
    FLoadingSettings = true;
    {
        // Signals are blocked so setting the index does not refit the frame.
        const QSignalBlocker block(cmbStandardsize);
        cmbStandardsize->setCurrentIndex(s.StdSizeIndex);
    }
    edtwidth->SetValue(s.CustomWidth);
    edtHeight->SetValue(s.CustomHeight);
    {
        // The stored sizes are already in the stored unit: nothing is converted.
        const QSignalBlocker block(cmbUnit);
        cmbUnit->setCurrentIndex(s.LengthUnit);
    }
    // The validators are set here by hand, since the blocked cmbUnit signal skips cmbUnitChange.
    for (TNumEdit* edit : {edtwidth, edtHeight})
        if (s.LengthUnit == luPixels)
            edit->setValidator(new QIntValidator(1, 1000000, edit));
        else
            edit->setValidator(new QDoubleValidator(0.1, 100000, 2, edit));
    FLastUnit = s.LengthUnit;
    FUseScannerUI = false;
    chkAutoLevel->setChecked(s.DoAutoLevel);
    (s.DpiSetting == 1 ? rbtnCustomdpi : rbtnAutoDpi)->setChecked(true);
    edtDpi->setEnabled(s.DpiSetting == 1);
    edtDpi->SetValue(s.CustomDpiVal);
    (s.TmpFolderOptions == 1 ? rbtnCustomfolder : rbtntmpfolder)->setChecked(true);
    // An empty stored folder falls back to the default dialog folder.
    edtCustomtempfolder->setText(s.CustomFolderPath.empty() ? DefaultDialogFolder()
                                                            : QString::fromStdString(s.CustomFolderPath));
    // This comes last: checking the radio and running its handler shows the right size controls
    // and reads the size once every control holds its stored value.
    ApplySizeOption(s.SizeOptions);
    FLoadingSettings = false;
}

void TFrmAcquireImage::SaveAcquireSettings() const
{
    TAcquireSettings s;
    s.SizeOptions = SizeOption();
    // The index is clamped to the 0..4 range ReadPictureSize accepts.
    s.StdSizeIndex = std::clamp(cmbStandardsize->currentIndex(), 0, 4);
    s.CustomWidth = edtwidth->Value();
    s.CustomHeight = edtHeight->Value();
    s.LengthUnit = TLengthUnit(std::clamp(cmbUnit->currentIndex(), 0, 2));
    s.UseScannerUI = FUseScannerUI;
    s.DoAutoLevel = chkAutoLevel->isChecked();
    s.DpiSetting = rbtnCustomdpi->isChecked() ? 1 : 0;
    // Clamped to the validator's 1..10000, whatever the edit holds.
    s.CustomDpiVal = std::clamp(edtDpi->IntValue(), 1, 10000);
    s.TmpFolderOptions = rbtnCustomfolder->isChecked() ? 1 : 0;
    s.CustomFolderPath = edtCustomtempfolder->text().toStdString();
    ::SaveAcquireSettings(s);
}
