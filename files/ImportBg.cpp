// The library browsers. Rename, move and delete take the grid's chosen item by its path; renames and
// category changes go through the library, which refuses bad names and clashes with the tree unchanged.
#include "files/ImportBg.h"

#include "files/ImportLayer.h"
#include "files/frmRenType.h"
#include "platform/widgets/WindowKit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
constexpr TCaptionPair BackgroundCaption = {"เลือกฉากหลัง", "Select Background"};
constexpr TCaptionPair JacketCaption = {"เลือกเสื้อนอก", "Select Clothing"};
constexpr TCaptionPair BackgroundNameCaption = {"ชื่อฉากหลัง:", "Name:"};
constexpr TCaptionPair JacketNameCaption = {"ชื่อเสื้อนอก:", "Name:"};
constexpr TCaptionPair BackgroundCategoryCaption = {"ประเภทฉากหลัง:", "Category:"};
constexpr TCaptionPair JacketCategoryCaption = {"ประเภทเสื้อนอก:", "Category:"};
constexpr TCaptionPair SelectCaption = {"เลือก", "Select"};
constexpr TCaptionPair BackgroundImportCaption = {"เพิ่มฉากหลัง", "Import..."};
constexpr TCaptionPair JacketImportCaption = {"เพิ่มเสื้อนอก", "Import..."};
constexpr TCaptionPair RefreshCaption = {"อัพเดทรูป", "Refresh..."};
constexpr TCaptionPair DeleteFileCaption = {"ลบไฟล์", "Delete File"};
constexpr TCaptionPair RenameFileCaption = {"เปลี่ยนชื่อไฟล์", "Rename File"};
constexpr TCaptionPair MoveFileCaption = {"ย้ายไปประเภท", "Move File To"};
constexpr TCaptionPair RenameCategoryCaption = {"เปลี่ยนชื่อประเภท", "Rename Category"};
constexpr TCaptionPair DeleteCategoryCaption = {"ลบประเภท", "Delete Category"};
constexpr TCaptionPair SelectBackground = {"กรุณาเลือกฉากหลัง", "Please select background"};
constexpr TCaptionPair SelectJacket = {"กรุณาเลือกเสื้อนอก", "Please select Clothing"};
constexpr TCaptionPair MissingBackground = {
    "ไม่มีฉากหลังชื่อนี้ กรุณาเลือกฉากหลังใหม่อีกครั้ง",
    "The selected background does not exist, please select background again."};
constexpr TCaptionPair MissingJacket = {
    "ไม่มีเสื้อนอกชื่อนี้ กรุณาเลือกเสื้อนอกใหม่อีกครั้ง",
    "The selected clothing does not exist, please select clothing again."};
constexpr TCaptionPair ConfirmDeleteFile = {"คุณแน่ใจหรือว่าต้องการลบไฟล์ ",
                                            "Are you sure you want to delete file: "};
constexpr TCaptionPair ReplaceBackground = {
    "มีฉากหลังชื่อนี้อยู่แล้ว ต้องการแทนที่ไฟล์หรือไม่",
    "This background category already contains this file name, do you want to replace it ?"};
constexpr TCaptionPair ReplaceJacket = {
    "มีเสื้อนอกชื่อนี้อยู่แล้ว ต้องการแทนที่ไฟล์หรือไม่",
    "This clothing category already contains this file name, do you want to replace it ?"};
constexpr TCaptionPair ConfirmDeleteCategory = {
    "คุณแน่ใจหรือว่าต้องการลบประเภทนี้ และไฟล์ทั้งหมดที่อยู่ในประเภทนี้ ?",
    "Are you sure you want to delete this category and all files in this category ?"};
constexpr TCaptionPair NothingToUpdate = {"ไม่มีไฟล์ที่ต้องอัพเดท", "There is no file to update."};

constexpr TCaptionPair GridHint = {"คลิกขวาที่รูปเพื่อลบ เปลี่ยนชื่อ หรือย้ายไปประเภทอื่น",
                                   "Right-click an item to delete, rename or move it; F2 renames it"};
constexpr TCaptionPair CategoryHint = {"คลิกขวาเพื่อเปลี่ยนชื่อหรือลบประเภท",
                                       "Right-click to rename or delete the category"};

// The cutout preview is 120 pixels square and is laid over a 150-pixel backdrop, so
// ShowCutoutPreview's offset is (150 - 120) >> 1 = 15 pixels on each side.
constexpr int CutoutSize = 120, CutoutBackdrop = 150;
// A second item role beside ItemIdentityRole: it keeps the caption as listed, so an edit can be
// compared with it and undone.
constexpr int OriginalNameRole = ItemIdentityRole + 1;

// Converts to Format_ARGB32 and sets the fourth byte of every pixel, the byte ShowCutoutPreview
// also reads as alpha, to 255, so the label gets a fully opaque picture.
QImage OpaqueCopy(const QImage& Image)
{
    QImage copy = Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < copy.height(); ++y) {
        Byte* p = copy.scanLine(y);
        for (int x = 0; x < copy.width(); ++x)
            p[x * 4 + 3] = 255;
    }
    return copy;
}

} // namespace

TFormImportBg::TFormImportBg(const std::string& LibraryRoot, QWidget* Parent, TStoredKind Kind)
    : QDialog(Parent), FLibrary(LibraryRoot), FKind(Kind)
{
    const bool background = Kind == TStoredKind::Background;
    setObjectName(background ? "FormImportBg" : "FormImportJacket");
    setMinimumSize(450, 405);
    resize(580, 500);
    // The library is asked for this kind's folders before FormShow lists anything from them.
    FLibrary.EnsureFolders(Kind);

    ListViewThumb = MakeThumbnailGrid(this, "ListViewThumb", false);
    // Editing starts only from the platform's edit key, the F2 the grid's hint names, not from
    // clicks; eventFilter handles Delete for the grid.
    ListViewThumb->setEditTriggers(QAbstractItemView::EditKeyPressed);
    ListViewThumb->setContextMenuPolicy(Qt::CustomContextMenu);
    ListViewThumb->installEventFilter(this);
    Panel1 = Named(new QWidget(this), "Panel1");
    Label2 = Named(new QLabel(Panel1), "Label2");
    CBFolder = Named(new QComboBox(Panel1), "CBFolder");
    CBFolder->setContextMenuPolicy(Qt::CustomContextMenu);
    Label1 = Named(new QLabel(Panel1), "Label1");
    EditFileName = Named(new QLineEdit(Panel1), "EditFileName");
    EditFileName->setReadOnly(true);
    btnSelect = Named(new QPushButton(Panel1), "btnSelect");
    btnSelect->setDefault(true);
    btnCancel = Named(new QPushButton(Panel1), "btnCancel");
    BtnImport = Named(new QPushButton(Panel1), "BtnImport");

    auto* fields = new QGridLayout;
    fields->addWidget(Label2, 0, 0, Qt::AlignRight);
    fields->addWidget(CBFolder, 0, 1);
    fields->addWidget(Label1, 1, 0, Qt::AlignRight);
    fields->addWidget(EditFileName, 1, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSelect);
    buttons->addWidget(btnCancel);
    buttons->addWidget(BtnImport);
    // The refresh button and, further down, the preview label exist only for backgrounds; other
    // code tests FKind or ImageEnPrev for null before using them.
    if (background) {
        BtnRefreshThumb = Named(new QPushButton(Panel1), "BtnRefreshThumb");
        buttons->addWidget(BtnRefreshThumb);
        ConnectCommand(BtnRefreshThumb, &QPushButton::clicked, this, "Refresh",
                       &TFormImportBg::BtnRefreshThumbClick);
    }
    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(buttons);
    auto* panel = new QHBoxLayout(Panel1);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addLayout(left, 1);
    if (background) {
        ImageEnPrev = Named(new QLabel(Panel1), "ImageEnPrev");
        ImageEnPrev->setFixedSize(CutoutSize, CutoutSize);
        ImageEnPrev->hide();
        panel->addWidget(ImageEnPrev);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListViewThumb, 1);
    layout->addWidget(Panel1);

    PopupThumb = Named(new QMenu(this), "PopupThumb");
    // Captions are left empty here and filled by ApplyLanguage through the object names.
    PopDelete = Named(PopupThumb->addAction(QString()), "PopDelete");
    PopRename = Named(PopupThumb->addAction(QString()), "PopRename");
    PopMove = Named(PopupThumb->addMenu(QString()), "PopMove");
    PopupType = Named(new QMenu(this), "PopupType");
    PopRenameType = Named(PopupType->addAction(QString()), "PopRenameType");
    PopDelType = Named(PopupType->addAction(QString()), "PopDelType");

    ConnectCommand(CBFolder, &QComboBox::activated, this, "Category", &TFormImportBg::CBFolderClick);
    ConnectCommand(ListViewThumb, &QListWidget::itemSelectionChanged, this, "Choose",
                   &TFormImportBg::ListViewThumbSelectItem, QuietCommand);
    ConnectCommand(ListViewThumb, &QListWidget::itemDoubleClicked, this, "Select",
                   &TFormImportBg::ListViewThumbDblClick);
    ConnectCommand(ListViewThumb, &QListWidget::itemChanged, this, "Rename File",
                   &TFormImportBg::ListViewThumbEdited);
    // Delete and rename need a chosen item; move needs one as well as at least one other category
    // in the menu BuildMoveMenu built.
    ConnectCommand(ListViewThumb, &QWidget::customContextMenuRequested, this, "Menu",
                   [this](const QPoint& At) {
                       const bool chosen = !SelectedItemPath().isEmpty();
                       PopDelete->setEnabled(chosen);
                       PopRename->setEnabled(chosen);
                       PopMove->setEnabled(chosen && !PopMove->actions().isEmpty());
                       PopupThumb->popup(ListViewThumb->viewport()->mapToGlobal(At));
                   });
    ConnectCommand(CBFolder, &QWidget::customContextMenuRequested, this, "Menu", [this](const QPoint& At) {
        PopupTypePopup();
        PopupType->popup(CBFolder->mapToGlobal(At));
    });
    ConnectCommand(btnSelect, &QPushButton::clicked, this, "Select", &TFormImportBg::BtnSelectClick);
    ConnectCommand(btnCancel, &QPushButton::clicked, this, "Cancel", &QDialog::reject);
    ConnectCommand(BtnImport, &QPushButton::clicked, this, "Import", &TFormImportBg::BtnImportClick);
    ConnectCommand(PopDelete, &QAction::triggered, this, "Delete File", &TFormImportBg::PopDeleteClick);
    ConnectCommand(PopRename, &QAction::triggered, this, "Rename File", &TFormImportBg::PopRenameClick);
    ConnectCommand(PopRenameType, &QAction::triggered, this, "Rename Category",
                   &TFormImportBg::PopRenameTypeClick);
    ConnectCommand(PopDelType, &QAction::triggered, this, "Delete Category", &TFormImportBg::PopDelTypeClick);
    // showEvent runs FormShow again, so the lists are also rebuilt each time the dialog is shown.
    FormShow();
}

TFormImportBg::~TFormImportBg() = default;

void TFormImportBg::ApplyLanguage(int32_t Index)
{
    const bool background = FKind == TStoredKind::Background;
    // The same object names serve both kinds and only the captions differ; Cancel reads Close once
    // an override caption is set.
    ApplyNamedCaptions(*this,
                       {
                           {"", background ? BackgroundCaption : JacketCaption},
                           {"Label1", background ? BackgroundNameCaption : JacketNameCaption},
                           {"Label2", background ? BackgroundCategoryCaption : JacketCategoryCaption},
                           {"btnSelect", SelectCaption},
                           {"btnCancel", FCaptionOverride.isEmpty() ? Captions::Cancel : Captions::Close},
                           {"BtnImport", background ? BackgroundImportCaption : JacketImportCaption},
                           {"BtnRefreshThumb", RefreshCaption},
                           {"PopDelete", DeleteFileCaption},
                           {"PopRename", RenameFileCaption},
                           {"PopMove", MoveFileCaption},
                           {"PopRenameType", RenameCategoryCaption},
                           {"PopDelType", DeleteCategoryCaption},
                           {"ListViewThumb", GridHint, TCaptionTarget::Hint},
                           {"CBFolder", CategoryHint, TCaptionTarget::Hint},
                       },
                       Index);
    // The override is applied after the captions, so it replaces the title given under the empty
    // name.
    if (!FCaptionOverride.isEmpty())
        setWindowTitle(FCaptionOverride);
}

void TFormImportBg::SetCaptionOverride(const QString& Caption)
{
    FCaptionOverride = Caption;
    ApplyLanguage();
}

void TFormImportBg::SetCutoutPreview(const QImage& Cutout)
{
    // Only a background dialog has a preview; a 120-pixel square cutout is only converted, any
    // other size goes through LibraryThumbnail at that size.
    if (FKind != TStoredKind::Background)
        return;
    if (Cutout.width() == CutoutSize && Cutout.height() == CutoutSize)
        FCutout = Cutout.convertToFormat(QImage::Format_ARGB32);
    else
        FCutout = LibraryThumbnail(Cutout, CutoutSize);
}

void TFormImportBg::showEvent(QShowEvent* Event)
{
    FormShow();
    QDialog::showEvent(Event);
}

void TFormImportBg::FormShow()
{
    // The previous choice is offered again when it is still in the library.
    const QString previous = FSelectedFile;
    // The category is the name of the folder holding the previous file: a path ending in
    // Studio/Blue.jpg gives Studio, which FillCategoryCombo prefers when it still exists.
    const QString previousCategory =
        previous.isEmpty() ? QString() : QFileInfo(QFileInfo(previous).absolutePath()).fileName();
    FillCategoryCombo(previousCategory);
    ListCategory();
    BuildMoveMenu();
    ApplyLanguage();
    // Reselecting goes through SelectItem, which changes nothing when the file is no longer
    // listed.
    if (!previous.isEmpty())
        SelectItem(previous);
    ShowCutoutPreview();
}

void TFormImportBg::done(int Result)
{
    // The cutout is dropped after closing, so the next showing has no preview until
    // SetCutoutPreview is called again.
    QDialog::done(Result);
    FCutout = QImage();
    if (ImageEnPrev)
        ImageEnPrev->hide();
}

QString TFormImportBg::CurrentCategory() const
{
    // With no categories the combo has no current item and this gives an empty string; callers
    // test for it before acting on a category.
    return CBFolder->currentData().toString();
}

void TFormImportBg::FillCategoryCombo(const QString& Preferred)
{
    CBFolder->clear();
    for (const std::string& category : FLibrary.Categories(FKind))
        CBFolder->addItem(QString::fromStdString(category), QString::fromStdString(category));
    // A missing or empty Preferred falls back to the first category; an empty library leaves the
    // combo empty.
    const int preferred = Preferred.isEmpty() ? -1 : CBFolder->findData(Preferred);
    if (CBFolder->count() > 0)
        CBFolder->setCurrentIndex(preferred >= 0 ? preferred : 0);
}

void TFormImportBg::ListCategory()
{
    // FListing is raised while items are added, so the itemChanged signals they cause are not
    // taken as renames by ListViewThumbEdited.
    FListing = true;
    ListViewThumb->clear();
    EditFileName->clear();
    const QString category = CurrentCategory();
    if (!category.isEmpty())
        for (const TStoredItem& stored : FLibrary.ListCategory(FKind, category.toStdString())) {
            const QString caption = QString::fromStdString(stored.Caption);
            auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(stored.Thumbnail)), caption);
            item->setData(ItemIdentityRole, QString::fromStdString(stored.ItemPath));
            item->setData(OriginalNameRole, caption);
            // Items are editable so they can be renamed in place; the path under ItemIdentityRole
            // is what later commands act on.
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            ListViewThumb->addItem(item);
        }
    FListing = false;
    ShowCutoutPreview();
}

void TFormImportBg::BuildMoveMenu()
{
    // The menu is rebuilt from the combo after the current category or the category list changes,
    // and lists each category except the current one.
    PopMove->clear();
    const QString current = CurrentCategory();
    for (int i = 0; i < CBFolder->count(); ++i) {
        const QString category = CBFolder->itemData(i).toString();
        if (category == current)
            continue;
        QAction* action = PopMove->addAction(category);
        action->setData(category);
        // Each action carries its category as data, and the handler reads it back from the action
        // when it fires.
        ConnectCommand(action, &QAction::triggered, this, "Move File To",
                       [this, action] { MoveToCategory(action->data().toString()); });
    }
    PopMove->setEnabled(!PopMove->actions().isEmpty());
}

QString TFormImportBg::SelectedItemPath() const
{
    const QList<QListWidgetItem*> selected = ListViewThumb->selectedItems();
    // The first selected item's path, or empty when nothing is selected.
    return selected.isEmpty() ? QString() : selected.front()->data(ItemIdentityRole).toString();
}

bool TFormImportBg::SelectItem(const QString& ItemPath)
{
    // Matches on the stored path, not on the caption; false leaves the selection as it was.
    for (int i = 0; i < ListViewThumb->count(); ++i)
        if (ListViewThumb->item(i)->data(ItemIdentityRole).toString() == ItemPath) {
            ListViewThumb->setCurrentRow(i);
            return true;
        }
    return false;
}

void TFormImportBg::CBFolderClick()
{
    ListCategory();
    BuildMoveMenu();
}

void TFormImportBg::ListViewThumbSelectItem()
{
    const QList<QListWidgetItem*> selected = ListViewThumb->selectedItems();
    // An empty selection clears the name field but keeps FSelectedFile, so the last choice is
    // still offered next time.
    if (!selected.isEmpty()) {
        EditFileName->setText(selected.front()->data(OriginalNameRole).toString());
        FSelectedFile = selected.front()->data(ItemIdentityRole).toString();
    } else {
        EditFileName->clear();
    }
    ShowCutoutPreview();
}

void TFormImportBg::ListViewThumbDblClick()
{
    BtnSelectClick();
}

void TFormImportBg::BtnSelectClick()
{
    const bool background = FKind == TStoredKind::Background;
    const QString path = SelectedItemPath();
    if (path.isEmpty()) {
        ShowMessage(this, TMessageKind::Warning, CaptionText(background ? SelectBackground : SelectJacket));
        return;
    }
    // The file may have left the disk since the listing; the user is told and the grid is listed
    // again.
    if (!QFileInfo(path).isFile()) {
        ShowMessage(this, TMessageKind::Error, CaptionText(background ? MissingBackground : MissingJacket));
        ListCategory();
        return;
    }
    FSelectedFile = path;
    accept();
}

void TFormImportBg::ListViewThumbEdited(QListWidgetItem* Item)
{
    // Changes made by ListCategory or by the restore below are ignored through FListing.
    if (FListing || !Item)
        return;
    const QString oldName = Item->data(OriginalNameRole).toString();
    const QString path = Item->data(ItemIdentityRole).toString();
    const std::string newName = TrimLibraryName(Item->text().toStdString());
    // A name that TrimLibraryName turns back into the old one just puts the old caption back, with
    // FListing raised so the restore does not come back here.
    if (QString::fromStdString(newName) == oldName) {
        FListing = true;
        Item->setText(oldName);
        FListing = false;
        return;
    }
    QString renamed;
    // A refused rename leaves renamed empty, so after relisting the original path is selected
    // again; otherwise the renamed item is.
    try {
        renamed = QString::fromStdString(FLibrary.RenameItem(FKind, path.toStdString(), newName));
    } catch (const EVistrelError& error) {
        ShowMessage(this, TMessageKind::Warning, QString::fromUtf8(error.what()));
    }
    ListCategory();
    SelectItem(renamed.isEmpty() ? path : renamed);
}

void TFormImportBg::PopRenameClick()
{
    const QList<QListWidgetItem*> selected = ListViewThumb->selectedItems();
    if (!selected.isEmpty())
        ListViewThumb->editItem(selected.front());
}

void TFormImportBg::PopDeleteClick()
{
    const QString path = SelectedItemPath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // The confirmation uses the caption as listed, not text from an edit in progress.
    const QString name = ListViewThumb->selectedItems().front()->data(OriginalNameRole).toString();
    if (ShowMessage(this, TMessageKind::Confirmation, CaptionText(ConfirmDeleteFile) + name + " ?") !=
        TMessageAnswer::Yes)
        return;
    try {
        FLibrary.DeleteItem(FKind, path.toStdString());
    } catch (const EVistrelError& error) {
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
    }
    // A deleted file is forgotten as the choice, so it is not offered next time.
    if (FSelectedFile == path)
        FSelectedFile.clear();
    ListCategory();
}

void TFormImportBg::MoveToCategory(const QString& Category)
{
    const QString path = SelectedItemPath();
    if (path.isEmpty() || !QFileInfo(path).isFile() || Category == CurrentCategory())
        return;
    const bool background = FKind == TStoredKind::Background;
    std::string moved;
    try {
        // The callback asks the user whether to replace a file of the same name in the target
        // category and returns true only for Yes.
        moved = FLibrary.MoveItem(FKind, path.toStdString(), Category.toStdString(), [&] {
            return ShowMessage(this, TMessageKind::Confirmation,
                               CaptionText(background ? ReplaceBackground : ReplaceJacket)) ==
                   TMessageAnswer::Yes;
        });
    } catch (const EVistrelError& error) {
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
    }
    // The choice is forgotten only when the old path is really gone; when the move gave no new
    // path, the item is selected again at its old place.
    if (FSelectedFile == path && !QFileInfo(path).exists())
        FSelectedFile.clear();
    ListCategory();
    if (moved.empty())
        SelectItem(path);
}

void TFormImportBg::PopupTypePopup()
{
    // Both category commands need at least one category.
    const bool any = CBFolder->count() > 0;
    PopRenameType->setEnabled(any);
    PopDelType->setEnabled(any);
}

void TFormImportBg::PopRenameTypeClick()
{
    const QString oldName = CurrentCategory();
    if (oldName.isEmpty())
        return;
    const QString newName = AskAndRenameCategory(this, FRenameDialog, FLibrary, FKind, oldName);
    if (newName.isEmpty())
        return;
    // The remembered path named the old category folder, so the choice is forgotten and the
    // renamed category is made current.
    FSelectedFile.clear();
    FillCategoryCombo(newName);
    ListCategory();
    BuildMoveMenu();
}

void TFormImportBg::PopDelTypeClick()
{
    const QString name = CurrentCategory();
    if (name.isEmpty() || ShowMessage(this, TMessageKind::Confirmation, CaptionText(ConfirmDeleteCategory)) !=
                              TMessageAnswer::Yes)
        return;
    // On failure the combo and grid stay as they were; on success the first remaining category
    // becomes current.
    try {
        FLibrary.DeleteCategory(FKind, name.toStdString());
    } catch (const EVistrelError& error) {
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
        return;
    }
    FillCategoryCombo();
    ListCategory();
    BuildMoveMenu();
}

void TFormImportBg::BtnImportClick()
{
    const QString current = CurrentCategory();
    RunCommand(this, BtnImport->text(), [&] {
        // A background import opens TFormImportBgLayer and any other kind TFormImportLayer, held
        // through the base pointer; the window runs maximised and modal before the listing below
        // is refreshed with the same category.
        std::unique_ptr<TFormImportBgLayer> window =
            FKind == TStoredKind::Background ? std::make_unique<TFormImportBgLayer>(FLibrary.Root(), this)
                                             : std::make_unique<TFormImportLayer>(FLibrary.Root(), this);
        window->setWindowState(Qt::WindowMaximized);
        RunModalDialog(*window);
    });
    FillCategoryCombo(current);
    ListCategory();
    BuildMoveMenu();
}

void TFormImportBg::BtnRefreshThumbClick()
{
    const QString category = CurrentCategory();
    // Only backgrounds have thumbnails to refresh; the button does not exist for other kinds.
    if (category.isEmpty() || FKind != TStoredKind::Background)
        return;
    const TRefreshResult result = FLibrary.RefreshThumbnails(category.toStdString());
    if (result.Changed)
        ListCategory();
    // Problems are shown one per line as a warning; with no problems and no change the user is
    // told there was nothing to update, and a change alone shows no message.
    if (!result.Problems.empty()) {
        QString text;
        for (const std::string& problem : result.Problems)
            text += QString::fromStdString(problem) + "\n";
        ShowMessage(this, TMessageKind::Warning, text.trimmed());
    } else if (!result.Changed) {
        ShowMessage(this, TMessageKind::Information, CaptionText(NothingToUpdate));
    }
}

void TFormImportBg::ShowCutoutPreview()
{
    if (!ImageEnPrev)
        return;
    // The label is hidden first, so it stays hidden when there is no cutout.
    ImageEnPrev->hide();
    if (FCutout.isNull())
        return;
    const QList<QListWidgetItem*> selected = ListViewThumb->selectedItems();
    QImage shown;
    if (!selected.isEmpty()) {
        // The selected thumbnail is stretched over a white 150-pixel square, so any transparent
        // parts of it show white.
        const QImage thumbnail = selected.front()->icon().pixmap(LibraryThumbnailSize).toImage();
        QImage backdrop(CutoutBackdrop, CutoutBackdrop, QImage::Format_ARGB32);
        backdrop.fill(Qt::white);
        {
            QPainter painter(&backdrop);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(backdrop.rect(), thumbnail);
        }
        shown = QImage(CutoutSize, CutoutSize, QImage::Format_ARGB32);
        const int offset = (CutoutBackdrop - CutoutSize) >> 1;
        // Only the central 120 pixels of the backdrop are used, starting 15 pixels in on both
        // axes, at 4 bytes per pixel.
        for (int y = 0; y < CutoutSize; ++y) {
            const Byte* cut = FCutout.constScanLine(y);
            const Byte* back = backdrop.constScanLine(y + offset) + offset * 4;
            Byte* out = shown.scanLine(y);
            for (int x = 0; x < CutoutSize; ++x, cut += 4, back += 4, out += 4) {
                const uint32_t a = cut[3];
                // Blends by the cutout's alpha with a shift by 8: with alpha 128, a cutout byte of
                // 200 over a backdrop byte of 100 gives (25600 + 12700) >> 8 = 149.
                for (int c = 0; c < 3; ++c)
                    out[c] = Byte((cut[c] * a + back[c] * (255 - a)) >> 8);
                out[3] = 255;
            }
        }
    } else {
        // With nothing selected, the cutout is shown over CompositeOverPattern's backdrop instead.
        shown = CompositeOverPattern(FCutout);
    }
    // OpaqueCopy forces full alpha, so the label shows no transparency.
    ImageEnPrev->setPixmap(QPixmap::fromImage(OpaqueCopy(shown)));
    ImageEnPrev->show();
}

// The key reaches the grid only when no caption is being edited.
bool TFormImportBg::eventFilter(QObject* Watched, QEvent* Event)
{
    // Delete on the grid runs the delete command and is consumed, so the grid itself never sees
    // the key; every other event goes on to QDialog.
    if (Watched == ListViewThumb && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
        RunCommand(this, "Delete File", [this] { PopDeleteClick(); });
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}
