// The batch list window: the operator collects files (list, report and thumbnail views), looks at
// each file's corrected preview and sets the parameters of the selected files; the runner reads the
// list and the sets after OK.
#pragma once

#include "batch/BatchParams.h"
#include "batch/BatchPreview.h"
#include "batch/BatchRunner.h"
#include "batch/RetouchControls.h"

#include <QDialog>
#include <QHash>
#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class QToolButton;
class QTreeWidget;
class TNumEdit;
class TSaveOptionDialog;
class Load2ImagelistThread;

// Holds the per-file parameter sets in FItemParams, indexed like the list. FCurrent is the working
// set that the controls are read into. ApplyToSelected copies one group of fields from FCurrent
// into each selected file's set.
class TfrmBatch : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmBatch(QWidget* Parent = nullptr);
    ~TfrmBatch() override;

    // ---- The list ----
    void AddFiles(const QStringList& Files);
    void btnAddFolderClick();
    void btnAddFilesClick();
    void RemoveSelected();
    void btnRemoveAllClick();
    void ApplyViewStyle(int32_t Style); // 0 list, 1 thumbnails, 2 report
    void SelectRange(int32_t First, int32_t Last);
    void actSelectAllExecute();
    std::vector<int32_t> SelectedItems() const;
    QString FullPath(int32_t Index) const;
    // The list's sets with their file names and the save settings, as the runner takes them.
    std::vector<TGeneralParam> RunItems() const;
    void tmrLoadImageTimer();
    void ApplyLanguage(int32_t Index);

    // ---- Parameters ----
    void ReadControls(bool Refresh);
    // Reads the controls and gives Group's fields to every selected file.
    void ApplyToSelected(TParamGroup Group, bool Refresh);
    // Resets the sets from First to Last to the defaults. First is raised to 0 and Last is cut to
    // the end of FItemParams, so a range past the end changes nothing.
    void InitItemParams(int32_t First, int32_t Last);
    void ShowItemParams();
    void LoadBatchSettings();
    void SaveBatchSettings();
    void btnSetasDefaultClick();
    void btnResetClick();
    void Rotate(bool Clockwise);
    void btnSaveOptionClick();
    void PickFaceColor(QPoint ImagePoint);

    // ---- Preview ----
    void RefreshPreview();
    void btnPreviewClick();

    // Test seams for the file and folder dialogs.
    std::function<QStringList(const QString& Filter)> FFilesDialog;
    std::function<QString()> FFolderDialog;

    // The number of files in the list. FItemParams can hold more entries than this;
    // btnSetasDefaultClick resets the entries from FCount onward.
    int32_t FCount = 0;
    std::vector<TGeneralParam> FItemParams;
    // Indexed like FItemParams. Rotate turns a thumbnail only when its entry is true.
    std::vector<bool> FThumbLoaded;
    std::vector<uint64_t> FItemIds;
    // Starts at -1.
    int32_t FShownIndex = -1;
    // The file whose set ShowItemParams puts into the controls. An index outside 0 to FCount-1
    // makes ShowItemParams do nothing.
    int32_t FPendingIndex = 0;
    bool FForceReload = false;
    int32_t FViewStyle = 2;
    bool FCtrlDown = false, FShiftDown = false;
    bool FLoadingPreview = false;
    // Set by PickFaceColor and cleared by ShowItemParams and btnResetClick. While it is false,
    // ReadControls leaves the face-colour fields of FCurrent alone, and the swatch buttons only
    // repaint the target.
    bool FColorPicked = false;
    // Filled from the controls by ReadControls. It also keeps the colour balance of the tonal
    // ranges the sliders are not showing.
    TGeneralParam FCurrent;
    TBatchSettings FSettings; // the defaults' retouch part and the save settings
    TAutoColorOptions FAutoColor;
    // The picture PickFaceColor samples. Rotate turns it together with FShownPicture, so a click
    // maps to the same spot in both.
    QImage Backupim;
    QImage FShownPicture; // the adjusted preview shown in Image2
    TPreviewHistogram FSourceHistogram, FShownHistogram;
    std::unique_ptr<Load2ImagelistThread> FLoaderThread;
    TSaveOptionDialog* SaveOptionDialog = nullptr;

    QTreeWidget* ListView1 = nullptr;
    QListWidget* ImageEnMView1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image1 = nullptr; // histogram
    QWidget* Panel2 = nullptr;
    QProgressBar* RzProgressBar1 = nullptr;
    QToolButton *btnList = nullptr, *btnThumb = nullptr, *btnReport = nullptr;
    QPushButton *btnAddFolder = nullptr, *btnAddFiles = nullptr, *btnRemove = nullptr,
                *btnRemoveAll = nullptr, *btnPreview = nullptr, *btnSelectAll = nullptr, *btnReset = nullptr,
                *btnOrig = nullptr;
    QCheckBox *chkretouch = nullptr, *chkUseHighContrast = nullptr, *chkpreserveL = nullptr,
              *chklimitAutoColor = nullptr;
    QToolButton *btnFineSkin = nullptr, *btnMediumSkin = nullptr, *btnColorpick = nullptr;
    QRadioButton *rbtnSoftlight = nullptr, *rbtnNormallight = nullptr, *RbtnHardLight = nullptr;
    QRadioButton *rbtnNatural = nullptr, *rbtnSmooth = nullptr, *rbtnTexture = nullptr;
    QRadioButton *rbtnNoadjust = nullptr, *rbtnAutoLevel = nullptr, *rbtnAutoColor = nullptr;
    // The tonal-range radios, in this order: super highlights, highlights, midtones, shadows. The
    // index is the one used in the Balance arrays.
    std::array<QRadioButton*, 4> FRangeRadios{};
    // Hidden. Its items mirror FRangeRadios by index.
    QComboBox* RzComboBox1 = nullptr;
    QSlider *trbSkinMultiplier = nullptr, *trbSmoothness = nullptr, *trbHighContrast = nullptr,
            *trbLevelLow = nullptr, *trbLevelHigh = nullptr, *trbGamma = nullptr, *trbred = nullptr,
            *trbgre = nullptr, *trbBlu = nullptr;
    TNumEdit *edtSkinMultiplier = nullptr, *edtSmoothness = nullptr, *edtHighContrast = nullptr,
             *edtLevelLow = nullptr, *edtLevelHigh = nullptr, *edtGamma = nullptr, *edtred = nullptr,
             *edtgre = nullptr, *edtBlu = nullptr;
    QToolButton *Shape7 = nullptr, *Shape8 = nullptr;
    QTimer* tmrLoadImage = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;
    void resizeEvent(QResizeEvent* Event) override;
    // While the colour picker button is down, a press on Image2 is taken as a face-colour pick and
    // is consumed.
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;

  private:
    void BuildWindow();
    QWidget* BuildParametersGroup();
    QWidget* BuildLevelsGroup();
    QWidget* BuildColorGroup();
    QWidget* BuildOthersGroup();
    void ConnectParameterControls();
    void AppendItem(const QString& Path);
    void StartLoader();
    void StopLoader();
    void ThumbnailReady(quint64 Id, const QImage& Image);
    void PrioritiseVisibleThumbnails();
    void SyncSelection(bool FromGrid);
    void ShowPicture();
    void SetRange(int32_t Range);
    // Returns the index of the first checked range radio, or 1 when none is checked.
    int32_t CheckedRange() const;
    void EnableRetouchControls();
    TRetouchControls RetouchControls() const;
    // The edits show their sliders' values.
    void SyncEdits();
    void SetTargetColor(TColor Color);
    void RotateThumbnail(int32_t Index, double Degrees);
    // Calls Work with each selected file's set and its index.
    void ForSelected(const std::function<void(TGeneralParam&, int32_t)>& Work);

    uint64_t FNextId = 1;
    QHash<quint64, QListWidgetItem*> FThumbItems;
    // White until PickFaceColor samples a colour.
    TColor FPickedColor = 0xFFFFFF;
    // The same value as the fourth preset swatch, which btnResetClick restores.
    TColor FTargetColor = 11256307;
    bool FShowingOriginal = false;
};
