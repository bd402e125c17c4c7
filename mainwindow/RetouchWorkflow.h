// The retouch workflow of the main window: the steps a portrait goes through, the retouch controls of
// the side panel (light, skin grain, smoothness, skin type, the sharpness blend), the face-driven
// parameters, the automatic face selection and retouch, the step into the retouch and back, "Repeat",
// and the preview box.
#pragma once

#include "mainwindow/RetouchPreviewBox.h"
#include "platform/widgets/WindowKit.h"

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QGroupBox;
class QRadioButton;
class QSlider;
class QToolButton;
class QWidget;
class TMyFilter;
class TNumEdit;
class TSettingsWriter;
struct TFaceDrivenValues;
struct TRetouchParams;

// The workflow steps a portrait goes through.
enum TWorkflowStep : int32_t {
    wsNoDocument = 0,
    wsLoaded = 1,
    wsRetouch = 2, // the retouch layers are built and being touched up
    wsFinal = 3,   // finishing
};

// A retouch edit: the bar holds a typed value to its range, and the edit then shows where it went.
void ClampedEditExit(TNumEdit* Edit, QSlider* Bar);
// A stored number goes into Edit, when there is one, and through its exit handler as if typed.
void LoadEditSetting(const char* Key, TNumEdit* Edit, const std::function<void()>& Exit);

class TRetouchWorkflow
{
  public:
    // What the workflow reaches of its window.
    struct THost {
        // Parents the messages and carries the connections.
        QWidget* Window = nullptr;
        std::function<TMyFilter*()> Document;
        // Runs Work as the window's command named Caption; Quiet shows no busy cursor.
        std::function<void(const char* Caption, const std::function<void()>& Work, bool Quiet)> Command;
        std::function<QAction*(const char* Name)> Action;
        std::function<TWorkflowStep()> Step;
        std::function<void(TWorkflowStep Step)> SetStep;
        // True (and says why) when a stroke or another command's step is still open.
        std::function<bool()> RefuseWhileBusy;
        std::function<bool()> SelectMode;
        std::function<void(bool On)> SetSelectMode;
        // The selection's tint: shown as the window's box says, hidden, and whether it is shown.
        std::function<void()> ShowSelectionAsBoxSays, HideSelectionTint;
        std::function<bool()> SelectionShown;
        // The selection feathered by the feather box, outlined and painted; and the box's value applied.
        std::function<void()> ShowFeatheredSelection, FeatherApplied;
        // The selection group's feather box, its exit handler, and its slider.
        TNumEdit* FeatherBox = nullptr;
        std::function<void()> FeatherBoxLeft;
        QSlider* FeatherSlider = nullptr;
        // The outline collected anew from the document's selection, and drawn re-mapped.
        std::function<void()> CollectOutline, DrawOutline;
        std::function<void(bool UpdateRectOnly)> Render;
        std::function<void()> ApplyZoomText, SyncBrush, UpdateCirCursor;
        // The tool that picks the preview box's place, and the window's tool buttons let go and read.
        QToolButton* PickButton = nullptr;
        std::function<void()> ReleaseToolButtons, ToolFromButtons;
        // The retouch layers were built with Grain: the re-retouch brush offers at most that.
        std::function<void(double Grain)> GrainBuilt;
        // The preview box's view: the zoom and the document point in the middle of the canvas.
        std::function<int32_t()> Zoom;
        std::function<TPoint()> ViewMiddle;
    };

    explicit TRetouchWorkflow(THost Host);
    ~TRetouchWorkflow();

    // The side panel's retouch group, made in Panel; and the sharpness panel made in Parent (the
    // brush group shows it in the retouch stage).
    QGroupBox* CreateGroup(QWidget* Panel);
    QWidget* CreateContrastPanel(QWidget* Parent);
    void Connect();
    QGroupBox* Group() const { return grpFilter; }
    QWidget* ContrastPanel() const { return pnHighContrast; }
    TRetouchPreviewBox& PreviewBox() { return *FPreviewBox; }

    // The step before the finishing one, where "Back" returns to.
    TWorkflowStep StepBeforeFinal() const { return FStepBeforeFinal; }
    void SetStepBeforeFinal(TWorkflowStep Step) { FStepBeforeFinal = Step; }
    // The face's width as found; 0 before any search, -1 for a new document.
    int32_t FaceSize() const { return FFaceSize; }
    void SetFaceSize(int32_t Size) { FFaceSize = Size; }
    double SkinGrain() const;
    bool NoiseFix() const;

    void LoadSettings();
    void SaveSettings(TSettingsWriter& Settings) const;

    // Fills Params from the retouch controls and the face size and hands them to the engine.
    void ReadRetouchParams(TRetouchParams& Params);
    // The face size's working class: 600 above 1200 pixels, half the size above 400, else 200.
    static int32_t SizeClassOf(int32_t FaceSize);

    void ActRetouchExecute();
    void ActAutoSelectExecute();
    void actAutoRetouchExecute();
    void actBackToStep1Execute();
    void actRepeatFilterExecute();
    void btnAutoParamClick();
    void btnAutoSmallClick();
    void btnPreviewPickClick();
    void Button2Click();
    void chkHighlightClipClick();
    void chkNoiseFixClick();
    void trbMedPiwChange(int Position);
    void edtMedPiwExit();
    void trbBlurChange(int Position);
    void edtBlurExit();
    void trbContrastOpacityChange(int Position);
    void edtContrastOpacityExit();
    void chkHighContrastClick();
    // Applies the contrast opacity to the retouch blend and repaints.
    void ApplyContrastOpacity();

  private:
    // Writes what the face gives into the retouch controls, in the order their handlers expect.
    void ApplyFaceDrivenValues(const TFaceDrivenValues& Values);
    void AutoParamsFromSelection(bool Large);
    // Finds the face and makes its skin the selection, as one undo step; true when a face was found. The
    // selection is feathered by the feather box, outlined and painted, except for the retouch
    // (ForRetouch) when a face was found: then it stays hard, its feather only noted, and unrecorded.
    bool DetectFaceAsStep(bool ForRetouch = false);
    void SayNoFaceFound();
    // CoverageIsHardMask: the selection's coverage is already what feathering it by 0 would make.
    void AdvanceRetouchStep(bool CoverageIsHardMask = false);
    // The guard of the step into the retouch: no input meanwhile, and step 1 as it was after a failure.
    TCommandOptions RetouchStepOptions();
    bool Run(const QString& Caption, const std::function<void()>& Work, const TCommandOptions& Options = {});

    THost FHost;
    std::unique_ptr<TRetouchPreviewBox> FPreviewBox;
    TWorkflowStep FStepBeforeFinal = wsLoaded;
    int32_t FFaceSize = 0;

    QGroupBox* grpFilter = nullptr;
    QGroupBox* grpSType = nullptr;
    QWidget* pnHighContrast = nullptr;
    QRadioButton *rbtnSoftLight = nullptr, *RbtnMediumLight = nullptr, *RbtnHardLight = nullptr;
    QRadioButton *rbtnNatural = nullptr, *rbtnSmooth = nullptr, *rbtnTexture = nullptr;
    QSlider *trbMedPiw = nullptr, *trbBlur = nullptr, *trbContrastOpacity = nullptr;
    TNumEdit *edtMedPiw = nullptr, *edtBlur = nullptr, *edtContrastOpacity = nullptr;
    QCheckBox *chkHighContrast = nullptr, *chkHighlightClip = nullptr;
    // Hidden controls whose values still travel with the retouch options.
    TNumEdit *edtCutout = nullptr, *edtPreBlur = nullptr;
    QCheckBox *chkCutout = nullptr, *chkNoiseFix = nullptr;
};
