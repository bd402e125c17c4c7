// The windows that bring backgrounds and jackets into the library: a folder browser, the layers of
// the opened picture or layered document as thumbnails, a zoomable preview of the chosen layer, and
// saving one layer under a name and category or importing a whole folder into a category.
#pragma once

#include "files/LibraryDialogKit.h"
#include "files/StoredItems.h"
#include "image/common.h"

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QFileSystemModel;
class QFrame;
class QLabel;
class QListWidget;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeView;
class TCanvas;
class TfrmDefaultLayers;
class TfrmNamedBgs;
class TPSDGraphic;
class TZoomView;
struct TCommandOptions;

// How a stored item states its resolution: the dots per inch of a background's JPEG, the rationals
// of a jacket's container.
struct TItemResolution {
    double Dpi = 0;
    TContainerResolution Container;
};

// Writes Layer as the item Target of Kind: a background flattened over white, with its thumbnail made
// from that same flattened picture; a jacket with its alpha, its thumbnail flattened over white. An
// existing item of that name is replaced only once the new files are complete.
void WriteLibraryItem(TStoredKind Kind, const std::string& Target, const std::string& SourceFile,
                      const QImage& Layer, const TItemResolution& Resolution);

class TFormImportBgLayer : public QDialog
{
    Q_OBJECT
  public:
    explicit TFormImportBgLayer(const std::string& LibraryRoot = DefaultLibraryRoot(),
                                QWidget* Parent = nullptr, TStoredKind Kind = TStoredKind::Background);
    ~TFormImportBgLayer() override;

    void FormShow();
    void ApplyLanguage(int32_t Index = LanguageIndex);
    // Shows Folder's importable files in the file list.
    void ShowFolder(const QString& Folder);
    // Loads a file's layers and shows them; problems are told in a message and leave the window empty.
    void OpenSourceFile(const QString& FileName);
    void ShowLayer();
    // The preview's first zoom: 100 %, or one percent below the rounded fit for a larger layer.
    void FitZoom();
    // The preview's zoom, its middle kept in the middle.
    void SetZoom(int32_t Zoom);
    int32_t Zoom() const;
    TZoomView& View() const { return *FView; }
    // Imports every importable file of SourceFolder into Category; false when it stopped early.
    bool ImportFolder(const QString& SourceFolder, const QString& Category);
    int32_t CountImportableFiles(const QString& Folder) const;
    bool IsImportableFile(const QString& FileName) const;

    TfrmNamedBgs& NamingDialog();
    TfrmDefaultLayers& LayerChooser();

    // Replaces the folder chooser of the whole-folder import (tests).
    std::function<QString()> FChooseFolder;

    TStoredLibrary FLibrary;
    TStoredKind FKind;
    bool FHasResolution = false;
    uint32_t FHRes = 0, FVRes = 0;
    int16_t FHResUnit = 0, FVResUnit = 0;
    int32_t FCurrentLayer = 0;
    int32_t FLayerCount = 0;
    QStringList FLayerNames;
    QString FSourceFile;
    std::vector<QImage> FLayers; // Format_ARGB32 or Format_RGB32
    double FDpi = 0;             // of a flat picture
    bool FWarnLowDisk = true;
    bool FBusy = false;

    QWidget* Panel1 = nullptr;
    QTreeView* ShellTreeView = nullptr;
    QListWidget* RzFileListBox = nullptr;
    QPushButton* btnImportFolder = nullptr;
    QFrame* ImageScrollBox = nullptr;
    TCanvas* ImageEnShow = nullptr;
    QTabWidget* RzPageControl = nullptr;
    QWidget* TabSheetLayer = nullptr;
    QListWidget* ListViewThumb = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnExit = nullptr;
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    QProgressBar* FProgressBar = nullptr;

  public slots:
    void ShellTreeViewChange();
    void RzFileListBoxClick();
    void ListViewThumbClick();
    void BtnSaveClick();
    void btnImportFolderClick();
    void BtnExitClick();
    // A click on the preview: one zoom step in or out, the picture point under the mouse kept there.
    void ImageEnShowZoomIn(QPoint At);
    void ImageEnShowZoomOut(QPoint At);

  protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void reject() override;

  private:
    struct TLayerChoice {
        int32_t Layer = -1;
        bool Remember = false;
    };

    QFileSystemModel* FFolderModel = nullptr;
    std::unique_ptr<TZoomView> FView;
    // A left press on the preview zooms in when released where it was; moved further, it drags.
    QPoint FPressPoint;
    bool FPressed = false;
    QString FFolder;
    std::unique_ptr<TfrmNamedBgs> FNaming;
    std::unique_ptr<TfrmDefaultLayers> FLayerChooser;

    void ClearLayers();
    void ImageEnShowMousePress(QMouseEvent* Event);
    void ImageEnShowMouseMove(QMouseEvent* Event);
    void ImageEnShowMouseRelease(QMouseEvent* Event);
    void OpenLayeredFile(const QString& FileName);
    void ShowLayers();
    void BuildLayerThumbnails();
    void UpdateStatus();
    void ShowDiskText();
    TItemResolution CurrentResolution() const;
    bool CheckDiskForOneItem(const QImage& Layer);
    // One file of a folder import; false when it was passed over.
    bool ImportOneFile(const QString& FileName, const std::string& Target,
                       std::map<int32_t, TLayerChoice>& Choices);
    void ImageLoadProgress(int Stage, int Percent, const QString& Message);
    TCommandOptions Recovery();
};

class TFormImportLayer : public TFormImportBgLayer
{
    Q_OBJECT
  public:
    explicit TFormImportLayer(const std::string& LibraryRoot = DefaultLibraryRoot(),
                              QWidget* Parent = nullptr)
        : TFormImportBgLayer(LibraryRoot, Parent, TStoredKind::Jacket)
    {
    }
};
