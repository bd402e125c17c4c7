// The batch list window: building it, the file list and its three views, the thumbnails, the
// preview of the chosen file and the window's lifecycle.
#include "batch/frmBatchprocessing.h"

#include "batch/SaveOptionDLG.h"
#include "batch/ThreadLoad2ImageList.h"
#include "batch/frmImageViewer.h"
#include "platform/PictureFile.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// Only regular files pass, and the test is the lower-cased last suffix against the list Open
// takes, so "photo.JPG" is checked as "jpg" and "scan.tif.bak" as "bak".
bool IsBatchPicture(const QFileInfo& Info)
{
    // A folder named like a picture is not one.
    if (!Info.isFile())
        return false;
    // The pictures Open takes.
    const std::vector<std::string>& extensions = OpenedFileExtensions();
    return std::find(extensions.begin(), extensions.end(), Info.suffix().toLower().toStdString()) !=
           extensions.end();
}

// Draws the 20-pixel icon for one list style: 1 gives four small squares, 2 gives two columns of
// three short lines, and any other value (0) gives three long lines; the numbers match the button
// ids given in BuildWindow.
QIcon ViewIcon(int32_t Style)
{
    QPixmap pixmap(20, 20);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before the strokes.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    if (Style == 1) {
        // The squares start at 2 and 11 on each axis and are 6 wide, so with the 2-pixel pen their
        // outer edges end near 9 and 18, inside the 20-pixel square.
        for (int y : {2, 11})
            for (int x : {2, 11})
                painter.drawRect(x, y, 6, 6);
    } else {
        for (int y : {4, 10, 16}) {
            // Style 2 stops the left line at 8 and adds a second from 11 to 17; style 0 draws one
            // line from 2 to 17.
            painter.drawLine(2, y, Style == 2 ? 8 : 17, y);
            if (Style == 2)
                painter.drawLine(11, y, 17, y);
        }
    }
    return QIcon(pixmap);
}

} // namespace

// FCurrent starts as a copy of the default set, before any control is built or connected.
TfrmBatch::TfrmBatch(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmBatch");
    setSizeGripEnabled(true);
    FSettings.Defaults = TGeneralParam{};
    FCurrent = FSettings.Defaults;
    SaveOptionDialog = new TSaveOptionDialog(this);
    tmrLoadImage = Named(new QTimer(this), "tmrLoadImage");
    // Each selection change restarts this single-shot 250 ms timer, so quick clicks through the
    // list load only the file picked last.
    tmrLoadImage->setInterval(250);
    tmrLoadImage->setSingleShot(true);
    ConnectCommand(tmrLoadImage, &QTimer::timeout, this, "Preview", &TfrmBatch::tmrLoadImageTimer,
                   QuietCommand);
    // The buttons are made without texts; ApplyLanguage, run after the window is built, gives them
    // theirs, and the add dialogs later use those texts as titles.
    BuildWindow();
    ConnectParameterControls();
    ApplyLanguage(LanguageIndex);
}

TfrmBatch::~TfrmBatch()
{
    // The loader thread is stopped and joined before the window's members go; a QThread destroyed
    // while still running ends the program.
    StopLoader();
}

void TfrmBatch::BuildWindow()
{
    // The left side is a vertical splitter with the preview above the file list; the right side
    // holds the parameter groups over OK and Cancel.
    auto* outer = new QHBoxLayout(this);
    auto* splitter = Named(new QSplitter(Qt::Vertical, this), "Splitter1");
    outer->addWidget(splitter, 1);

    Panel2 = Named(new QWidget(splitter), "Panel2");
    Panel2->setAutoFillBackground(true);
    // The style sheet is scoped to the panel's own object name, so its children do not inherit the
    // grey.
    Panel2->setStyleSheet("#Panel2 { background: rgb(128, 128, 128); }");
    auto* previewLayout = new QGridLayout(Panel2);
    Image2 = Named(new QLabel(Panel2), "Image2");
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setMinimumSize(200, 150);
    // Image2's events also pass through this window's eventFilter; mouse tracking delivers moves
    // even with no button held.
    Image2->installEventFilter(this);
    Image2->setMouseTracking(true);
    previewLayout->addWidget(Image2, 0, 0);
    btnOrig = Named(new QPushButton(Panel2), "btnOrig");
    // Placed in the preview's own grid cell with bottom-right alignment, the button floats over
    // the picture's corner.
    previewLayout->addWidget(btnOrig, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    // Pressed and released, rather than clicked, make a hold-to-compare: while held, ShowPicture
    // shows Backupim, the loaded picture before the edits.
    ConnectCommand(btnOrig, &QPushButton::pressed, this, "Original", [this] {
        FShowingOriginal = true;
        ShowPicture();
    });
    ConnectCommand(btnOrig, &QPushButton::released, this, "Original", [this] {
        FShowingOriginal = false;
        ShowPicture();
    });

    auto* panel4 = Named(new QWidget(splitter), "Panel4");
    auto* listLayout = new QGridLayout(panel4);
    auto* viewButtons = new QVBoxLayout();
    auto* viewGroup = new QButtonGroup(this);
    // The counter is the button's id, its name's index and its icon style at once: 0 list, 1
    // thumbnails, 2 report, the same numbers FViewStyle uses.
    int32_t style = 0;
    for (QToolButton** button : {&btnList, &btnThumb, &btnReport}) {
        static const char* const names[] = {"btnList", "btnThumb", "btnReport"};
        *button = Named(new QToolButton(panel4), names[style]);
        (*button)->setCheckable(true);
        (*button)->setAutoRaise(true);
        (*button)->setIcon(ViewIcon(style));
        viewGroup->addButton(*button, style);
        viewButtons->addWidget(*button);
        ++style;
    }
    // Report is checked only here; showEvent reads whichever button is checked, so a style chosen
    // earlier lasts across later shows of the window.
    btnReport->setChecked(true);
    // idClicked hands over the clicked button's id, which is the style number.
    ConnectCommand(viewGroup, &QButtonGroup::idClicked, this, "View", [this](int Id) { ApplyViewStyle(Id); });
    RzProgressBar1 = Named(new QProgressBar(panel4), "RzProgressBar1");
    RzProgressBar1->setOrientation(Qt::Vertical);
    RzProgressBar1->setTextVisible(false);
    RzProgressBar1->setMaximumWidth(12);
    viewButtons->addWidget(RzProgressBar1, 1);
    listLayout->addLayout(viewButtons, 0, 0);

    // Two columns, name and folder. Row i in this tree and in the thumbnail grid both stand for
    // FItemParams[i], so nothing may reorder either view.
    ListView1 = Named(new QTreeWidget(panel4), "ListView1");
    ListView1->setColumnCount(2);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setUniformRowHeights(true);
    ListView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // With headers not clickable, the rows keep the order in which the files were added.
    ListView1->header()->setSectionsClickable(false);
    // The thumbnail grid holds the same rows as the tree; it starts hidden because report is the
    // default style.
    ImageEnMView1 = Named(new QListWidget(panel4), "ImageEnMView1");
    ImageEnMView1->setViewMode(QListView::IconMode);
    // Icons are ThumbnailSide square; each grid cell adds 16 pixels across and 24 down for the
    // spacing and the file name.
    ImageEnMView1->setIconSize(
        QSize(Load2ImagelistThread::ThumbnailSide, Load2ImagelistThread::ThumbnailSide));
    ImageEnMView1->setGridSize(
        QSize(Load2ImagelistThread::ThumbnailSide + 16, Load2ImagelistThread::ThumbnailSide + 24));
    ImageEnMView1->setResizeMode(QListView::Adjust);
    // Static movement stops items being dragged to new places, which would break the row-to-index
    // match.
    ImageEnMView1->setMovement(QListView::Static);
    ImageEnMView1->setUniformItemSizes(true);
    ImageEnMView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ImageEnMView1->hide();
    listLayout->addWidget(ListView1, 0, 1);
    listLayout->addWidget(ImageEnMView1, 0, 1);
    // The file to preview is the current item if it is selected, otherwise the first item
    // selectedItems reports. Nothing is loaded while Ctrl or Shift is held; keyReleaseEvent starts
    // the load once the key goes up.
    ConnectCommand(ListView1, &QTreeWidget::itemSelectionChanged, this, "Preview", [this] {
        const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
        if (!selected.isEmpty() && !FCtrlDown && !FShiftDown) {
            const int32_t current = ListView1->indexOfTopLevelItem(ListView1->currentItem());
            FPendingIndex = current >= 0 && ListView1->currentItem()->isSelected()
                                ? current
                                : ListView1->indexOfTopLevelItem(selected.first());
            // A restart, not a load: the timer fires only after 250 ms without further changes.
            tmrLoadImage->start();
        }
    });
    // Same rule as the tree's handler, for the grid's rows.
    ConnectCommand(ImageEnMView1, &QListWidget::itemSelectionChanged, this, "Preview", [this] {
        const QList<QListWidgetItem*> selected = ImageEnMView1->selectedItems();
        if (!selected.isEmpty() && !FCtrlDown && !FShiftDown) {
            QListWidgetItem* current = ImageEnMView1->currentItem();
            FPendingIndex = ImageEnMView1->row(current && current->isSelected() ? current : selected.first());
            tmrLoadImage->start();
        }
    });
    // Scrolling the grid re-ranks the loader's queue so the thumbnails now on screen are decoded
    // first.
    ConnectCommand(ImageEnMView1->verticalScrollBar(), &QScrollBar::valueChanged, this, "Thumbnails",
                   &TfrmBatch::PrioritiseVisibleThumbnails, QuietCommand);

    auto* buttons = new QHBoxLayout();
    // Makes one named button in the list's button row and stores it in the given member.
    const auto button = [&](QPushButton*& Field, const char* Name) {
        Field = Named(new QPushButton(panel4), Name);
        buttons->addWidget(Field);
    };
    button(btnAddFolder, "btnAddFolder");
    button(btnAddFiles, "btnAddFiles");
    button(btnRemove, "btnRemove");
    button(btnRemoveAll, "btnRemoveAll");
    button(btnPreview, "btnPreview");
    button(btnSelectAll, "btnSelectAll");
    button(btnReset, "btnReset");
    buttons->addStretch(1);
    listLayout->addLayout(buttons, 1, 0, 1, 2);
    ConnectCommand(btnAddFolder, &QPushButton::clicked, this, "Add Folder", &TfrmBatch::btnAddFolderClick);
    ConnectCommand(btnAddFiles, &QPushButton::clicked, this, "Add Files", &TfrmBatch::btnAddFilesClick);
    ConnectCommand(btnRemove, &QPushButton::clicked, this, "Remove", &TfrmBatch::RemoveSelected);
    ConnectCommand(btnRemoveAll, &QPushButton::clicked, this, "Remove All", &TfrmBatch::btnRemoveAllClick);
    ConnectCommand(btnPreview, &QPushButton::clicked, this, "Retouching Preview",
                   &TfrmBatch::btnPreviewClick);
    ConnectCommand(btnSelectAll, &QPushButton::clicked, this, "Select All", &TfrmBatch::actSelectAllExecute);
    ConnectCommand(btnReset, &QPushButton::clicked, this, "Reset", &TfrmBatch::btnResetClick);
    // The action sits on the dialog itself, so the standard Select All shortcut works wherever the
    // focus is in the window.
    auto* selectAll = new QAction(this);
    selectAll->setObjectName("actSelectAll");
    selectAll->setShortcut(QKeySequence::SelectAll);
    ConnectCommand(selectAll, &QAction::triggered, this, "Select All", &TfrmBatch::actSelectAllExecute);
    addAction(selectAll);
    // On resizing, the preview takes about seven tenths of the splitter's height and the list
    // three tenths.
    splitter->setStretchFactor(0, 7);
    splitter->setStretchFactor(1, 3);

    auto* right = new QVBoxLayout();
    auto* groups = Named(new QToolBox(this), "RzGroupBar1");
    groups->setFixedWidth(265);
    groups->addItem(BuildParametersGroup(), "Parameters");
    groups->addItem(BuildLevelsGroup(), "Levels");
    groups->addItem(BuildColorGroup(), "Color");
    groups->addItem(BuildOthersGroup(), "Others");
    right->addWidget(groups, 1);
    auto* ok = Named(new QPushButton(this), "BitBtn1");
    auto* cancel = Named(new QPushButton(this), "BitBtn2");
    // As the default button, OK takes Enter; accepting runs done, which applies the shown settings
    // to the selected files.
    ok->setDefault(true);
    auto* okRow = new QHBoxLayout();
    okRow->addWidget(ok);
    okRow->addWidget(cancel);
    right->addLayout(okRow);
    outer->addLayout(right);
    ConnectCommand(ok, &QPushButton::clicked, this, "OK", &QDialog::accept);
    ConnectCommand(cancel, &QPushButton::clicked, this, "Cancel", &QDialog::reject);
    // Held to the screen, with room for the window's frame: on a 768-pixel screen OK, Cancel and the
    // list's buttons would otherwise lie below its edge.
    resize(SizeOnScreen(*this, QSize(1200, 800)));
}

// ---- Lifecycle ------------------------------------------------------------------------------------

void TfrmBatch::showEvent(QShowEvent* Event)
{
    // Each show starts afresh. The modifier flags are cleared, since key releases made while the
    // window was hidden never arrived. The list gets 1000 spare slots that AppendItem grows in
    // steps of 100.
    QDialog::showEvent(Event);
    FCtrlDown = FShiftDown = false;
    StopLoader();
    FItemParams.assign(1000, TGeneralParam{});
    FThumbLoaded.assign(1000, false);
    FItemIds.assign(1000, 0);
    LoadBatchSettings();
    InitItemParams(0, int32_t(FItemParams.size()) - 1);
    FCount = 0;
    ListView1->clear();
    ImageEnMView1->clear();
    FThumbItems.clear();
    btnResetClick();
    // A range of 0 to 1 shows an empty bar; a range of 0 to 0 would make Qt show a busy indicator,
    // which is also why later ranges use at least 1 as their maximum.
    RzProgressBar1->setRange(0, 1);
    RzProgressBar1->setValue(0);
    FShownIndex = -1;
    FPendingIndex = 0;
    Backupim = FShownPicture = QImage();
    ShowPicture();
    // The style comes from whichever view button is checked, which keeps the last style used.
    FViewStyle = btnList->isChecked() ? 0 : (btnThumb->isChecked() ? 1 : 2);
    ApplyViewStyle(FViewStyle);
    // The tree stays disabled until files are added or a preview has loaded.
    ListView1->setEnabled(false);
    // With no files yet, the loader starts idle; AppendItem feeds it each file as it is added.
    StartLoader();
}

// On OK, the retouch, levels and color settings shown are copied to every selected file before
// closing; Cancel copies nothing. In both cases a pending preview is dropped, the loader is
// stopped and the settings are saved.
void TfrmBatch::done(int Result)
{
    if (Result == QDialog::Accepted) {
        ApplyToSelected(TParamGroup::Retouch, false);
        ApplyToSelected(TParamGroup::Levels, false);
        ApplyToSelected(TParamGroup::Color, false);
    }
    tmrLoadImage->stop();
    StopLoader();
    SaveBatchSettings();
    QDialog::done(Result);
}

// The preview's size depends on the panel's size, so any resize forces a reload at the new size,
// delayed by the timer like a selection change.
void TfrmBatch::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    FForceReload = true;
    if (FCount > 0)
        tmrLoadImage->start();
}

// Ctrl and Shift are tracked to hold back previews while a selection is extended; Delete removes
// the selected files; other keys, such as Escape and Enter, go to the dialog.
void TfrmBatch::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Control)
        FCtrlDown = true;
    else if (Event->key() == Qt::Key_Shift)
        FShiftDown = true;
    else if (Event->key() == Qt::Key_Delete)
        RemoveSelected();
    else
        QDialog::keyPressEvent(Event);
}

void TfrmBatch::keyReleaseEvent(QKeyEvent* Event)
{
    // Once the modifier goes up, a pending file that is no longer selected gives way to the lowest
    // selected row. The timer then always starts; the load returns at once if that file is already
    // shown and no reload is forced.
    if (Event->key() == Qt::Key_Control || Event->key() == Qt::Key_Shift) {
        (Event->key() == Qt::Key_Control ? FCtrlDown : FShiftDown) = false;
        const std::vector<int32_t> selected = SelectedItems();
        if (!selected.empty() && std::find(selected.begin(), selected.end(), FPendingIndex) == selected.end())
            FPendingIndex = selected.front();
        tmrLoadImage->start();
    }
    QDialog::keyReleaseEvent(Event);
}

// ---- The list -------------------------------------------------------------------------------------

QString TfrmBatch::FullPath(int32_t Index) const
{
    // Slots past FCount hold reset sets, so out-of-range indexes give an empty path.
    if (Index < 0 || Index >= FCount)
        return {};
    return FItemParams[size_t(Index)].FileName;
}

// FItemParams, FThumbLoaded and FItemIds are parallel arrays. When they are full they grow to
// FCount + 100: adding the 1001st file of 1000 makes 1100 slots and fills slots 1000 to 1099
// afresh.
void TfrmBatch::AppendItem(const QString& Path)
{
    const QFileInfo info(Path);
    if (FCount >= int32_t(FItemParams.size())) {
        const size_t old = FItemParams.size();
        FItemParams.resize(size_t(FCount) + 100);
        FThumbLoaded.resize(FItemParams.size(), false);
        FItemIds.resize(FItemParams.size(), 0);
        InitItemParams(int32_t(old), int32_t(FItemParams.size()) - 1);
    }
    const int32_t index = FCount++;
    // Stored as a cleaned absolute path, whatever form the caller passed.
    FItemParams[size_t(index)].FileName = QDir::cleanPath(info.absoluteFilePath());
    FThumbLoaded[size_t(index)] = false;
    // Identities only count up and are never reused, so a thumbnail that arrives late can never
    // land on another file's cell.
    const uint64_t id = FNextId++;
    FItemIds[size_t(index)] = id;
    auto* row =
        new QTreeWidgetItem(QStringList{info.fileName(), QDir::toNativeSeparators(info.absolutePath())});
    ListView1->addTopLevelItem(row);
    auto* cell = new QListWidgetItem(info.fileName(), ImageEnMView1);
    cell->setData(Qt::UserRole, QVariant::fromValue<quint64>(id));
    // Each cell takes a whole grid slot, so the layout stays even while thumbnails are still
    // missing.
    cell->setSizeHint(ImageEnMView1->gridSize());
    FThumbItems.insert(id, cell);
    // While the loader runs, each new file is queued for its thumbnail under its identity.
    if (FLoaderThread)
        FLoaderThread->Add(id, FItemParams[size_t(index)].FileName);
}

// Only pictures are added; the busy cursor lasts just while the items are appended. With 3 files
// listed and 4 pictures added, rows 3 to 6 become the selection, row 3 is previewed and scrolled
// into view in the visible view. If nothing was added, the selection is left alone.
void TfrmBatch::AddFiles(const QStringList& Files)
{
    const int32_t old = FCount;
    {
        TBusyCursor busy;
        for (const QString& file : Files)
            if (IsBatchPicture(QFileInfo(file)))
                AppendItem(file);
    }
    RzProgressBar1->setRange(0, std::max(FCount, 1));
    if (FCount > old) {
        SelectRange(old, FCount - 1);
        FPendingIndex = old;
        FForceReload = true;
        if (FViewStyle == 1)
            ImageEnMView1->scrollToItem(ImageEnMView1->item(old));
        else
            ListView1->scrollToItem(ListView1->topLevelItem(old));
        tmrLoadImage->start();
    }
    ListView1->setEnabled(FCount > 0);
}

void TfrmBatch::btnAddFolderClick()
{
    // When FFolderDialog is set it gives the folder instead of asking the operator; an empty
    // answer (Cancel) adds nothing.
    const QString folder = FFolderDialog
                               ? FFolderDialog()
                               : AskFolder(this, btnAddFolder->text().trimmed(), DefaultDialogFolder());
    if (folder.isEmpty())
        return;
    QStringList files;
    // Only files directly in the folder are taken, hidden and system ones included, in name order;
    // AddFiles then drops those that are not pictures.
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        files << entry.absoluteFilePath();
    AddFiles(files);
}

void TfrmBatch::btnAddFilesClick()
{
    // The filter lists every extension Open takes under one entry.
    const QString filter = QString("All Support File Types (%1)")
                               .arg(QString::fromStdString(ExtensionPatterns(OpenedFileExtensions())));
    const QStringList files =
        FFilesDialog ? FFilesDialog(filter)
                     : AskOpenFileNames(this, btnAddFiles->text().trimmed(), DefaultDialogFolder(), filter);
    AddFiles(files);
}

// Only the visible view's selection is read, since the hidden one may lag until SyncSelection;
// styles 0 and 2 both use the tree. Rows come back in ascending order.
std::vector<int32_t> TfrmBatch::SelectedItems() const
{
    std::vector<int32_t> rows;
    if (FViewStyle == 1) {
        for (QListWidgetItem* item : ImageEnMView1->selectedItems())
            rows.push_back(ImageEnMView1->row(item));
    } else {
        for (QTreeWidgetItem* item : ListView1->selectedItems())
            rows.push_back(ListView1->indexOfTopLevelItem(item));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Runs the work on each selected file's set with its index, lowest row first, skipping rows
// outside the list.
void TfrmBatch::ForSelected(const std::function<void(TGeneralParam&, int32_t)>& Work)
{
    for (int32_t index : SelectedItems())
        if (index >= 0 && index < FCount)
            Work(FItemParams[size_t(index)], index);
}

// Selects the rows in both views and makes First the current item. No preview is requested here;
// callers set FPendingIndex and start the timer themselves.
void TfrmBatch::SelectRange(int32_t First, int32_t Last)
{
    First = std::clamp(First, 0, std::max(FCount - 1, 0));
    Last = std::clamp(Last, 0, FCount - 1);
    if (FCount == 0)
        return;
    // Blocking both views' signals keeps the selection handlers from firing once per row and
    // moving FPendingIndex.
    const QSignalBlocker treeBlock(ListView1), gridBlock(ImageEnMView1);
    ListView1->clearSelection();
    ImageEnMView1->clearSelection();
    for (int32_t i = First; i <= Last; ++i) {
        ListView1->topLevelItem(i)->setSelected(true);
        ImageEnMView1->item(i)->setSelected(true);
    }
    // NoUpdate moves the current item without clearing the selection just made.
    ListView1->setCurrentItem(ListView1->topLevelItem(First), 0, QItemSelectionModel::NoUpdate);
    ImageEnMView1->setCurrentItem(ImageEnMView1->item(First), QItemSelectionModel::NoUpdate);
}

void TfrmBatch::actSelectAllExecute()
{
    // Focus goes to the visible view, so the keyboard carries on where the selection is.
    SelectRange(0, FCount - 1);
    (FViewStyle == 1 ? static_cast<QWidget*>(ImageEnMView1) : ListView1)->setFocus();
}

// Copies each row's selection from one view to the other, with signals blocked so no preview is
// requested.
void TfrmBatch::SyncSelection(bool FromGrid)
{
    const QSignalBlocker treeBlock(ListView1), gridBlock(ImageEnMView1);
    for (int32_t i = 0; i < FCount; ++i) {
        if (FromGrid)
            ListView1->topLevelItem(i)->setSelected(ImageEnMView1->item(i)->isSelected());
        else
            ImageEnMView1->item(i)->setSelected(ListView1->topLevelItem(i)->isSelected());
    }
}

// The kept files' slots move down in order. With 5 files and rows 1 and 3 removed, rows 0, 2 and 4
// become 0, 1 and 2, and the next preview is row min(1, 2) = 1, the file that was at row 2.
void TfrmBatch::RemoveSelected()
{
    const std::vector<int32_t> selected = SelectedItems();
    if (selected.empty())
        return;
    TBusyCursor busy;
    std::vector<uint64_t> gone;
    std::vector<bool> remove(size_t(FCount), false);
    for (int32_t index : selected) {
        remove[size_t(index)] = true;
        gone.push_back(FItemIds[size_t(index)]);
    }
    // The sets, flags and identities of the kept files move down together with their files.
    size_t kept = 0;
    for (size_t i = 0; i < size_t(FCount); ++i) {
        if (remove[i])
            continue;
        FItemParams[kept] = FItemParams[i];
        FThumbLoaded[kept] = FThumbLoaded[i];
        FItemIds[kept] = FItemIds[i];
        ++kept;
    }
    // Rows are deleted from the highest down, so the lower indexes still to be taken stay valid.
    for (auto index = selected.rbegin(); index != selected.rend(); ++index) {
        delete ListView1->takeTopLevelItem(*index);
        delete ImageEnMView1->takeItem(*index);
    }
    // The removed files' identities leave the cell map and are handed to the loader's Forget.
    for (uint64_t id : gone)
        FThumbItems.remove(id);
    if (FLoaderThread)
        FLoaderThread->Forget(gone);
    FCount = int32_t(kept);
    // The slots freed at the tail are reset, so FullPath and the loader never see stale entries.
    InitItemParams(FCount, int32_t(FItemParams.size()) - 1);
    for (size_t i = kept; i < FThumbLoaded.size(); ++i) {
        FThumbLoaded[i] = false;
        FItemIds[i] = 0;
    }
    // The progress value is recounted, because some of the removed files may already have had
    // thumbnails.
    int32_t loaded = 0;
    for (int32_t i = 0; i < FCount; ++i)
        loaded += FThumbLoaded[size_t(i)] ? 1 : 0;
    RzProgressBar1->setRange(0, std::max(FCount, 1));
    RzProgressBar1->setValue(loaded);
    // Indexes have shifted, so no row counts as shown and the next load always runs.
    FShownIndex = -1;
    if (FCount > 0) {
        const int32_t next = std::min(selected.front(), FCount - 1);
        FPendingIndex = next;
        SelectRange(next, next);
        tmrLoadImage->start();
    } else {
        FPendingIndex = 0;
        Backupim = FShownPicture = QImage();
        ShowPicture();
    }
    ListView1->setEnabled(FCount > 0);
}

// All listed identities go to the loader's Forget, the views and pictures are cleared, and every
// slot is reset; the arrays keep the size they grew to.
void TfrmBatch::btnRemoveAllClick()
{
    if (FLoaderThread) {
        std::vector<uint64_t> ids(FItemIds.begin(), FItemIds.begin() + FCount);
        FLoaderThread->Forget(ids);
    }
    FCount = 0;
    ListView1->clear();
    ImageEnMView1->clear();
    FThumbItems.clear();
    Backupim = FShownPicture = QImage();
    FSourceHistogram = FShownHistogram = TPreviewHistogram{};
    ShowPicture();
    InitItemParams(0, int32_t(FItemParams.size()) - 1);
    std::fill(FThumbLoaded.begin(), FThumbLoaded.end(), false);
    std::fill(FItemIds.begin(), FItemIds.end(), 0);
    RzProgressBar1->setValue(0);
    FShownIndex = -1;
    FPendingIndex = 0;
    ListView1->setEnabled(false);
}

// Moving between the grid and the tree first copies the selection from the view being left, since
// SelectedItems reads only the visible one. Styles 0 and 2 share the tree, so moving between them
// needs no copy; style 0 hides the header and the folder column.
void TfrmBatch::ApplyViewStyle(int32_t Style)
{
    const int32_t previous = FViewStyle;
    if (Style == 1) {
        if (previous != 1)
            SyncSelection(false);
        ListView1->hide();
        ImageEnMView1->show();
        // The visible cells of the grid just shown are moved to the front of the loader's queue.
        PrioritiseVisibleThumbnails();
    } else {
        if (previous == 1)
            SyncSelection(true);
        ImageEnMView1->hide();
        ListView1->show();
        ListView1->setHeaderHidden(Style == 0);
        ListView1->setColumnHidden(1, Style == 0);
    }
    // The buttons are set here as well, so a style applied from code shows on them.
    btnList->setChecked(Style == 0);
    btnThumb->setChecked(Style == 1);
    btnReport->setChecked(Style == 2);
    FViewStyle = Style;
}

// Copies the first FCount per-file sets, overriding each one's save mode, path, prefix and suffix
// with the window-wide settings.
std::vector<TGeneralParam> TfrmBatch::RunItems() const
{
    std::vector<TGeneralParam> items;
    for (int32_t i = 0; i < FCount; ++i) {
        TGeneralParam p = FItemParams[size_t(i)];
        // The save options are the same for every file.
        p.SaveMode = FSettings.SaveMode;
        p.SavePath = FSettings.SavePath;
        p.Prefix = FSettings.SavePrefix;
        p.Suffix = FSettings.SaveSuffix;
        items.push_back(p);
    }
    return items;
}

// ---- Thumbnails -----------------------------------------------------------------------------------

void TfrmBatch::StartLoader()
{
    // Any running loader is replaced. Its signal comes from the worker thread, so it is queued to
    // the window's thread and handled through RunCommand. Only files still without a thumbnail are
    // queued, and the thread runs at low priority so the window stays responsive.
    StopLoader();
    FLoaderThread = std::make_unique<Load2ImagelistThread>();
    connect(
        FLoaderThread.get(), &Load2ImagelistThread::ThumbnailReady, this,
        [this](quint64 Id, const QImage& Image) {
            RunCommand(
                this, "Thumbnails", [&] { ThumbnailReady(Id, Image); }, QuietCommand);
        },
        Qt::QueuedConnection);
    for (int32_t i = 0; i < FCount; ++i)
        if (!FThumbLoaded[size_t(i)])
            FLoaderThread->Add(FItemIds[size_t(i)], FItemParams[size_t(i)].FileName);
    FLoaderThread->start(QThread::LowPriority);
}

// The loader's Terminate is called, then wait blocks until the thread has ended before the object
// is destroyed.
void TfrmBatch::StopLoader()
{
    if (!FLoaderThread)
        return;
    FLoaderThread->Terminate();
    FLoaderThread->wait();
    FLoaderThread.reset();
}

// Row 4 with identity 7 becomes row 3 once row 1 is removed, and row(cell) then gives 3. The
// loaded flag keeps a second arrival from counting twice. A null image still counts as loaded but
// leaves the cell without an icon.
void TfrmBatch::ThumbnailReady(quint64 Id, const QImage& Image)
{
    // The item is found by its identity: files removed while this one was decoded moved the others.
    QListWidgetItem* cell = FThumbItems.value(Id);
    if (!cell)
        return;
    const int32_t index = ImageEnMView1->row(cell);
    if (index < 0 || index >= FCount || FThumbLoaded[size_t(index)])
        return;
    FThumbLoaded[size_t(index)] = true;
    if (!Image.isNull()) {
        // The unturned thumbnail is kept on the item, so later rotations turn it from scratch and
        // do not stack on an icon that is already turned.
        cell->setData(Qt::UserRole + 1, Image);
        cell->setIcon(QIcon(QPixmap::fromImage(RotatePicture(Image, FItemParams[size_t(index)].Rotation))));
    }
    // The value is capped at the bar's maximum.
    RzProgressBar1->setValue(std::min(RzProgressBar1->value() + 1, RzProgressBar1->maximum()));
}

// Degrees is the file's whole rotation, applied to the stored unturned copy. A cell not yet loaded
// is left alone, since ThumbnailReady turns it on arrival.
void TfrmBatch::RotateThumbnail(int32_t Index, double Degrees)
{
    QListWidgetItem* cell = ImageEnMView1->item(Index);
    const QImage unturned = cell ? cell->data(Qt::UserRole + 1).value<QImage>() : QImage();
    if (!unturned.isNull())
        cell->setIcon(QIcon(QPixmap::fromImage(RotatePicture(unturned, Degrees))));
}

// Only in the thumbnail view: collects the identities of cells not yet loaded whose rectangles
// meet the viewport, and lets the loader take those first.
void TfrmBatch::PrioritiseVisibleThumbnails()
{
    if (!FLoaderThread || FViewStyle != 1)
        return;
    std::vector<uint64_t> visible;
    const QRect area = ImageEnMView1->viewport()->rect();
    for (int32_t i = 0; i < FCount; ++i) {
        if (!FThumbLoaded[size_t(i)] &&
            ImageEnMView1->visualItemRect(ImageEnMView1->item(i)).intersects(area))
            visible.push_back(FItemIds[size_t(i)]);
    }
    FLoaderThread->Prioritise(visible);
}

// ---- The preview ----------------------------------------------------------------------------------

void TfrmBatch::ShowPicture()
{
    // Backupim while the Original button is held, otherwise the edited picture; a null picture
    // clears the label.
    const QImage& picture = FShowingOriginal ? Backupim : FShownPicture;
    if (picture.isNull()) {
        Image2->setPixmap(QPixmap());
        return;
    }
    Image2->setPixmap(QPixmap::fromImage(picture));
}

// The preview side is 95% of the panel's shorter side, with at least 16 pixels. On an 800×500
// panel, side = 475, and a 3000×2000 picture is scaled by 475/3000 to about 475×317 before the
// file's rotation is applied.
void TfrmBatch::tmrLoadImageTimer()
{
    tmrLoadImage->stop();
    if (FCount <= 0 || FPendingIndex < 0 || FPendingIndex >= FCount)
        return;
    // The same file loads again only when a reload is forced, as after a resize or an add.
    if (FPendingIndex == FShownIndex && !FForceReload)
        return;
    FLoadingPreview = true;
    TBusyCursor busy;
    const int32_t box = std::max(std::min(Panel2->width(), Panel2->height()), 16);
    const int32_t side = Round(0.95 * box);
    const int32_t index = FPendingIndex;
    try {
        TPictureLoadOptions options;
        options.ReduceToFit = side;
        TPicture picture = LoadPicture(FItemParams[size_t(index)].FileName.toStdString(), options);
        ConvertCmykToRgb(picture);
        QImage image = picture.Image.convertToFormat(QImage::Format_RGB32);
        const double factor = double(side) / std::max(image.width(), image.height());
        image = image.scaled(std::max(1, Round(image.width() * factor)),
                             std::max(1, Round(image.height() * factor)), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
        Backupim = RotatePicture(image, FItemParams[size_t(index)].Rotation);
        FShownIndex = index;
        ShowItemParams();
        FSourceHistogram = ComputeHistogram(Backupim);
        RefreshPreview();
    } catch (const std::exception&) {
        QImage error(side, side * 3 / 4, QImage::Format_RGB32);
        error.fill(Qt::white);
        QPainter painter(&error);
        painter.drawRect(0, 0, error.width() - 1, error.height() - 1);
        painter.drawText(error.rect(), Qt::AlignCenter, "Loading Error");
        painter.end();
        Backupim = FShownPicture = error;
        FShownIndex = index;
        ShowPicture();
    }
    // The tree is enabled once a preview has run, whether it loaded or failed.
    ListView1->setEnabled(true);
    FLoadingPreview = false;
    FForceReload = false;
}

// Renders Backupim with the current set, shows it, and draws the rendered picture's histogram into
// a 161×79 image on Image1.
void TfrmBatch::RefreshPreview()
{
    TGeneralParam shown = FCurrent;
    FShownPicture = RenderPreview(Backupim, shown, FAutoColor);
    ShowPicture();
    FShownHistogram = ComputeHistogram(FShownPicture);
    QImage histogram(161, 79, QImage::Format_RGB32);
    DrawHistogram(FShownHistogram, histogram);
    Image1->setPixmap(QPixmap::fromImage(histogram));
}

// The viewer gets the shown file first, then the selected rows after it, then those before it.
// With rows 1, 3, 5 and 8 selected and row 5 shown, the order is 5, 8, 1, 3. The shown file leads
// even when it is not selected.
void TfrmBatch::btnPreviewClick()
{
    if (FCount <= 0)
        return;
    // The file shown, then the other selected files after it and before it, in list order.
    const int32_t shown =
        FShownIndex >= 0 && FShownIndex < FCount ? FShownIndex : std::clamp(FPendingIndex, 0, FCount - 1);
    std::vector<int32_t> order{shown};
    const std::vector<int32_t> selected = SelectedItems();
    for (int32_t i : selected)
        if (i > shown)
            order.push_back(i);
    for (int32_t i : selected)
        if (i < shown)
            order.push_back(i);
    TImageViewDlg dialog(this);
    dialog.FAutoColor = FAutoColor;
    for (int32_t i : order)
        dialog.AddParams(FItemParams[size_t(i)]);
    const int result = RunModalDialog(dialog);
    if (result != QDialog::Accepted)
        return;
    // The set goes back to the file the dialog showed last, whichever that was.
    const int32_t target = order[size_t(std::clamp(dialog.FItemIndex, 0, int32_t(order.size()) - 1))];
    FItemParams[size_t(target)] = dialog.FCurrent;
    FPendingIndex = target;
    ShowItemParams();
    ApplyToSelected(TParamGroup::Retouch, false);
}
