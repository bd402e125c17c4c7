// The import windows. Opening a file never leaves half of it shown; saving checks names and disk
// space first and writes each file whole; a folder import asks before replacing items, goes on past
// files it cannot read and lists them at the end, and nothing else in the window runs while it works.
#include "files/ImportLayer.h"

#include "files/frmDefaultLayer.h"
#include "files/frmNamedBg.h"
#include "platform/PictureFile.h"
#include "platform/PsdLayers.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
// Each pair holds the same caption in two languages; CaptionText or Caption picks one by the
// current language index. The pairs are used by this window's messages and labels.
constexpr TCaptionPair BackgroundCaption = {"เพิ่มฉากหลัง", "Import Backgrounds"};
constexpr TCaptionPair JacketCaption = {"เพิ่มเสื้อนอก", "Import Clothing"};
constexpr TCaptionPair ImportBackgroundFolder = {"เพิ่มฉากหลังทั้งโฟลเดอร์", "Import all files in folder"};
constexpr TCaptionPair ImportJacketFolder = {"เพิ่มเสื้อนอกทั้งโฟลเดอร์", "Import all files in folder"};
constexpr TCaptionPair LayersCaption = {"เลเยอร์", "Layers"};
constexpr TCaptionPair SaveCaption = {"เซฟ", "Save"};
constexpr TCaptionPair NoLayer = {"ไฟล์นี้ไม่มีเลเยอร์", "There is no layer in this file to import."};
constexpr TCaptionPair NoBackgroundFiles = {"ไม่มีไฟล์ฉากหลังในโฟลเดอร์นี้",
                                            "There is not any background file in this folder"};
constexpr TCaptionPair NoJacketFiles = {"ไม่มีไฟล์เสื้อนอกในโฟลเดอร์นี้",
                                        "There is not any clothing file in this folder"};
constexpr TCaptionPair SelectCategoryToSave = {"เลือกประเภทที่ต้องการเซฟไฟล", "Select Category to save file"};
constexpr TCaptionPair SavedSuccessfully = {"จัดเก็บเสร็จเรียบร้อยแล้ว", "Save successfully"};
constexpr TCaptionPair Saving = {"กำลังจัดเก็บ", "Saving"};
constexpr TCaptionPair DiskFull = {"ดิสก์เต็ม", "Disk full!"};
constexpr TCaptionPair LowDisk = {
    "ดิสก์เหลือเนื้อที่น้อยกว่า 500 MB\nต้องการให้แสดงข้อความนี้อีกหรือไม่",
    "Disk space is less than 500 MB.\nDo you want this message to be showed again ?"};
constexpr TCaptionPair NotClothing = {
    "เสื้อนอกต้องเป็นไฟล์ PSD หรือ TIFF ที่มีส่วนโปร่งใส",
    "Clothing is imported from a PSD document or a TIFF picture with transparent parts."};
constexpr TCaptionPair NoTransparency = {
    "ภาพนี้ไม่มีส่วนโปร่งใส จึงใช้เป็นเสื้อนอกไม่ได้",
    "This picture has no transparent parts, so it cannot be used as clothing."};
// CaptionText(ReplaceQuestion).arg(clashes).arg(Category) fills %1 with the number of clashing
// files and %2 with the category name, in that order.
constexpr TCaptionPair ReplaceQuestion = {
    "มี %1 ไฟล์ที่ชื่อซ้ำกับรายการในประเภท %2 ต้องการแทนที่หรือไม่",
    "%1 of these files have the names of items already in the category %2. Replace those items?"};
constexpr TCaptionPair NotImported = {"ไฟล์ต่อไปนี้ไม่ได้จัดเก็บ:", "These files were not imported:"};
constexpr TCaptionPair SameNameTwice = {"มีไฟล์ชื่อเดียวกันในโฟลเดอร์นี้แล้ว",
                                        "another file of this folder has the same name"};
constexpr TCaptionPair ItemExists = {"มีรายการชื่อนี้อยู่แล้ว", "an item of this name is already there"};

// These are the stages ImageLoadProgress understands. Start and Running show the bar and a message
// and let the window repaint. End hides the bar and clears the message panel.
constexpr int StageStart = 0, StageRunning = 1, StageEnd = 2;
// These are the zoom percentages handed to the preview's TZoomView as its steps. 100 is actual
// size.
constexpr std::array<int32_t, 19> ImportZoomSteps = {2,  3,  5,   8,   10,  15,  20,  25,  33, 50,
                                                     67, 75, 100, 150, 200, 300, 400, 600, 800};

// The preview: a scroll box, the layer centred while it is smaller, transparent parts over a
// chessboard, and the box's own colour around it.
TZoomViewConfig PreviewViewConfig(Byte BoxGrey)
{
    TZoomViewConfig config;
    config.Fit = TFitRule::RoundedLessOne;
    config.Steps = ImportZoomSteps;
    config.OutsideGrey = BoxGrey;
    config.Sampling = TPictureSampling::LinearUpTo100;
    config.Checkerboard = true;
    config.ScrollBars = true;
    return config;
}

// Extensions are lower case and have no dot. Jackets accept only layered or TIFF files, because
// clothing needs transparency.
const QStringList& ImportableExtensions(TStoredKind Kind)
{
    static const QStringList backgrounds = {"jpg", "jpeg", "bmp", "psd", "tif", "tiff"};
    static const QStringList jackets = {"psd", "tif", "tiff"};
    return Kind == TStoredKind::Background ? backgrounds : jackets;
}

// The format is judged from the file's first 4096 bytes (or fewer for a short file), not from its
// extension, so a renamed file is still read as what it is. A file that cannot be opened throws,
// with the system's reason in the text.
TPictureFormat SniffFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EVistrelError("Cannot open \"" + FileName.toStdString() +
                            "\": " + file.errorString().toStdString());
    const QByteArray head = file.read(4096);
    return SniffPictureFormat(reinterpret_cast<const Byte*>(head.constData()), size_t(head.size()),
                              FileName.toStdString());
}

// A flat picture as one 32-bit layer, with its dots per inch.
QImage LoadFlatPicture(const QString& FileName, double& Dpi)
{
    // CMYK pictures are converted first, so the layer always reaches the library as RGB.
    TPicture picture = LoadPicture(FileName.toStdString());
    if (picture.IsCmyk())
        ConvertCmykToRgb(picture);
    Dpi = picture.DpiX;
    // Only a picture with an alpha channel keeps it. For example, a JPEG becomes RGB32 and a
    // transparent TIFF becomes ARGB32. A null result from the conversion is reported as a shortage
    // of memory.
    QImage image = picture.Image.convertToFormat(picture.Image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                 : QImage::Format_RGB32);
    if (image.isNull())
        throw EVistrelError("there is not enough memory for \"" + FileName.toStdString() + "\"");
    return image;
}

// Throws when loading fails. The graphic's own messages are joined one per line. When there are
// none, a generic text naming the file is used.
void ReadLayered(TPSDGraphic& Graphic, const QString& FileName)
{
    Graphic.LoadFromFile(FileName.toStdString());
    if (Graphic.LoadSucceeded)
        return;
    std::string text;
    for (const TPSDMessage& message : Graphic.Messages)
        text += (text.empty() ? "" : "\n") + message.Text;
    throw EVistrelError(text.empty() ? "\"" + FileName.toStdString() + "\" cannot be read." : text);
}

// Always returns a usable ARGB32 image. A layer that cannot be extracted, or is empty, becomes one
// transparent pixel, so thumbnails and saving never see a null image.
QImage LayerOf(const TPSDGraphic& Graphic, int32_t Index)
{
    QImage layer;
    if (!Graphic.GetLayerBitmap(Index, layer) || layer.isNull()) {
        layer = QImage(1, 1, QImage::Format_ARGB32);
        layer.fill(Qt::transparent);
    }
    return layer.convertToFormat(QImage::Format_ARGB32);
}

// With no stored resolution, both fields keep their TItemResolution defaults.
TItemResolution ResolutionOf(const TPSDGraphic& Graphic)
{
    TItemResolution resolution;
    uint32_t hRes = 0, vRes = 0;
    int16_t hUnit = 0, vUnit = 0;
    if (Graphic.GetResolution(hRes, hUnit, vRes, vUnit)) {
        // The stored units are passed on increased by one to SetTiffContainerResolution.
        resolution.Container = SetTiffContainerResolution(hRes, hUnit + 1, vRes, vUnit + 1);
        // The dots per inch are hRes divided by 65536, times 2.54 when the unit is 2. For example,
        // hRes 4718592 with unit 1 gives 72. A quotient of 28.35 with unit 2 gives about 72.0.
        resolution.Dpi = double(hRes) / 65536.0 * (hUnit == 2 ? 2.54 : 1.0);
    }
    return resolution;
}

// The first problems one per line; a long list ends with how many more there were.
QString ProblemList(const QStringList& Problems)
{
    // Up to 20 problems are shown in full. With 25 problems, 20 lines are shown, followed by
    // "(+5)".
    constexpr int Shown = 20;
    if (Problems.size() <= Shown)
        return Problems.join("\n");
    return Problems.mid(0, Shown).join("\n") + QString("\n(+%1)").arg(Problems.size() - Shown);
}

} // namespace

// Target is the full item path already chosen by the caller. This function does not check names or
// space.
void WriteLibraryItem(TStoredKind Kind, const std::string& Target, const std::string& SourceFile,
                      const QImage& Layer, const TItemResolution& Resolution)
{
    // A background is flattened over white, so its transparency is lost. The flat picture, its
    // thumbnail and its dots per inch are saved together with the source file name.
    if (Kind == TStoredKind::Background) {
        const QImage flat = CompositeOverWhite(Layer);
        SaveBackgroundFiles(SourceFile, Target, flat, LibraryThumbnail(flat), Resolution.Dpi);
        return;
    }
    // A jacket keeps its alpha in the container file. Only its thumbnail is flattened over white.
    WriteTiffContainerFile(Target, Layer, CompositeOverWhite(LibraryThumbnail(Layer)), Resolution.Container);
}

TFormImportBgLayer::TFormImportBgLayer(const std::string& LibraryRoot, QWidget* Parent, TStoredKind Kind)
    : QDialog(Parent), FLibrary(LibraryRoot), FKind(Kind)
{
    setObjectName(Kind == TStoredKind::Background ? "FormImportBgLayer" : "FormImportLayer");
    setAcceptDrops(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setMinimumSize(560, 400);
    resize(SizeOnScreen(*this, QSize(1100, 700)));
    // The library folders for this kind are created up front, so later saves and disk-space
    // queries find an existing folder.
    FLibrary.EnsureFolders(Kind);

    Panel1 = Named(new QWidget, "Panel1");
    ShellTreeView = Named(new QTreeView(Panel1), "ShellTreeView");
    FFolderModel = new QFileSystemModel(this);
    // The tree shows only folders, without "." and "..". Files are listed separately in
    // RzFileListBox by ShowFolder.
    FFolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    FFolderModel->setRootPath("/");
    ShellTreeView->setModel(FFolderModel);
    // Only the name column stays visible. Size, type and date columns are hidden.
    for (int column = 1; column < FFolderModel->columnCount(); ++column)
        ShellTreeView->hideColumn(column);
    ShellTreeView->setHeaderHidden(true);
    RzFileListBox = Named(new QListWidget(Panel1), "RzFileListBox");
    btnImportFolder = Named(new QPushButton(Panel1), "btnImportFolder");
    auto* left = new QVBoxLayout(Panel1);
    left->addWidget(ShellTreeView, 1);
    left->addWidget(RzFileListBox, 1);
    left->addWidget(btnImportFolder);

    ImageScrollBox = Named(new QFrame, "ImageScrollBox");
    ImageScrollBox->setFrameShape(QFrame::StyledPanel);
    ImageEnShow = Named(new TCanvas(ImageScrollBox), "ImageEnShow");
    auto* box = new QVBoxLayout(ImageScrollBox);
    box->setContentsMargins(1, 1, 1, 1);
    box->addWidget(ImageEnShow);
    // The preview surrounds the picture with the grey of the window's own background colour.
    FView = std::make_unique<TZoomView>(
        *ImageEnShow, PreviewViewConfig(Byte(qGray(palette().color(QPalette::Window).rgb()))));
    // Zooming with the wheel happens inside the view, so the status panels are refreshed from this
    // callback.
    FView->OnWheelMoved = [this] { UpdateStatus(); };
    // After a resize, the scroll origin is clamped back into range before repainting, so a
    // shrinking window cannot leave the picture scrolled past its edge.
    ImageEnShow->OnResize = [this] {
        FView->ClampOrigin();
        FView->RenderAll();
    };
    ImageEnShow->OnMousePress = [this](QMouseEvent* Event) { ImageEnShowMousePress(Event); };
    ImageEnShow->OnMouseMove = [this](QMouseEvent* Event) { ImageEnShowMouseMove(Event); };
    ImageEnShow->OnMouseRelease = [this](QMouseEvent* Event) { ImageEnShowMouseRelease(Event); };

    RzPageControl = Named(new QTabWidget, "RzPageControl");
    TabSheetLayer = Named(new QWidget, "TabSheetLayer");
    RzPageControl->addTab(TabSheetLayer, QString());
    ListViewThumb = MakeThumbnailGrid(TabSheetLayer, "ListViewThumb", true);
    BtnSave = Named(new QPushButton(TabSheetLayer), "BtnSave");
    BtnExit = Named(new QPushButton(TabSheetLayer), "BtnExit");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnExit);
    auto* page = new QVBoxLayout(TabSheetLayer);
    page->addWidget(ListViewThumb, 1);
    page->addLayout(buttons);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(Panel1);
    splitter->addWidget(ImageScrollBox);
    splitter->addWidget(RzPageControl);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 620, 240});

    auto* status = Named(new QWidget(this), "StatusBar");
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(4, 0, 4, 0);
    // The minimum widths of the zoom, size and disk panels. Only the first two are centred.
    const int widths[3] = {65, 120, 180};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(status);
        StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusPanels[i]->setFrameShape(QFrame::StyledPanel);
        if (i < 2)
            StatusPanels[i]->setAlignment(Qt::AlignCenter);
        statusRow->addWidget(StatusPanels[i]);
    }
    FProgressBar = Named(new QProgressBar(status), "ProgressBar");
    // The bar stays hidden except between the Start and End stages of ImageLoadProgress.
    FProgressBar->setRange(0, 100);
    FProgressBar->hide();
    statusRow->addWidget(FProgressBar, 1);
    statusRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 2);
    layout->addWidget(splitter, 1);
    layout->addWidget(status);

    ConnectCommand(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this, "Folder",
                   &TFormImportBgLayer::ShellTreeViewChange);
    // Opening, saving and folder import run with Recovery(), so a failure re-enables the file list
    // and hides the progress bar. A single click and activation both open the file.
    ConnectCommand(RzFileListBox, &QListWidget::itemClicked, this, "Open",
                   &TFormImportBgLayer::RzFileListBoxClick, Recovery());
    ConnectCommand(RzFileListBox, &QListWidget::itemActivated, this, "Open",
                   &TFormImportBgLayer::RzFileListBoxClick, Recovery());
    ConnectCommand(ListViewThumb, &QListWidget::itemSelectionChanged, this, "Layer",
                   &TFormImportBgLayer::ListViewThumbClick);
    ConnectCommand(BtnSave, &QPushButton::clicked, this, "Save", &TFormImportBgLayer::BtnSaveClick,
                   Recovery());
    ConnectCommand(BtnExit, &QPushButton::clicked, this, "Close", &TFormImportBgLayer::BtnExitClick);
    ConnectCommand(btnImportFolder, &QPushButton::clicked, this, "Import Folder",
                   &TFormImportBgLayer::btnImportFolderClick, Recovery());

    // The tree starts at the default dialog folder. FFolder is set by ShowFolder before being used
    // as the tree's current index.
    ShowFolder(DefaultDialogFolder());
    const QModelIndex start = FFolderModel->index(FFolder);
    ShellTreeView->setCurrentIndex(start);
    ShellTreeView->scrollTo(start);
    FormShow();
}

TFormImportBgLayer::~TFormImportBgLayer() = default;

// Created on first use and then reused. The kind decides which naming dialog is built, so
// backgrounds and jackets offer their own categories.
TfrmNamedBgs& TFormImportBgLayer::NamingDialog()
{
    if (!FNaming)
        FNaming = FKind == TStoredKind::Background
                      ? std::make_unique<TfrmNamedBgs>(FLibrary.Root(), this)
                      : std::make_unique<TfrmNamedJackets>(FLibrary.Root(), this);
    return *FNaming;
}

// Created on first use. The same chooser serves every layered file of a folder import.
TfrmDefaultLayers& TFormImportBgLayer::LayerChooser()
{
    if (!FLayerChooser)
        FLayerChooser = std::make_unique<TfrmDefaultLayers>(this);
    return *FLayerChooser;
}

void TFormImportBgLayer::ApplyLanguage(int32_t Index)
{
    const bool background = FKind == TStoredKind::Background;
    ApplyNamedCaptions(*this,
                       {
                           {"", background ? BackgroundCaption : JacketCaption},
                           {"btnImportFolder", background ? ImportBackgroundFolder : ImportJacketFolder},
                           {"TabSheetLayer", LayersCaption},
                           {"BtnSave", SaveCaption},
                           {"BtnExit", Captions::Close},
                       },
                       Index);
    // The file name is added to the title only while an opened file has layers shown. After an
    // open fails, the title is the plain caption.
    if (!FSourceFile.isEmpty() && !FLayers.empty())
        setWindowTitle(windowTitle() + " - " + FSourceFile);
}

void TFormImportBgLayer::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A window shown again while a file is open keeps its layers. Only an empty window is reset.
    if (FLayers.empty())
        FormShow();
}

void TFormImportBgLayer::FormShow()
{
    ClearLayers();
    ApplyLanguage();
    UpdateStatus();
}

// This returns the window to "nothing open": it stops any hand-drag, shows an empty picture and
// disables Save. This is the state both a new open and a failed open start from.
void TFormImportBgLayer::ClearLayers()
{
    ListViewThumb->clear();
    FLayers.clear();
    FLayerNames.clear();
    FLayerCount = 0;
    FCurrentLayer = 0;
    FSourceFile.clear();
    FHasResolution = false;
    FDpi = 0;
    FPressed = false;
    FView->HandStop();
    FView->ShowPicture(QImage());
    FView->ClampOrigin();
    FView->RenderAll();
    BtnSave->setEnabled(false);
}

// Files are filtered by extension only, must be readable, and are sorted by name without regard to
// case. Each entry stores its absolute path, which RzFileListBoxClick opens.
void TFormImportBgLayer::ShowFolder(const QString& Folder)
{
    FFolder = QDir(Folder).absolutePath();
    RzFileListBox->clear();
    QStringList masks;
    for (const QString& extension : ImportableExtensions(FKind))
        masks << "*." + extension;
    const QDir dir(FFolder);
    for (const QFileInfo& file :
         dir.entryInfoList(masks, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QListWidgetItem(file.fileName(), RzFileListBox);
        item->setData(ItemIdentityRole, file.absoluteFilePath());
    }
}

void TFormImportBgLayer::ShellTreeViewChange()
{
    const QString path = FFolderModel->filePath(ShellTreeView->currentIndex());
    // A current index that is not a folder, such as an empty path, leaves the file list as it was.
    if (!path.isEmpty() && QFileInfo(path).isDir())
        ShowFolder(path);
}

void TFormImportBgLayer::RzFileListBoxClick()
{
    if (FBusy)
        return;
    const QListWidgetItem* item = RzFileListBox->currentItem();
    if (!item)
        return;
    // The list is disabled while the file loads, so it cannot take another click. Recovery()
    // re-enables it if the open throws past OpenSourceFile.
    RzFileListBox->setEnabled(false);
    OpenSourceFile(item->data(ItemIdentityRole).toString());
    RzFileListBox->setEnabled(true);
}

bool TFormImportBgLayer::IsImportableFile(const QString& FileName) const
{
    // The suffix is lower-cased, so "Photo.JPG" counts as a background file. Only the text after
    // the last dot is checked.
    return ImportableExtensions(FKind).contains(QFileInfo(FileName).suffix().toLower());
}

void TFormImportBgLayer::OpenSourceFile(const QString& FileName)
{
    if (FBusy)
        return;
    // The window is cleared before loading, so a failure part-way never leaves a mix of the old
    // file and the new one.
    ClearLayers();
    ApplyLanguage();
    TBusyCursor busy;
    try {
        const TPictureFormat format = SniffFile(FileName);
        // A layered document is recognised by content. A jacket must otherwise be TIFF. Any other
        // format is accepted for backgrounds.
        if (format == TPictureFormat::Psd) {
            OpenLayeredFile(FileName);
        } else if (FKind == TStoredKind::Jacket && format != TPictureFormat::Tiff) {
            ShowMessage(this, TMessageKind::Information, CaptionText(NotClothing));
        } else {
            ImageLoadProgress(StageStart, 0, QFileInfo(FileName).fileName());
            // FDpi is filled here. CurrentResolution falls back to it when the file carried no
            // layered resolution.
            QImage layer = LoadFlatPicture(FileName, FDpi);
            ImageLoadProgress(StageEnd, 100, {});
            // A jacket picture without transparency is refused with a message and nothing is
            // shown.
            if (FKind == TStoredKind::Jacket && !HasTransparency(layer)) {
                ShowMessage(this, TMessageKind::Information, CaptionText(NoTransparency));
            } else {
                FSourceFile = FileName;
                FLayers.push_back(std::move(layer));
                FLayerNames << QFileInfo(FileName).fileName();
                FLayerCount = 1;
                ShowLayers();
            }
        }
    } catch (const std::exception& error) {
        // On any error, the bar is hidden and the window is cleared again, so only the error
        // message remains.
        ImageLoadProgress(StageEnd, 100, {});
        ClearLayers();
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
    }
    ApplyLanguage();
    UpdateStatus();
}

// All layers are built into local containers first. The members are replaced only after every
// layer was read, so a throw leaves the window as ClearLayers left it.
void TFormImportBgLayer::OpenLayeredFile(const QString& FileName)
{
    ImageLoadProgress(StageStart, 0, QFileInfo(FileName).fileName());
    TPSDGraphic graphic;
    ReadLayered(graphic, FileName);
    ImageLoadProgress(StageEnd, 100, {});
    // A readable document with no layers is reported and leaves the window empty.
    if (graphic.LayerCount() < 1) {
        ShowMessage(this, TMessageKind::Information, CaptionText(NoLayer));
        return;
    }
    std::vector<QImage> layers;
    QStringList names;
    for (int32_t i = 0; i < graphic.LayerCount(); ++i) {
        layers.push_back(LayerOf(graphic, i));
        std::string name;
        graphic.GetLayerName(i, name);
        // Layers without a name are listed as "Unnamed".
        names << (name.empty() ? QString("Unnamed") : QString::fromStdString(name));
    }
    // The raw resolution and units are kept, and CurrentResolution converts them at save time.
    FHasResolution = graphic.GetResolution(FHRes, FHResUnit, FVRes, FVResUnit);
    FSourceFile = FileName;
    FLayers = std::move(layers);
    FLayerNames = names;
    FLayerCount = int32_t(FLayers.size());
    ShowLayers();
}

void TFormImportBgLayer::BuildLayerThumbnails()
{
    ListViewThumb->clear();
    // Each item's identity role is its index into FLayers, which ListViewThumbClick reads back.
    // Thumbnails show transparency over a pattern.
    for (size_t i = 0; i < FLayers.size(); ++i) {
        const QImage thumbnail = CompositeOverPattern(LibraryThumbnail(FLayers[i]));
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail)), FLayerNames[int(i)]);
        item->setData(ItemIdentityRole, int(i));
        item->setToolTip(FLayerNames[int(i)]);
        ListViewThumb->addItem(item);
    }
}

// Requires at least one layer. The first layer is shown and fitted to the view. Selecting row 0
// also raises ListViewThumbClick for that layer.
void TFormImportBgLayer::ShowLayers()
{
    BuildLayerThumbnails();
    FCurrentLayer = 0;
    FView->ShowPicture(FLayers.front());
    FitZoom();
    ListViewThumb->setCurrentRow(0);
    ShowLayer();
    ListViewThumb->setFocus();
    BtnSave->setEnabled(true);
}

void TFormImportBgLayer::FitZoom()
{
    FView->Fit();
}

int32_t TFormImportBgLayer::Zoom() const
{
    return FView->Zoom();
}

void TFormImportBgLayer::SetZoom(int32_t Zoom)
{
    const QSize view = FView->ViewSize();
    // Zooms about the view's centre. For an 800 x 600 view, that is the point (400, 300).
    FView->ZoomAbout(Zoom, {view.width() / 2, view.height() / 2});
    UpdateStatus();
}

void TFormImportBgLayer::ShowLayer()
{
    // An out-of-range index is ignored. This can happen after ClearLayers, when FCurrentLayer is 0
    // and there are no layers.
    if (FLayers.empty() || FCurrentLayer < 0 || FCurrentLayer >= int32_t(FLayers.size()))
        return;
    // Another layer keeps the zoom and, as far as its size allows, the scroll position.
    FView->ShowPicture(FLayers[size_t(FCurrentLayer)]);
    FView->ClampOrigin();
    FView->RenderAll();
    UpdateStatus();
}

void TFormImportBgLayer::ImageEnShowZoomIn(QPoint At)
{
    FView->ZoomAbout(FView->ZoomStep(FView->Zoom(), true), At);
    UpdateStatus();
}

void TFormImportBgLayer::ImageEnShowZoomOut(QPoint At)
{
    FView->ZoomAbout(FView->ZoomStep(FView->Zoom(), false), At);
    UpdateStatus();
}

// Presses outside the picture are ignored. A right press zooms out at once. A left press only
// records its point, because the release decides between zooming in and dragging.
void TFormImportBgLayer::ImageEnShowMousePress(QMouseEvent* Event)
{
    const QPoint at = Event->position().toPoint();
    if (!FView->Contains(FView->ImagePoint(at)))
        return;
    if (Event->button() == Qt::RightButton) {
        RunCommand(this, "Zoom", [&] { ImageEnShowZoomOut(at); });
    } else if (Event->button() == Qt::LeftButton) {
        FPressed = true;
        FPressPoint = at;
    }
}

void TFormImportBgLayer::ImageEnShowMouseMove(QMouseEvent* Event)
{
    if (!FPressed)
        return;
    const QPoint at = Event->position().toPoint();
    RunCommand(
        this, "Scroll",
        [&] {
            // A drag starts only after the pointer has moved the platform's start-drag distance.
            // It starts from the original press point, so the picture does not jump by that
            // distance.
            if (!FView->Dragging() &&
                (at - FPressPoint).manhattanLength() >= QApplication::startDragDistance())
                FView->HandPress(FPressPoint);
            FView->HandMove(at);
        },
        QuietCommand);
}

void TFormImportBgLayer::ImageEnShowMouseRelease(QMouseEvent* Event)
{
    if (!FPressed || Event->button() != Qt::LeftButton)
        return;
    FPressed = false;
    const QPoint at = Event->position().toPoint();
    // A left press that never became a drag counts as a click, and the view zooms in at the press
    // point.
    if (FView->Dragging())
        RunCommand(
            this, "Scroll", [&] { FView->HandRelease(at); }, QuietCommand);
    else
        RunCommand(this, "Zoom", [&] { ImageEnShowZoomIn(FPressPoint); });
}

void TFormImportBgLayer::ListViewThumbClick()
{
    const QList<QListWidgetItem*> selected = ListViewThumb->selectedItems();
    if (selected.isEmpty())
        return;
    const int32_t index = selected.front()->data(ItemIdentityRole).toInt();
    // The identity index is checked against FLayers, so a stale grid item cannot select a missing
    // layer.
    if (index < 0 || index >= int32_t(FLayers.size()))
        return;
    FCurrentLayer = index;
    ShowLayer();
}

void TFormImportBgLayer::UpdateStatus()
{
    // With nothing open, all three panels are emptied, including the disk text.
    if (FLayers.empty()) {
        for (QLabel* panel : StatusPanels)
            panel->clear();
        return;
    }
    StatusPanels[0]->setText(QString("%1%").arg(FView->Zoom()));
    const QImage& layer = FLayers[size_t(FCurrentLayer)];
    StatusPanels[1]->setText(QString::asprintf("%d x %d", layer.width(), layer.height()));
    ShowDiskText();
}

void TFormImportBgLayer::ShowDiskText()
{
    int64_t freeBytes = 0, totalBytes = 0;
    // When free space cannot be read, the panel keeps its previous text.
    if (GetDiskFree(FLibrary.KindFolder(FKind), freeBytes, totalBytes))
        StatusPanels[2]->setText(QString::fromStdString(DiskStatusText(freeBytes, totalBytes)));
}

// For a flat picture, only Dpi is set. For a layered file, its own resolution replaces it and also
// fills the container resolution.
TItemResolution TFormImportBgLayer::CurrentResolution() const
{
    TItemResolution resolution;
    resolution.Dpi = FDpi;
    if (FHasResolution) {
        resolution.Container = SetTiffContainerResolution(FHRes, FHResUnit + 1, FVRes, FVResUnit + 1);
        resolution.Dpi = double(FHRes) / 65536.0 * (FHResUnit == 2 ? 2.54 : 1.0);
    }
    return resolution;
}

bool TFormImportBgLayer::CheckDiskForOneItem(const QImage& Layer)
{
    int64_t freeBytes = 0, totalBytes = 0;
    // When free space cannot be measured, saving goes ahead unchecked.
    if (!GetDiskFree(FLibrary.KindFolder(FKind), freeBytes, totalBytes))
        return true;
    // Answering No to the low-disk question stops that warning for the rest of this window's life.
    // Either answer still goes on to the real space check.
    if (FWarnLowDisk && freeBytes < LowDiskSpaceBytes &&
        ShowMessage(this, TMessageKind::Confirmation, CaptionText(LowDisk)) == TMessageAnswer::No)
        FWarnLowDisk = false;
    // The estimate depends only on the kind and the layer size. Saving is refused when it exceeds
    // the free bytes.
    if (StoredItemSpaceNeeded(FKind, Layer.width(), Layer.height()) > freeBytes) {
        ShowMessage(this, TMessageKind::Warning, CaptionText(DiskFull));
        return false;
    }
    return true;
}

void TFormImportBgLayer::BtnSaveClick()
{
    if (FBusy || FLayers.empty())
        return;
    TfrmNamedBgs& naming = NamingDialog();
    naming.SetCategoryOnly(false);
    naming.SetCaptionOverride({});
    // The proposed item name is the source file name without its last extension. For example,
    // "beach.v2.psd" proposes "beach.v2".
    naming.FItemName = QFileInfo(FSourceFile).completeBaseName();
    naming.FormShow();
    if (RunModalDialog(naming) != QDialog::Accepted)
        return;
    // Only the layer currently chosen in the grid is saved.
    const QImage& layer = FLayers[size_t(FCurrentLayer)];
    if (!CheckDiskForOneItem(layer))
        return;
    const std::string category = naming.FCategory.toStdString(), name = naming.FItemName.toStdString();
    // The name check and the write both run inside the command, so a rejected name or a write
    // error is reported through RunCommand, and the success message is skipped.
    const bool saved = RunCommand(this, CaptionText(SaveCaption), [&] {
        FLibrary.CheckNewItemName(FKind, category, name);
        WriteLibraryItem(FKind, FLibrary.ItemPath(FKind, category, name), FSourceFile.toStdString(), layer,
                         CurrentResolution());
    });
    // The disk panel is refreshed whether or not the save worked.
    ShowDiskText();
    if (saved)
        ShowMessage(this, TMessageKind::Information, CaptionText(SavedSuccessfully));
}

int32_t TFormImportBgLayer::CountImportableFiles(const QString& Folder) const
{
    int32_t count = 0;
    // Only extensions are counted. A folder of unreadable files with valid names still passes this
    // check.
    for (const QFileInfo& file : QDir(Folder).entryInfoList(QDir::Files))
        count += IsImportableFile(file.fileName()) ? 1 : 0;
    return count;
}

void TFormImportBgLayer::btnImportFolderClick()
{
    if (FBusy)
        return;
    // FChooseFolder, when set, replaces the folder question.
    const QString folder = FChooseFolder ? FChooseFolder() : AskFolder(this, {}, FFolder);
    if (folder.isEmpty())
        return;
    if (CountImportableFiles(folder) == 0) {
        ShowMessage(this, TMessageKind::Information,
                    CaptionText(FKind == TStoredKind::Background ? NoBackgroundFiles : NoJacketFiles));
        return;
    }
    TfrmNamedBgs& naming = NamingDialog();
    // The naming dialog is put into category-only mode with a special caption. Both are restored
    // straight after it closes, whatever the answer, so a later single save sees the normal
    // dialog.
    naming.SetCategoryOnly(true);
    naming.SetCaptionOverride(CaptionText(SelectCategoryToSave));
    naming.FormShow();
    const int result = RunModalDialog(naming);
    naming.SetCategoryOnly(false);
    naming.SetCaptionOverride({});
    if (result == QDialog::Accepted)
        ImportFolder(folder, naming.FCategory);
}

bool TFormImportBgLayer::ImportOneFile(const QString& FileName, const std::string& Target,
                                       std::map<int32_t, TLayerChoice>& Choices)
{
    const TPictureFormat format = SniffFile(FileName);
    if (format == TPictureFormat::Psd) {
        TPSDGraphic graphic;
        ReadLayered(graphic, FileName);
        const int32_t n = graphic.LayerCount();
        if (n < 1)
            throw EVistrelError(Caption(NoLayer));
        // Remembered choices are keyed by layer count, so files with the same number of layers
        // share one default layer. A count seen for the first time is asked about, unless its
        // entry already holds a remembered layer.
        TLayerChoice& choice = Choices[n];
        int32_t layer = choice.Layer;
        if (!choice.Remember || layer < 0) {
            TfrmDefaultLayers& chooser = LayerChooser();
            chooser.SetLayeredFile(graphic, FileName);
            chooser.FormShow();
            // Cancelling the chooser skips this file without an error.
            if (RunModalDialog(chooser) != QDialog::Accepted)
                return false;
            // The chosen layer is stored even when it is not marked as the default. With Remember
            // false, the next file with this layer count asks again.
            layer = choice.Layer = chooser.FChosenLayer;
            choice.Remember = chooser.FSetAsDefault;
        }
        // A chosen layer outside 0..n-1 skips the file.
        if (layer < 0 || layer >= n)
            return false;
        WriteLibraryItem(FKind, Target, FileName.toStdString(), LayerOf(graphic, layer),
                         ResolutionOf(graphic));
        return true;
    }
    // The rules match OpenSourceFile, but here a refusal throws, so ImportFolder records it as a
    // problem with this file and moves on.
    if (FKind == TStoredKind::Jacket && format != TPictureFormat::Tiff)
        throw EVistrelError(Caption(NotClothing));
    TItemResolution resolution;
    const QImage picture = LoadFlatPicture(FileName, resolution.Dpi);
    if (FKind == TStoredKind::Jacket && !HasTransparency(picture))
        throw EVistrelError(Caption(NoTransparency));
    WriteLibraryItem(FKind, Target, FileName.toStdString(), picture, resolution);
    return true;
}

bool TFormImportBgLayer::ImportFolder(const QString& SourceFolder, const QString& Category)
{
    if (FBusy)
        return false;
    std::vector<QFileInfo> files;
    // The order is by name, without regard to case, and this order decides which of two same-named
    // files is kept.
    for (const QFileInfo& file : QDir(SourceFolder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (IsImportableFile(file.fileName()))
            files.push_back(file);
    if (files.empty()) {
        ShowMessage(this, TMessageKind::Information,
                    CaptionText(FKind == TStoredKind::Background ? NoBackgroundFiles : NoJacketFiles));
        return false;
    }
    const std::string category = Category.toStdString();
    QStringList problems;
    // Targets by name; two files of one name would otherwise overwrite each other.
    std::vector<std::string> targets(files.size());
    std::set<std::string> taken;
    int32_t clashes = 0;
    // This pass writes nothing. It rejects invalid names and repeated base names, and counts
    // targets that already exist. For example, "a.jpg" and "a.psd" both name "a", so "a.psd",
    // coming second, is listed as a problem.
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].completeBaseName().toStdString();
        std::string reason;
        if (!IsValidLibraryName(name, &reason)) {
            problems << files[i].fileName() + ": " + QString::fromStdString(reason);
            continue;
        }
        // The set is keyed on the exact name, so only byte-equal base names count as repeats.
        if (!taken.insert(name).second) {
            problems << files[i].fileName() + ": " + CaptionText(SameNameTwice);
            continue;
        }
        targets[i] = FLibrary.ItemPath(FKind, category, name);
        clashes += QFileInfo::exists(QString::fromStdString(targets[i])) ? 1 : 0;
    }
    if (clashes > 0) {
        // Yes replaces every clashing item. Cancel stops before anything is written. No keeps the
        // existing items and lists those files as problems.
        const TMessageAnswer answer = ShowMessage(this, TMessageKind::YesNoCancel,
                                                  CaptionText(ReplaceQuestion).arg(clashes).arg(Category));
        if (answer == TMessageAnswer::Cancel)
            return false;
        if (answer != TMessageAnswer::Yes)
            for (size_t i = 0; i < files.size(); ++i)
                if (!targets[i].empty() && QFileInfo::exists(QString::fromStdString(targets[i]))) {
                    problems << files[i].fileName() + ": " + CaptionText(ItemExists);
                    targets[i].clear();
                }
    }

    FBusy = true;
    // The guard clears FBusy on every exit from here on, including an exception, so the window
    // cannot stay locked.
    struct TBusyFlag {
        bool& Flag;
        ~TBusyFlag() { Flag = false; }
    } busyFlag{FBusy};
    TBusyCursor busy;
    std::map<int32_t, TLayerChoice> choices;
    // Single-layer documents always use their only layer without asking.
    choices[1] = {0, true};
    const QString saving = CaptionText(Saving);
    ImageLoadProgress(StageStart, 0, saving + " 0%");
    bool stopped = false;
    int32_t done = 0;
    const int32_t total = int32_t(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        int64_t freeBytes = 0, totalBytes = 0;
        // Free space is checked before each file. Once it falls below ImportStopDiskBytes, the
        // import stops, and the items already written stay in the library.
        if (GetDiskFree(FLibrary.KindFolder(FKind), freeBytes, totalBytes) &&
            freeBytes < ImportStopDiskBytes) {
            ShowDiskText();
            ShowMessage(this, TMessageKind::Warning, CaptionText(DiskFull));
            stopped = true;
            break;
        }
        if (!targets[i].empty()) {
            try {
                // A per-file failure becomes one problem line and does not stop the loop.
                ImportOneFile(files[i].absoluteFilePath(), targets[i], choices);
            } catch (const std::exception& error) {
                problems << files[i].fileName() + ": " + QString::fromUtf8(error.what());
            }
        }
        // Skipped files count as done, so the bar reaches 100%. With 3 files it shows 33, 67 and
        // 100.
        ++done;
        const int percent = int(std::lround(done * 100.0 / total));
        ImageLoadProgress(StageRunning, percent, saving + QString(" %1%").arg(percent));
    }
    ImageLoadProgress(StageEnd, 100, saving + " 100%");
    ShowDiskText();
    // After a disk stop, the disk-full warning is the only message, and no summary of problems
    // follows.
    if (stopped)
        return false;
    if (problems.isEmpty())
        ShowMessage(this, TMessageKind::Information, CaptionText(SavedSuccessfully));
    else
        ShowMessage(this, TMessageKind::Warning, CaptionText(NotImported) + "\n" + ProblemList(problems));
    // True only when every listed file was imported without a recorded problem.
    return problems.isEmpty();
}

TCommandOptions TFormImportBgLayer::Recovery()
{
    TCommandOptions options;
    // A command that failed half way leaves the file list answering and no progress showing.
    options.Restore = [this] {
        RzFileListBox->setEnabled(true);
        ImageLoadProgress(StageEnd, 100, {});
    };
    return options;
}

void TFormImportBgLayer::ImageLoadProgress(int Stage, int Percent, const QString& Message)
{
    // Clearing panel 2 removes the disk text too. Callers that need it call ShowDiskText
    // afterwards.
    if (Stage == StageEnd) {
        FProgressBar->hide();
        StatusPanels[2]->clear();
        return;
    }
    StatusPanels[2]->setText(Message);
    FProgressBar->setValue(Percent);
    FProgressBar->show();
    // The window repaints between files; FBusy keeps its commands from starting meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormImportBgLayer::BtnExitClick()
{
    if (!FBusy)
        reject();
}

// Escape and Close both go through reject, so neither can end the dialog while an import is
// running.
void TFormImportBgLayer::reject()
{
    if (!FBusy)
        QDialog::reject();
}

void TFormImportBgLayer::closeEvent(QCloseEvent* Event)
{
    // The window's close button is ignored during an import for the same reason.
    if (FBusy)
        Event->ignore();
    else
        QDialog::closeEvent(Event);
}

void TFormImportBgLayer::dragEnterEvent(QDragEnterEvent* Event)
{
    // Any drag carrying URLs is accepted here. The file type is judged only after the drop, when
    // the file is opened.
    if (!FBusy && Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TFormImportBgLayer::dropEvent(QDropEvent* Event)
{
    if (FBusy || !Event->mimeData()->hasUrls())
        return;
    // Only the first dropped URL is used. A URL that is not a local file is ignored.
    const QString file = Event->mimeData()->urls().front().toLocalFile();
    if (file.isEmpty())
        return;
    Event->acceptProposedAction();
    RunCommand(
        this, "Open",
        [&] {
            // The tree and the list move to the dropped file's folder before it opens, so the list
            // shows the file's neighbours.
            ShowFolder(QFileInfo(file).absolutePath());
            ShellTreeView->setCurrentIndex(FFolderModel->index(FFolder));
            OpenSourceFile(file);
        },
        Recovery());
}
